/*
 * Translates key codes between the macOS and evdev numberings and names keys by their US
 * characters. Both directions scan the same constant table of pairs, so one entry serves both and
 * they cannot disagree. The character lookup is separate: it indexes a string whose positions are
 * the macOS codes, and nothing here holds changing state.
 */
#include "platform/input/mac_key_codes.h"

#include <array>
#include <utility>

namespace kavor::MacKeyCodes {

namespace {

// (macOS virtual key code, evdev code), by physical position on an ANSI/ISO keyboard.
constexpr std::array<std::pair<uint16_t, uint16_t>, 116> table{{
    {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},   {5, 34},   {6, 44},    {7, 45},    {8, 46},
    {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},  {14, 18},  {15, 19},   {16, 21},   {17, 20},
    {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},   {23, 6},   {24, 13},   {25, 10},   {26, 8},
    {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},  {32, 22},  {33, 26},   {34, 23},   {35, 25},
    {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},  {41, 39},  {42, 43},   {43, 51},   {44, 53},
    {45, 49},   {46, 50},   {47, 52},   {48, 15},   {49, 57},  {50, 41},  {51, 14},   {53, 1},    {54, 126},
    {55, 125},  {56, 42},   {57, 58},   {58, 56},   {59, 29},  {60, 54},  {61, 100},  {62, 97},   {64, 187},
    {65, 83},   {67, 55},   {69, 78},   {71, 69},   {72, 115}, {73, 114}, {74, 113},  {75, 98},   {76, 96},
    {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},  {83, 79},  {84, 80},   {85, 81},   {86, 75},
    {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},  {92, 73},  {93, 124},  {94, 89},   {95, 121},
    {96, 63},   {97, 64},   {98, 65},   {99, 61},   {100, 66}, {101, 67}, {103, 87},  {105, 183}, {106, 186},
    {107, 184}, {109, 68},  {111, 88},  {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},
    {119, 107}, {120, 60},  {121, 109}, {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
}};

// The US layout's unshifted characters by macOS key code (0 to 50).
constexpr char16_t usKeys[] = u"asdfhgzxcv\u00A7bqweryt123465=97-80]ou[ip\rlj'k;\\,/nm.\t `";

}  // namespace

std::optional<uint16_t> evdevCode(uint16_t macKeyCode) {
  for (const auto& [mac, evdev] : table)
    if (mac == macKeyCode) return evdev;
  return std::nullopt;
}

// Code 0 is a real result: evdev 30 gives macOS 0. Callers must test whether the optional holds a
// value, not whether the code is nonzero.
std::optional<uint16_t> fromEvdevCode(uint16_t evdevCode) {
  for (const auto& [mac, evdev] : table)
    if (evdev == evdevCode) return mac;
  return std::nullopt;
}

std::optional<std::u16string> usCharacter(uint16_t macKeyCode) {
  // Codes 36 and 48 hold a return and a tab in the string only to keep later positions aligned.
  // The bound of 50 is the last character's index, so code 50 gives the grave accent and 51 gives
  // nothing.
  if (macKeyCode > 50 || macKeyCode == 36 || macKeyCode == 48) return std::nullopt;
  return std::u16string(1, usKeys[macKeyCode]);
}

}  // namespace kavor::MacKeyCodes

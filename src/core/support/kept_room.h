#pragma once
// Lists handed over from one key to the next in room kept for them: an element that leaves
// a list goes to a spare list with its strings' room, and an element added takes a spare
// one back, so that a list refilled on every key stops allocating once it has seen its
// largest size.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kavor {

// The room a kept string is given when it is first made, in its own units: most words and
// keys fit, so that a string reused for them seldom grows.
inline constexpr size_t keptStringRoom = 128;

// Gives a kept container room for `n` elements when it has less: a power of two of at
// least `least`, so that a buffer reused for contents of varying sizes stops growing after
// the first few keys instead of growing by little at each size not met before.
template <class C>
void reserveKept(C& c, size_t n, size_t least = keptStringRoom) {
  if (c.capacity() >= n) return;
  c.reserve(std::bit_ceil(std::max(n, least)));
}

// `text` made `value` in the room it has (grown as reserveKept grows it).
template <class S, class V>
void assignKept(S& text, const V& value) {
  reserveKept(text, value.size());
  text.assign(value);
}

// A string to keep (thread_local or a member) made with room for `n` units, so that it
// does not grow by little as longer texts come.
template <class S>
S withRoom(size_t n = keptStringRoom) {
  S s;
  s.reserve(n);
  return s;
}

// A word's split (stem and suffix texts) to keep, made with room for a long word.
template <class Split>
Split splitWithRoom() {
  Split split;
  split.stem.reserve(keptStringRoom);
  split.suffixes.reserve(8);
  return split;
}

// What names the word before a place (PackedDictionary::Previous) to keep, made with room
// for a long word's folded key.
template <class Previous>
Previous previousWithRoom() {
  Previous previous = Previous::other();
  previous.folded.reserve(keptStringRoom);
  return previous;
}

// A new kept element's room: a string gets keptStringRoom, anything else nothing.
template <class T>
void giveRoom(T&) {}
template <class Char>
void giveRoom(std::basic_string<Char>& s) {
  s.reserve(keptStringRoom);
}

// Cuts `list` to its first `n` elements; those after them move to `spare`.
template <class T>
void keepOnly(std::vector<T>& list, size_t n, std::vector<T>& spare) {
  while (list.size() > n) {
    spare.push_back(std::move(list.back()));
    list.pop_back();
  }
}

// A new last element of `list`: a spare one when there is one (its content is whatever it
// held before), else a new one (a string with room for a word).
template <class T>
T& addKept(std::vector<T>& list, std::vector<T>& spare) {
  if (spare.empty()) {
    T& made = list.emplace_back();
    giveRoom(made);
    return made;
  }
  list.push_back(std::move(spare.back()));
  spare.pop_back();
  return list.back();
}

}  // namespace kavor

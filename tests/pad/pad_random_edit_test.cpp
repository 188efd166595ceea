// Seeded random editing through the editor with the real composer over the built-in
// language data: after every key the selection and the marked range lie inside the text
// on character boundaries; undoing everything gives back the starting text; and the pad
// file written and read back equals the text.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <random>
#include <string>
#include <vector>

#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "pad/composed_characters.h"
#include "pad/pad_document.h"
#include "pad/pad_editor.h"
#include "pad/pad_file.h"
#include "pad_printers.h"
#include "platform/text/text.h"
#include "platform/windows/undo_manager.h"
#include "support/random_text.h"
#include "support/temp_home.h"

namespace kavor {
namespace {

// The units around a position, in hex.
std::string around(const std::u16string& t, int64_t p) {
  std::string out = " [";
  for (int64_t i = std::max<int64_t>(0, p - 3); i < std::min<int64_t>(static_cast<int64_t>(t.size()), p + 3); ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "%s%04X", i == p ? "|" : " ", static_cast<unsigned>(t[static_cast<size_t>(i)]));
    out += b;
  }
  return out + "]";
}

// Whether the unit joins the character before it (a variation selector, a joiner, a mark).
bool joinsBefore(char16_t unit) {
  const auto gcb = u_getIntPropertyValue(unit, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

// Where the invariants fail, in words; empty when they hold. A position lies inside the text
// on a character boundary, or, where a letter was typed or marked next to a unit that joins
// it (the letter and the unit then form one character), right before that unit: the
// composer's word ends at the caret, and the unit is not part of it.
std::string broken(const PadDocument& d) {
  const std::u16string& t = d.text();
  auto on = [&](int64_t p) {
    if (p < 0 || p > d.length()) return false;
    if (ComposedCharacters::isBoundary(t, p)) return true;
    return ComposedCharacters::scalarStart(t, p) == p && joinsBefore(t[static_cast<size_t>(p)]);
  };
  if (!on(d.anchor())) return "anchor " + std::to_string(d.anchor()) + around(t, d.anchor());
  if (!on(d.head())) return "head " + std::to_string(d.head()) + around(t, d.head());
  if (const auto& m = d.marked()) {
    if (m->length <= 0) return "an empty marked range";
    if (!on(m->location) || !on(m->end())) {
      return "marked range " + std::to_string(m->location) + "+" + std::to_string(m->length) + around(t, m->location) +
             around(t, m->end());
    }
  }
  return {};
}

struct Step {
  enum class Kind { key, pick, paste, cut, select, fix, undo, redo } kind;
  uint16_t code = 0;
  KeyState state = {};
};

// Keys weighted the way a person writes: mostly letters, some spaces and line ends, now and
// then deletion, motion, the next-form key, Command keys and window operations.
Step randomStep(std::mt19937& rng) {
  static const std::vector<uint16_t> letters = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16,
                                                17, 31, 32, 34, 35, 37, 38, 40, 41, 45, 46};
  static const std::vector<uint16_t> others = {49, 49, 49, 36, 51, 51, 39, 48, 53, 117, 115, 119,
                                               123, 124, 125, 126, 43, 47, 27, 24, 96};
  const int roll = static_cast<int>(rng() % 100);
  auto pick = [&](const std::vector<uint16_t>& from) { return from[rng() % from.size()]; };
  if (roll < 55) return {Step::Kind::key, pick(letters), rng() % 8 == 0 ? KeyState::shift : KeyState{}};
  if (roll < 80) {
    KeyState state;
    if (rng() % 5 == 0) state = state | KeyState::shift;
    if (rng() % 6 == 0) state = state | KeyState::option;
    return {Step::Kind::key, pick(others), state};
  }
  if (roll < 84) {
    static const std::vector<uint16_t> commands = {0, 6, 6, 16, 7, 8, 9, 51, 123, 124, 125, 126};
    KeyState state = KeyState::command;
    if (rng() % 3 == 0) state = state | KeyState::shift;
    return {Step::Kind::key, pick(commands), state};
  }
  if (roll < 90) return {Step::Kind::pick};
  if (roll < 92) return {Step::Kind::paste};
  if (roll < 93) return {Step::Kind::cut};
  if (roll < 96) return {Step::Kind::select};
  if (roll < 97) return {Step::Kind::fix};
  if (roll < 99) return {Step::Kind::undo};
  return {Step::Kind::redo};
}

class PadRandomEdit : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PadRandomEdit, KeepsTheDocumentSoundAndUndoesToTheStart) {
  const uint32_t seed = GetParam();
  std::mt19937 rng(seed);
  const auto data = KavorData::bundled();
  ASSERT_TRUE(data && data->dictionary) << "the built-in language data is missing";
  Composer composer(*data, nullptr);
  composer.setLearns(false);
  const std::u16string start = toUtf16(randomText(rng, false));
  PadDocument document(start, Utf16Range(static_cast<int64_t>(rng() % (start.size() + 1)), 0));
  document.select({ComposedCharacters::nearest(start, document.head()), 0});
  UndoManager undo;
  PadEditor editor(document, &composer);
  editor.setUndoManager(&undo);
  std::string clipboard = "\u182A\u1820\u1837 \U0001F600\ne\u0301";
  std::vector<Candidate> candidates;

  for (int i = 0; i < 500; ++i) {
    const Step step = randomStep(rng);
    std::string what;
    switch (step.kind) {
      case Step::Kind::key: {
        what = "key " + std::to_string(step.code) + " state " + std::to_string(step.state.rawValue);
        const PadEditor::Result r = editor.key(step.code, step.state);
        candidates = r.candidates;
        if (r.command == PadEditor::Command::cut) {
          clipboard = editor.textToCopy();
          editor.cut();
        } else if (r.command == PadEditor::Command::copy) {
          clipboard = editor.textToCopy();
        } else if (r.command == PadEditor::Command::paste) {
          editor.paste(clipboard);
        }
        break;
      }
      case Step::Kind::pick:
        what = "pick";
        if (!candidates.empty()) candidates = editor.pick(static_cast<int>(rng() % candidates.size())).candidates;
        break;
      case Step::Kind::paste:
        what = "paste";
        editor.paste(rng() % 2 ? clipboard : randomText(rng, false));
        break;
      case Step::Kind::cut:
        what = "cut";
        editor.cut();
        break;
      case Step::Kind::select: {
        what = "select";
        // A click or a drag lands on character boundaries.
        editor.commit();
        const std::u16string& t = document.text();
        const auto a = ComposedCharacters::nearest(t, static_cast<int64_t>(rng() % (t.size() + 1)));
        const auto b = ComposedCharacters::nearest(t, static_cast<int64_t>(rng() % (t.size() + 1)));
        editor.select({std::min(a, b), std::max(a, b) - std::min(a, b)});
        break;
      }
      case Step::Kind::fix: {
        what = "fix";
        if (auto word = document.word(document.head() > 0 ? document.head() - 1 : 0)) {
          const std::string expected = fromUtf16(document.text().substr(static_cast<size_t>(word->location),
                                                                        static_cast<size_t>(word->length)));
          editor.replace(*word, expected, "\u182E\u1823\u1829\u182D\u1823\u182F");
        }
        break;
      }
      case Step::Kind::undo:
        what = "undo";
        editor.undo();
        break;
      case Step::Kind::redo:
        what = "redo";
        editor.redo();
        break;
    }
    const std::string fault = broken(document);
    ASSERT_TRUE(fault.empty()) << "seed " << seed << ", step " << i << " (" << what << "): " << fault;
  }

  // The pad file keeps exactly the text.
  TempHome home;
  editor.commit();
  PadFile file(home.path() / "pad.txt");
  file.write(document.text());
  EXPECT_EQ(file.read(), document.text());

  // Undoing every step gives back the starting text.
  while (undo.canUndo()) editor.undo();
  EXPECT_EQ(document.text(), start) << "seed " << seed;
  EXPECT_FALSE(document.marked());
}

INSTANTIATE_TEST_SUITE_P(Seeds, PadRandomEdit, ::testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u));

}  // namespace
}  // namespace kavor

// links: kavor_pad kavor_compose kavor_keys
// Fuzzes the pad editor and its document with keys and edits read from the bytes: key
// presses with any modifiers, picks, pastes of any bytes, selections, fixes and client calls
// with ranges anywhere (negative, past the end, absent, inside surrogate pairs), undo and
// redo, and the marks carried across each edit. Nothing may crash, and after every step the
// selection and the marked range lie inside the text and never cut a surrogate pair.
//
// The composer uses the built-in language data when its bundle sits beside the program,
// else a set without a dictionary.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compose/composer.h"
#include "core/data/kavor_data.h"
#include "core/resources/core_resources.h"
#include "pad/composed_characters.h"
#include "pad/pad_checks.h"
#include "pad/pad_document.h"
#include "pad/pad_editor.h"
#include "platform/text/text.h"
#include "platform/windows/undo_manager.h"

namespace kavor {
namespace {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int64_t small() { return static_cast<int8_t>(byte()); }
  // A position: mostly near the text, now and then far outside it.
  int64_t position(int64_t length) {
    const uint8_t b = byte();
    switch (b % 8) {
      case 0: return -1 - static_cast<int64_t>(byte());
      case 1: return length + static_cast<int64_t>(byte());
      case 2: return Utf16Range::notFound;
      default: return length == 0 ? 0 : static_cast<int64_t>((b | (byte() << 8)) % (length + 1));
    }
  }
  std::string text() {
    const size_t wanted = byte() % 24;  // read before what is left is measured
    const size_t n = std::min<size_t>(wanted, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Columns of a fixed number of units, standing in for the layout.
class Columns : public PadColumns {
 public:
  Columns(const PadDocument& d, int64_t size) : document_(d), size_(size) {}
  int64_t index(int64_t besides, bool forward) override {
    return std::clamp<int64_t>(besides + (forward ? size_ : -size_), 0, document_.length());
  }
  Utf16Range columnBounds(int64_t position) override {
    const int64_t p = std::clamp<int64_t>(position, 0, document_.length());
    const int64_t start = p / size_ * size_;
    return {start, std::min(size_, document_.length() - start)};
  }

 private:
  const PadDocument& document_;
  int64_t size_;
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

void checkDocument(const PadDocument& d) {
  const std::u16string& t = d.text();
  auto inside = [&](int64_t p) {
    return p >= 0 && p <= d.length() && ComposedCharacters::scalarStart(t, p) == p;
  };
  check(inside(d.anchor()) && inside(d.head()));
  if (const auto& m = d.marked()) check(m->length > 0 && inside(m->location) && inside(m->end()));
}

const KavorDataSet& dataSet() {
  static const KavorDataSetRef set = [] {
    if (findCoreResources()) {
      if (auto bundled = KavorData::bundled(); bundled && bundled->dictionary) return bundled;
    }
    return std::make_shared<const KavorDataSet>(1, nullptr, SpellingFix(std::unordered_map<std::string, std::string>{}), std::vector<Suffix>{}, false);
  }();
  return *set;
}

}  // namespace
}  // namespace kavor

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavor;
  Bytes in(data, size);
  const uint8_t setup = in.byte();
  PadDocument document(toUtf16(in.text()), Utf16Range(in.position(30), in.small()));
  std::unique_ptr<Composer> composer;
  if (setup & 1) {
    composer = std::make_unique<Composer>(dataSet(), nullptr);
    composer->setSuggests(setup & 2);
    composer->setLearns(false);
  }
  UndoManager undo;
  undo.setGroupsByEvent(setup & 4);
  PadEditor editor(document, composer.get());
  editor.setUndoManager(&undo);
  editor.layout = (setup & 8) ? KeyLayout::mns : KeyLayout::kavor;
  auto columns = std::make_shared<Columns>(document, 1 + (setup >> 4));
  if (setup & 16) editor.columns = columns;
  std::vector<PadMark> marks = {PadMark{Utf16Range(0, 2), PadMark::Kind::spelling, "", std::nullopt},
                                PadMark{Utf16Range(3, 1), PadMark::Kind::error, "x", "y"}};
  std::string clipboard;

  for (int steps = 0; !in.empty() && steps < 400; ++steps) {
    const std::u16string before = document.text();
    const int64_t length = document.length();
    switch (in.byte() % 20) {
      case 0: case 1: case 2: case 3: case 4: case 5: {
        const uint16_t code = in.byte() % 128;
        const auto r = editor.key(code, KeyState(in.byte() & 31));
        if (r.command == PadEditor::Command::cut) {
          clipboard = editor.textToCopy();
          editor.cut();
        } else if (r.command == PadEditor::Command::paste) {
          editor.paste(clipboard);
        }
        break;
      }
      case 6: editor.pick(static_cast<int>(in.small())); break;
      case 7: editor.paste(in.text()); break;
      case 8: editor.select(Utf16Range(in.position(length), in.small())); break;
      case 9: {
        const Utf16Range range(in.position(length), in.small());
        editor.replace(range, in.text(), in.text());
        break;
      }
      case 10: editor.undo(); break;
      case 11: editor.redo(); break;
      case 12: (in.byte() % 2) ? editor.clear() : editor.replaceAll(in.text()); break;
      case 13: editor.commit(); break;
      case 14: {
        // A client call from outside, with any replacement range.
        const std::string text = in.text();
        if (in.byte() % 2) {
          document.apply(ClientCall::insert(text, Utf16Range(in.position(length), in.small())));
        } else {
          document.apply(ClientCall::mark(text));
        }
        break;
      }
      case 15: {
        const auto unit = static_cast<PadDocument::Unit>(in.byte() % 4);
        const int64_t p = in.position(length);
        document.placeBefore(p, unit);
        document.placeAfter(p, unit);
        document.word(p);
        document.paragraph(p);
        document.move(in.byte() % 2, unit, in.byte() % 2);
        break;
      }
      case 16: document.moveHead(in.position(length), in.byte() % 2); break;
      case 17: (in.byte() % 2) ? document.deleteBackward(static_cast<PadDocument::Unit>(in.byte() % 4))
                               : document.deleteForward(static_cast<PadDocument::Unit>(in.byte() % 4));
        break;
      case 18: {
        document.textBefore(in.small());
        document.textAfter(in.small());
        document.textMarked();
        break;
      }
      default:
        marks.push_back(PadMark{Utf16Range(in.position(length), in.small()), PadMark::Kind::info, "", std::nullopt});
        break;
    }
    checkDocument(document);
    // Marks inside the old text land inside the new one.
    std::erase_if(marks, [&](const PadMark& m) {
      return m.range.location < 0 || m.range.length < 0 || m.range.end() > static_cast<int64_t>(before.size());
    });
    marks = PadChecks::shifted(marks, before, document.text());
    for (const PadMark& m : marks) check(m.range.location >= 0 && m.range.end() <= document.length());
    PadChecks::settled(marks, document.text(), document.head(), editor.typedLast(), document.marked());
    undo.endEvent();
  }
  return 0;
}

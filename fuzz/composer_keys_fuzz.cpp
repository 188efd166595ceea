// Fuzzes the composer as a client meets it: every input byte is one key (letters, the
// connector and the variation selectors, Space, Return, Delete, Tab, Escape, arrows, the
// next-form key) or a pick of a candidate, sent through the tests' fake client and the
// driver that applies the answers as the input controller does. After every key the
// client's document holds no lone surrogate, its selection lies inside the document, and
// the composer keeps working.
// with: tests/support/fake_client.cpp tests/support/outcome_driver.cpp
// links: kavor_compose
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "compose/composer.h"
#include "core/dictionary/packed_dictionary.h"
#include "core/personal/personal_counts.h"
#include "pack/dictionary_writer.h"
#include "platform/ipc/byte_buffer.h"
#include "support/fake_client.h"
#include "support/outcome_driver.h"

namespace {

std::shared_ptr<const kavor::PackedDictionary> dictionary() {
  static const auto d = [] {
    kavor::pack::DictionarySource source;
    for (const char* w : {"\u182E\u1823\u1837\u1822", "\u182D\u1820\u1837", "\u182A\u1820\u182F\u1820",
                          "\u182A\u1822\u1834\u1822\u182D", "\u1828\u1823\u182E"})
      source.words.push_back({w, 10, false});
    for (const char* s : {"\u1836\u1822\u1828", "\u1833\u1824", "\u1832\u1824", "\u182A\u1820\u1828"})
      source.suffixes.push_back({s, 5});
    return kavor::PackedDictionary::open(kavor::ByteBuffer::take(kavor::pack::packDictionary(source)));
  }();
  return d;
}

const char* const kTexts[] = {"\u1820", "\u1821", "\u1822", "\u1823", "\u1824", "\u1828", "\u182A", "\u182D",
                              "\u182E", "\u182F", "\u1830", "\u1832", "\u1833", "\u1834", "\u1836", "\u1837",
                              "\u180E", "\u180B", "\u180C", "\u202F", "\u1803", "\u1802", "a", "\U0001F600"};

bool wellFormed(const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kavor::ComposerKey;
  if (size > 512) return 0;
  kavor::PersonalCounts personal(std::nullopt);
  kavor::Composer composer(dictionary(), &personal);
  kavor::FakeClient client;
  kavor::OutcomeDriver driver(client);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    constexpr size_t textCount = sizeof kTexts / sizeof kTexts[0];
    if (b < textCount) {
      driver.press(composer, ComposerKey::makeText(kTexts[b]));
    } else {
      switch (b % 14) {
        case 0: driver.press(composer, ComposerKey::space()); break;
        case 1: driver.press(composer, ComposerKey::enter()); break;
        case 2: driver.press(composer, ComposerKey::deleteKey()); break;
        case 3: driver.press(composer, ComposerKey::tab(b & 1)); break;
        case 4: driver.press(composer, ComposerKey::escape()); break;
        case 5: driver.press(composer, ComposerKey::nextForm()); break;
        case 6: driver.press(composer, ComposerKey::left()); break;
        case 7: driver.press(composer, ComposerKey::right()); break;
        case 8: driver.press(composer, ComposerKey::up()); break;
        case 9: driver.press(composer, ComposerKey::down()); break;
        case 10: driver.pick(composer, b % 10); break;
        case 11: driver.commitAll(composer); break;
        case 12: driver.press(composer, ComposerKey::other()); break;
        default: driver.press(composer, ComposerKey::space()); break;
      }
    }
    const kavor::Utf16Range selection = client.selectedRange();
    if (!wellFormed(client.document())) __builtin_trap();
    if (!selection.found() || selection.location < 0 || selection.length < 0 ||
        selection.end() > static_cast<int64_t>(client.document().size()))
      __builtin_trap();
  }
  return 0;
}

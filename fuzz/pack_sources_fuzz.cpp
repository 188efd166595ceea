// Fuzzes the packer's source readers: the plain word, bigram, suffix and letter lists, the
// glosses source and the corpus and lexicon of the language-data sources. The first byte
// chooses the reader; for the plain lists the rest is cut at NUL bytes into the four lists.
// A reader gives its records or throws its own error; a dictionary packed from records that
// read must open.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "core/dictionary/packed_dictionary.h"
#include "pack/dictionary_writer.h"
#include "pack/glosses_writer.h"
#include "pack/language_sources.h"
#include "pack/source_files.h"
#include "platform/ipc/byte_buffer.h"

namespace {
volatile size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 4) {
      case 0: {
        std::vector<std::string> parts(4);
        size_t at = 0;
        for (char c : text) {
          if (c == '\0' && at < 3)
            ++at;
          else
            parts[at] += c;
        }
        std::istringstream words(parts[0]), bigrams(parts[1]), suffixes(parts[2]), letters(parts[3]);
        const auto source = kavor::pack::readSources({&words, &bigrams, &suffixes, &letters});
        const auto dictionary =
            kavor::PackedDictionary::open(kavor::ByteBuffer::take(kavor::pack::packDictionary(source)));
        sink = sink + static_cast<size_t>(dictionary->wordCount());
        break;
      }
      case 1: {
        std::istringstream in(text);
        const auto words = kavor::pack::readGlossesSource(in);
        sink = sink + kavor::pack::packGlosses(words, {}).size();
        break;
      }
      case 2:
        sink = sink + kavor::LanguageSources::corpus(text).size();
        break;
      default:
        sink = sink + kavor::LanguageSources::lexicon(text).size();
        break;
    }
  } catch (const kavor::pack::PackError&) {
  } catch (const kavor::LanguageSources::Error&) {
  }
  return 0;
}

// Fuzzes the strict JSON decoders of the language-data resources: the suffix list, the
// spelling fixes, the verb endings, the data release and the on-screen layouts. The first
// byte chooses the decoder; the rest is the document. A decoder either gives a value or
// throws its own error: nothing else may happen.
// links: kavor_compose
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "core/data/data_release.h"
#include "core/layouts/onscreen_layout.h"
#include "core/fixes/spelling_fix.h"
#include "core/suffixes/suffix.h"
#include "core/suffixes/verb_endings.h"
#include "platform/text/json.h"

namespace {
volatile size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 5) {
      case 0:
        sink = sink + kavor::Suffix::parse(text).size();
        break;
      case 1:
        kavor::SpellingFix::parse(text);
        break;
      case 2:
        kavor::VerbEndings::parse(text);
        break;
      case 3: {
        const auto release = kavor::DataRelease::decode(text);
        sink = sink + release.files.size();
        // What decodes is written back as it came.
        const auto again = kavor::DataRelease::decode(release.toJSON().dump());
        if (again.files.size() != release.files.size() || again.version != release.version) __builtin_trap();
        break;
      }
      default: {
        const auto layout = kavor::LayoutStore::decode(text);
        try {
          layout.validate();
        } catch (const kavor::LayoutError&) {
        }
        break;
      }
    }
  } catch (const kavor::json::DecodeError&) {
  } catch (const kavor::LayoutError&) {
  }
  return 0;
}

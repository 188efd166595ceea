#pragma once
// Suffix variants: a suffix as written, its grammatical category and the words it
// follows (by vowel harmony and by the last letter of the word). The list of variants
// comes from a "suffixes.json" file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/letters.h"
#include "platform/system/bundle.h"

namespace kavor {

struct Suffix {
  // The harmony of the words a variant follows.
  using Harmony = kavor::Harmony;

  // The condition on the last letter of the word a variant follows (see Stem::admits).
  enum class Condition { vowel, consonant, n, hard, people, any, consonantNotN, vowelOrN, vowelOrSoft };

  // The suffix as written, without any connector before it. Never empty in a parsed list.
  std::string text;
  // The grammatical category, free text from the file.
  std::string category;
  Harmony harmony = Harmony::neutral;
  Condition after = Condition::any;
  // Joined to its word automatically when typed apart.
  bool autoJoin = false;

  bool operator==(const Suffix&) const = default;

  // The stored names of the cases ("masculine", "consonant-not-n", ...) and back.
  static std::string_view rawValue(Harmony harmony);
  static std::string_view rawValue(Condition condition);
  static std::optional<Harmony> harmonyNamed(std::string_view raw);
  static std::optional<Condition> conditionNamed(std::string_view raw);

  // Decodes the bytes of a "suffixes.json" file: one object whose "suffixes" array holds
  // objects with "text" (a non-empty string), "category" (string), "harmony", "after"
  // (one of the stored names) and "autoJoin" (boolean); other keys are ignored. Any
  // missing key, wrong type, unknown name or empty text rejects the whole file with
  // json::DecodeError.
  static std::vector<Suffix> parse(std::string_view bytes);
  // Reads and decodes a file; an unreadable file is a json::DecodeError too.
  static std::vector<Suffix> load(const std::filesystem::path& path);

  // The resource "suffixes.json" of `bundle`; empty when it is missing, unreadable or
  // does not decode (no report).
  static std::vector<Suffix> bundledFrom(const Bundle& bundle);
  // The suffix list of the core resource bundle, read once on first use.
  static const std::vector<Suffix>& bundled();

  // The first suffix of `list` with that text; when there is none, a suffix made on the
  // spot: no category, its harmony from its own letters (masculine when it has any
  // masculine vowel), following consonants when it is A or E alone, never auto-joined.
  static Suffix named(std::string_view text, const std::vector<Suffix>& list);
};

}  // namespace kavor

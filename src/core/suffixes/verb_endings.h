#pragma once
// The verb-ending table "verb-endings.json": the inflectional endings and voice suffixes
// the spell checker may strip from a typed verb before it looks the root up by its
// citation form, and the small endings that may follow any dictionary word. Letters are
// held as Unicode scalar arrays converted one to one from the file's strings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/suffixes/suffix.h"
#include "platform/system/bundle.h"

namespace kavor {

struct VerbEndings {
  struct Ending {
    // Matched against the end of the typed word.
    std::u32string text;
    // The ending's label in Cyrillic.
    std::string cyrillic;
    // Neutral endings fit roots of either harmony.
    Suffix::Harmony harmony = Suffix::Harmony::neutral;
    // A condition name (see fits) the root must fit.
    std::string after;
    // Whether a linking vowel may stand between root and ending.
    bool linking = false;
    // A condition name: a root ending in a consonant that fits it takes the linking vowel.
    std::string linkingAfter;

    bool operator==(const Ending&) const = default;
  };

  struct Voice {
    std::string cyrillic;
    // The suffix's letters after a masculine and after a feminine root.
    std::u32string masculine;
    std::u32string feminine;
    // A condition name: roots that fit it take the linking vowel; "any" means never.
    std::string linkingAfter;

    bool operator==(const Voice&) const = default;
  };

  struct Attached {
    std::u32string text;
    // The harmony of the words it may follow; neutral fits any word.
    Suffix::Harmony harmony = Suffix::Harmony::neutral;

    bool operator==(const Attached&) const = default;
  };

  // Each list in file order: readers try entries in this order.
  std::vector<Ending> endings;
  std::vector<Voice> voices;
  std::vector<Attached> attached;

  bool operator==(const VerbEndings&) const = default;

  // Decodes the file's bytes: one object with the arrays "endings" (objects with "text",
  // "cyrillic", "after", "linkingAfter", "harmony" strings and a "linking" boolean),
  // "voices" ("cyrillic", "masculine", "feminine", "linkingAfter" strings) and
  // "attached" ("text", "harmony" strings). Every member is required and its JSON type
  // is checked; "harmony" is "masculine", "feminine" or "neutral"; other members are
  // ignored. Any fault rejects the whole file with json::DecodeError.
  static VerbEndings parse(std::string_view bytes);

  // The resource "verb-endings.json" of `bundle`; absent when it is missing, unreadable
  // or does not decode. An unreadable or malformed file is logged in one line (without
  // the table no spell checker can be made, so spelling checks go quietly off).
  static std::optional<VerbEndings> bundledFrom(const Bundle& bundle);
  // The table of the core resource bundle, read once on first use (thread-safe) and
  // never reloaded.
  static const std::optional<VerbEndings>& bundled();

  // The condition test on the last letter (U+1820 to U+1842; other scalars are passed
  // over) of `letters`: "vowel", "consonant", "consonant-not-n", "n", "hard",
  // "not-hard", "b", "s"; any other name holds always, and so does every condition when
  // the letters hold no letter.
  static bool fits(std::string_view condition, std::u32string_view letters);
};

}  // namespace kavor

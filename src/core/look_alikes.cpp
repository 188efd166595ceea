// Look-alike spellings: letters that are drawn alike or often mixed up, the split of a
// typed word into the head that is corrected and the suffixes that are kept, and the
// search for the known words drawn exactly like a typed one.
#include <unordered_set>

#include "core/letters.h"
#include "core/spell_check.h"
#include "platform/text.h"

namespace kavor {

namespace {

using Place = SpellCheck::Place;
using Places = SpellCheck::Places;

constexpr Places places(std::initializer_list<Place> list) {
  uint8_t bits = 0;
  for (Place p : list) bits |= Places::bit(p);
  return Places{bits};
}

// Scalars that give no key scalar.
bool givesNoKey(char32_t c) { return SpellCheck::leftOutOfKey(c); }

std::u32string joined(const std::u32string& a, std::u32string_view b) {
  std::u32string out = a;
  out.append(b);
  return out;
}

}  // namespace

const std::vector<SpellCheck::Swap>& SpellCheck::swaps() {
  using namespace letter;
  static const std::vector<Swap> table = [] {
    const Places everywhere = places({Place::initial, Place::medial, Place::final});
    const Places initialMedial = places({Place::initial, Place::medial});
    const Places medialFinal = places({Place::medial, Place::final});
    const Places medial = places({Place::medial});
    const Places final_ = places({Place::final});
    return std::vector<Swap>{
        // Drawn the same.
        {kO, kU, everywhere, true},
        {kU, kO, everywhere, true},
        {kOE, kUE, everywhere, true},
        {kUE, kOE, everywhere, true},
        {kTA, kDA, initialMedial, true},
        {kDA, kTA, initialMedial, true},
        {kNA, kA, final_, true},
        {kNA, kE, final_, true},
        {kI, kYA, final_, true},
        // Often mixed up.
        {kA, kE, medialFinal, false},
        {kE, kA, medialFinal, false},
        {kA, kNA, medial, false},
        {kNA, kA, medial, false},
        {kE, kNA, medial, false},
        {kNA, kE, medial, false},
        {kQA, kGA, everywhere, false},
        {kGA, kQA, everywhere, false},
        {kU, kUE, medial, false},
        {kUE, kU, medial, false},
        {kO, kOE, medial, false},
        {kOE, kO, medial, false},
        {kSA, kSHA, initialMedial, false},
        {kSHA, kSA, initialMedial, false},
        {kEE, kWA, medial, false},
        {kWA, kEE, medial, false},
    };
  }();
  return table;
}

SpellCheck::Place SpellCheck::place(std::u32string_view c, int64_t n) {
  if (n == 0) return Place::initial;
  const int64_t last = static_cast<int64_t>(c.size()) - 1;
  if (n == last || (n + 1 <= last && c[n + 1] == letter::kMVS)) return Place::final;
  return Place::medial;
}

bool SpellCheck::applies(const Swap& swap, std::u32string_view c, int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(c.size())) return false;
  return swap.from == c[n] && swap.places.contains(place(c, n));
}

SpellCheck::Split SpellCheck::split(std::u32string_view s) {
  // The head: the key up to the first suffix, or up to the second when the first is a
  // final A or E written apart.
  std::u32string k = key(s);
  const size_t first = k.find_first_not_of(letter::kMVS);
  k.erase(0, first == std::u32string::npos ? k.size() : first);
  std::vector<std::u32string_view> parts;
  {
    const std::u32string_view view(k);
    size_t from = 0;
    while (true) {
      const size_t at = view.find(letter::kMVS, from);
      if (at == std::u32string_view::npos) {
        parts.push_back(view.substr(from));
        break;
      }
      parts.push_back(view.substr(from, at - from));
      from = at + 1;
    }
  }
  const bool apartVowel =
      parts.size() >= 2 && parts[1].size() == 1 && (parts[1][0] == letter::kA || parts[1][0] == letter::kE);
  const size_t c = apartVowel ? 2 : 1;
  Split out;
  for (size_t i = 0; i < c; ++i) {
    if (i > 0) out.head.push_back(letter::kMVS);
    out.head.append(parts[i]);
  }

  // The rest: the typed scalars after those that make up the head. The separators the
  // key dropped from its start are passed over, together with any selector or joiner
  // typed among them, so that they are not counted as letters of the head.
  size_t at = 0;
  while (at < s.size() && (s[at] == 0x202F || s[at] == letter::kMVS || givesNoKey(s[at]))) ++at;
  if (at == s.size()) return out;
  size_t counted = 0;
  while (counted < out.head.size()) {
    if (at == s.size()) return out;
    if (!givesNoKey(s[at])) ++counted;
    ++at;
  }
  while (at < s.size() && givesNoKey(s[at])) ++at;
  for (; at < s.size(); ++at) out.rest.push_back(s[at] == 0x202F ? letter::kMVS : s[at]);
  return out;
}

std::string SpellCheck::string(std::u32string_view scalars) {
  // Encoded by index into room for four bytes a scalar, then cut to what was written.
  std::string out(scalars.size() * 4, '\0');
  size_t w = 0;
  for (char32_t c : scalars) {
    if (c < 0x80) {
      out[w++] = static_cast<char>(c);
    } else if (c < 0x800) {
      out[w++] = static_cast<char>(0xC0 | (c >> 6));
      out[w++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // a surrogate is no scalar
      out[w++] = static_cast<char>(0xE0 | (c >> 12));
      out[w++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[w++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      out[w++] = static_cast<char>(0xF0 | (c >> 18));
      out[w++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out[w++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[w++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out.resize(w);
  return out;
}

std::optional<SpellCheck::OwnSpelling> SpellCheck::ownSpelling(std::u32string_view head, Walker& walker) const {
  if (isListed(head, walker)) return std::nullopt;
  const auto at = walker.reach(head);
  if (!at) return std::nullopt;
  const auto node = dictionary_->node(*at);
  if (!node || !node->word) return std::nullopt;
  const std::u32string f = dictionary_->spelled(*node->word);
  auto kept = PackedDictionary::keepingFirst(head, f);
  std::u32string sp = kept ? std::move(*kept) : f;
  const bool same = PackedDictionary::drawSame(head, key(sp));
  return OwnSpelling{Entry{*node->word, std::move(sp), PackedDictionary::fold(f), std::nullopt}, same};
}

std::vector<std::string> SpellCheck::lookAlikeSearch(std::u32string_view head, std::u32string_view rest) const {
  std::vector<std::string> results;
  std::unordered_set<std::string> held;
  auto add = [&](std::string t) {
    if (held.insert(t).second) results.push_back(std::move(t));
  };

  Walker walker(*dictionary_);
  if (auto own = ownSpelling(head, walker); own && own->same) add(string(joined(own->entry.spelling, rest)));

  // Up to three rounds of swapping letters drawn the same, never revisiting a sequence.
  // Every sequence has the head's length; a round's sequences are kept end to end in
  // one buffer, and only the swaps from the letter at an index are looked at.
  static const std::vector<std::vector<const Swap*>> sameFrom = [] {
    std::vector<std::vector<const Swap*>> from(64);
    for (const auto& swap : swaps()) {
      if (swap.same && swap.from >= letter::kA && swap.from < letter::kA + 64) from[swap.from - letter::kA].push_back(&swap);
    }
    return from;
  }();
  const size_t length = head.size();
  if (length == 0) return results;
  // A sequence's hash is the sum of its scalars times powers of an odd number, each
  // power standing for an index: a swap changes it by one term, so that a new sequence's
  // hash comes from its source's without reading the rest.
  constexpr uint64_t radix = 0x9E3779B97F4A7C15u;
  std::vector<uint64_t> power(length);
  uint64_t headHash = 0;
  for (size_t n = 0; n < length; ++n) {
    power[n] = n == 0 ? 1 : power[n - 1] * radix;
    headHash += head[n] * power[n];
  }
  auto spread = [](uint64_t h) { return h ^ (h >> 32); };
  std::u32string frontier(head);
  std::vector<uint64_t> frontierHashes{headHash};
  std::u32string next;
  next.reserve(16 * length);
  std::vector<uint64_t> nextHashes;
  std::u32string w;
  KeyTable seen(64);
  seen.store(head, spread(headHash), 1);
  for (int round = 0; round < 3; ++round) {
    next.clear();
    nextHashes.clear();
    for (size_t from = 0, number = 0; from < frontier.size(); from += length, ++number) {
      const std::u32string_view c = std::u32string_view(frontier).substr(from, length);
      for (int64_t n = 0; n < static_cast<int64_t>(length); ++n) {
        const char32_t x = c[n];
        if (x < letter::kA || x >= letter::kA + 64) continue;
        const auto& candidates = sameFrom[x - letter::kA];
        if (candidates.empty()) continue;
        const Place at = place(c, n);
        for (const Swap* swap : candidates) {
          if (!swap->places.contains(at)) continue;
          w.assign(c);
          w[n] = swap->to;
          const uint64_t sum = frontierHashes[number] + (uint64_t{swap->to} - uint64_t{x}) * power[n];
          const uint64_t hash = spread(sum);
          if (seen.find(w, hash)) continue;
          seen.store(w, hash, 1);
          next.append(w);
          nextHashes.push_back(sum);
          if (!reads(w, walker)) continue;
          if (auto e = readWhole(w, walker)) {
            auto kept = PackedDictionary::keepingFirst(head, e->spelling);
            add(string(joined(kept ? *kept : e->spelling, rest)));
          }
        }
      }
    }
    frontier.swap(next);
    frontierHashes.swap(nextHashes);
  }
  return results;
}

}  // namespace kavor

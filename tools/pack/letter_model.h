#pragma once
// Training of the dictionary's letter model: a back-off model of letter symbols over
// contexts of up to three letters, with costs in sixteenths of a bit.
//
// Contexts are taken exactly as the reader takes them before a letter: walking back over
// the word, U+180A passed over, at most three symbols, and the word-start symbol 0 in
// front when fewer than three letters stand before. Each letter of a training word, and
// the word end (symbol 0), is one event weighted by the word's count; an event counts
// for its context and for every shorter context the reader backs off to (the context
// without its oldest symbols, down to the empty context).
//
// Probabilities use Witten-Bell discounting: in a context seen N times with T different
// next symbols, a seen symbol x has P(x) = n(x) / (N + T), and the mass T / (N + T) is
// left for symbols the context never saw. That mass is passed to the shorter context
// through the back-off weight beta = (T / (N + T)) / (1 - sum over seen x of P_short(x)),
// so that the backed-off probabilities of the unseen symbols share it. When the shorter
// context gives the unseen symbols less than T / (N + T) (the weight would exceed 1, which
// a cost byte cannot say), the weight is 1 and the seen symbols share what is left in
// proportion to their counts, so that every context still sums to one. Costs are
// round(-16 log2 p) and back-off costs round(-16 log2 beta), both clamped to 0..255. A
// symbol that even the empty context never saw costs 255 in the reader; the empty context
// itself keeps nothing back (P(x) = n(x) / N).
//
// Training words with a character that is neither in-word (U+180A to U+180F, U+1820 to
// U+1842, U+200C, U+200D; U+202F is read as U+180E) nor in the alphabet are left out.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavor::pack {

struct LetterContext {
  uint32_t key = 0;  // the packed context: symbols oldest first, big-endian, length in bits 24-31
  uint8_t backoff = 0;
  std::vector<std::pair<uint8_t, uint8_t>> costs;  // (symbol, cost), ascending by symbol
};

// The packed form of a context of at most three symbols.
uint32_t packedContext(const std::vector<uint8_t>& context);

// The trained contexts, ascending by key.
std::vector<LetterContext> trainLetterModel(const std::vector<std::pair<std::u32string, uint64_t>>& words,
                                            const std::unordered_map<char32_t, uint8_t>& symbolOf);

}  // namespace kavor::pack

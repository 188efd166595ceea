/*
 * Turns weighted words into a table of letter costs with back-off. It first counts each next
 * symbol under its context and under every shorter tail of that context, then walks the contexts
 * from shortest to longest and turns the counts into cost bytes. That order is needed because a
 * context's back-off weight is worked out from the finished, already rounded costs of the shorter
 * ones.
 */
#include "pack/letter_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace kavor::pack {

namespace {

bool inWord(char32_t c) {
  return (c >= 0x180A && c <= 0x180F) || (c >= 0x1820 && c <= 0x1842) || c == 0x200C || c == 0x200D;
}

// A chance of 1 costs 0, 0.5 costs 16 and 0.25 costs 32. Zero is caught first because its
// logarithm is not finite.
uint8_t costOf(double p) {
  if (p <= 0) return 255;
  return static_cast<uint8_t>(std::clamp(std::round(-16.0 * std::log2(p)), 0.0, 255.0));
}

// Undoes costOf up to rounding: 0.3 costs 28, which reads back as about 0.297.
double chanceOf(int cost) { return std::exp2(-static_cast<double>(cost) / 16.0); }

// `total` is the sum of the values in `next`. The context is kept unpacked because the cost pass
// has to shorten it.
struct Counts {
  std::vector<uint8_t> context;
  std::map<uint8_t, double> next;
  double total = 0;
};

}  // namespace

// {5, 7} packs to 0x02000507. The length byte keeps the empty context (0) apart from {0}
// (0x01000000); a fourth symbol would run into it.
uint32_t packedContext(const std::vector<uint8_t>& context) {
  uint32_t key = 0;
  for (uint8_t b : context) key = key * 256 + b;
  return key | (static_cast<uint32_t>(context.size()) << 24);
}

std::vector<LetterContext> trainLetterModel(const std::vector<std::pair<std::u32string, uint64_t>>& words,
                                            const std::unordered_map<char32_t, uint8_t>& symbolOf) {
  std::map<uint32_t, Counts> counts;
  auto count = [&counts](std::vector<uint8_t> context, uint8_t symbol, double weight) {
    while (true) {
      Counts& c = counts[packedContext(context)];
      c.context = context;
      c.next[symbol] += weight;
      c.total += weight;
      if (context.empty()) break;
      context.erase(context.begin());
    }
  };

  for (const auto& [raw, n] : words) {
    if (n == 0) continue;
    // Symbols of the word, with the positions the reader passes over left out.
    std::vector<uint8_t> symbols;
    bool usable = true;
    for (char32_t c : raw) {
      if (c == 0x202F) c = 0x180E;
      // Passed over before the alphabet lookup, so U+180A needs no symbol of its own.
      if (c == 0x180A) continue;
      auto it = symbolOf.find(c);
      if (!inWord(c) || it == symbolOf.end()) {
        usable = false;
        break;
      }
      symbols.push_back(it->second);
    }
    if (!usable || symbols.empty()) continue;
    const double weight = static_cast<double>(n);
    // The extra step at i == size counts the word end. Symbols {5, 7} give three events: 5 after
    // {0}, 7 after {0, 5}, and 0 after {0, 5, 7}.
    for (size_t i = 0; i <= symbols.size(); ++i) {
      std::vector<uint8_t> context;
      const size_t from = i >= 3 ? i - 3 : 0;
      if (i < 3) context.push_back(0);
      context.insert(context.end(), symbols.begin() + static_cast<std::ptrdiff_t>(from),
                     symbols.begin() + static_cast<std::ptrdiff_t>(i));
      count(context, i < symbols.size() ? symbols[i] : 0, weight);
    }
  }

  // Costs, shortest contexts first, so that each context's back-off target is finished.
  std::vector<Counts*> order;
  // Pointers to map elements stay valid here because `counts` is not changed after this point.
  for (auto& [key, c] : counts) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const Counts* a, const Counts* b) { return a->context.size() < b->context.size(); });

  std::map<uint32_t, LetterContext> model;
  // The cost the reader computes for a symbol after a context, from the finished contexts.
  auto readerCost = [&model](std::vector<uint8_t> context, uint8_t symbol) {
    int cost = 0;
    while (true) {
      auto it = model.find(packedContext(context));
      if (it != model.end()) {
        const auto& costs = it->second.costs;
        // The search needs costs ascending by symbol, which holds because they are filled from a
        // std::map. Pairing with cost 0 finds the symbol whatever its cost.
        auto e = std::lower_bound(costs.begin(), costs.end(), std::make_pair(symbol, uint8_t{0}));
        if (e != costs.end() && e->first == symbol) return cost + e->second;
      }
      if (context.empty()) return cost + 255;
      if (it != model.end()) cost += it->second.backoff;
      context.erase(context.begin());
    }
  };

  for (const Counts* c : order) {
    LetterContext out;
    out.key = packedContext(c->context);
    const double distinct = static_cast<double>(c->next.size());
    // The empty context has nothing to back off to: it keeps no mass back.
    double seenShare = 1.0;
    // These defaults also serve the branch below where the weight is 1: with 0.1 left by the
    // shorter context, a symbol seen 3 times out of 3 gets 0.9 * 3 / 3.
    double denominator = c->total;
    if (!c->context.empty()) {
      // With one symbol seen 3 times, `left` is 1/4. If the shorter context covers 0.5, the weight
      // is 0.25 / 0.5, a back-off cost of 16, and the symbol gets 3/4, a cost of 7.
      const double left = distinct / (c->total + distinct);
      std::vector<uint8_t> shorter(c->context.begin() + 1, c->context.end());
      double covered = 0;
      for (const auto& [symbol, n] : c->next) covered += chanceOf(readerCost(shorter, symbol));
      // The chances come from rounded costs, so their sum can pass 1; the clamp keeps the rest
      // from going negative.
      const double rest = std::max(0.0, 1.0 - covered);
      if (rest >= left && rest > 0) {
        denominator = c->total + distinct;
        out.backoff = costOf(left / rest);
      } else {
        // The shorter context leaves less for the unseen symbols than Witten-Bell would
        // keep back: pass them all of it (weight 1) and give the seen symbols the rest.
        seenShare = 1.0 - rest;
        out.backoff = 0;
      }
    }
    for (const auto& [symbol, n] : c->next) out.costs.emplace_back(symbol, costOf(seenShare * n / denominator));
    model.emplace(out.key, std::move(out));
  }

  std::vector<LetterContext> result;
  result.reserve(model.size());
  for (auto& [key, c] : model) result.push_back(std::move(c));
  return result;
}

}  // namespace kavor::pack

#pragma once
// Lists handed over from one key to the next in room kept for them: an element that leaves
// a list goes to a spare list with its strings' room, and an element added takes a spare
// one back, so that a list refilled on every key stops allocating once it has seen its
// largest size.
#include <cstddef>
#include <utility>
#include <vector>

namespace kavor {

// Cuts `list` to its first `n` elements; those after them move to `spare`.
template <class T>
void keepOnly(std::vector<T>& list, size_t n, std::vector<T>& spare) {
  while (list.size() > n) {
    spare.push_back(std::move(list.back()));
    list.pop_back();
  }
}

// A new last element of `list`: a spare one when there is one (its content is whatever it
// held before), else a new one.
template <class T>
T& addKept(std::vector<T>& list, std::vector<T>& spare) {
  if (spare.empty()) return list.emplace_back();
  list.push_back(std::move(spare.back()));
  spare.pop_back();
  return list.back();
}

}  // namespace kavor

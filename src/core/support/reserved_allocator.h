#pragma once
// An allocator for containers whose room is reserved ahead, as far as they may ever grow:
// every block is a mapping of addresses of its own that the system backs with memory only
// page by page, as each page is first written. Reserving a table's whole bound this way
// costs one system call and no memory, so that the table then grows by moving its end
// within the reservation: no allocation, no copy, and its elements never move.
//
// The mappings do not count against the system's commitment (MAP_NORESERVE) and are kept
// out of huge pages, so that a reservation holds only the pages written (a huge page would
// make a table's first few bytes cost 2 MB). A container that outgrows its reservation
// grows as any container does, into a larger mapping of the same kind.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace kavor {

template <class T>
class ReservedAllocator {
 public:
  using value_type = T;

  ReservedAllocator() = default;
  template <class U>
  ReservedAllocator(const ReservedAllocator<U>&) noexcept {}  // NOLINT: converts as allocators do

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = mmap(nullptr, bytesOf(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Only a mapping of 2 MB or more can hold a huge page.
    if (bytesOf(n) >= kHugePage) madvise(p, bytesOf(n), MADV_NOHUGEPAGE);
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) noexcept { munmap(p, bytesOf(n)); }

  friend bool operator==(const ReservedAllocator&, const ReservedAllocator&) { return true; }

 private:
  static constexpr size_t kHugePage = size_t{2} << 20;
  static size_t bytesOf(size_t n) { return std::max<size_t>(n * sizeof(T), 1); }
};

// A vector and a string whose room is reserved ahead (see reserveAhead).
template <class T>
using ReservedVector = std::vector<T, ReservedAllocator<T>>;
template <class Char>
using ReservedString = std::basic_string<Char, std::char_traits<Char>, ReservedAllocator<Char>>;

// Reserves room for `bound` elements in a container of reserved room, once: a container
// that has that room already (or more, having outgrown it) is left as it is. When the
// system refuses the addresses (a limit on the process's address space), the container is
// left as it is too, and grows as it needs.
template <class C>
void reserveAhead(C& c, size_t bound) {
  if (c.capacity() >= bound) return;
  try {
    c.reserve(bound);
  } catch (const std::bad_alloc&) {
  }
}

// Hands the memory of a container's room back to the system, keeping the room reserved:
// for room written once that will not be read again before it is written over. The
// container must be empty; the pages read as zero when next touched.
template <class C>
void releasePages(C& c) noexcept {
  // Room of a page or more is a mapping of its own (a string's smallest room lies inside it).
  const size_t bytes = c.capacity() * sizeof(typename C::value_type);
  if (bytes >= 4096) madvise(c.data(), bytes, MADV_DONTNEED);
}

}  // namespace kavor

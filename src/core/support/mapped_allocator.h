#pragma once
// An allocator for large tables made once and for their scratch: a block of 64 kB or more
// is a mapping of its own, handed back to the system when it is freed. Memory from the
// allocator's heap stays with the process when it is freed amid blocks still in use (a
// preparing thread's scratch freed below the table it made stays resident for the life of
// the process); a mapping of its own never does. Smaller blocks come from operator new.
#include <sys/mman.h>

#include <cstddef>
#include <limits>
#include <new>

namespace kavor {

template <class T>
class MappedAllocator {
 public:
  using value_type = T;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT: converts as allocators do

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapped) return static_cast<T*>(::operator new(bytes));
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kMapped) {
      ::operator delete(p);
    } else {
      munmap(p, bytes);
    }
  }

  friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }

 private:
  static constexpr size_t kMapped = size_t{1} << 16;
};

}  // namespace kavor

// The library's single allocator.
//
// Every block the library allocates comes from zvmalloc / zvcalloc /
// zvrealloc / zvfree (also reachable as ZVMemory::alloc, realloc and free),
// and so do the blocks of the dependencies wherever their API takes an
// allocator.  Behind them is jemalloc, called through its own entry points
// (mallocx, rallocx, dallocx) so that the host's malloc is left alone; the
// sanitizer build uses the C library instead so that AddressSanitizer sees
// every block.
//
// Guarantees:
//   - zvmalloc(0) and zvrealloc(p, 0) return a block of at least 1 byte, so
//     zvrealloc(p, 0) never frees;
//   - zvcalloc returns null when count x size overflows 32 bits;
//   - zvfree(nullptr) does nothing;
//   - exhaustion shows as null; on a failed zvrealloc the old block stays valid;
//   - any thread may call them: the allocator keeps its own locks (the
//     socket-event thread, SQL callers and plug-in threads allocate too).
//
// Library classes get their storage here through ZV_MEMORY_OPERATORS, whose
// operator new is noexcept: a failed new yields null and runs no constructor.
//
// Test builds add a fault-injection seam behind these entry points
// (core/internal/ZVMemoryTestSeam.h); it is not part of the installed library.
#ifndef ZV_CORE_ZVMEMORY_H
#define ZV_CORE_ZVMEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
void *zvmalloc(unsigned int n);
void *zvcalloc(unsigned int count, unsigned int size);
void *zvrealloc(void *p, unsigned int n);
void zvfree(void *p);
void zvmalloc_stats(void);
}

namespace zorva {

class ZVMemory {
public:
  static void *alloc(unsigned int n) { return zvmalloc(n); }
  static void *realloc(void *p, unsigned int n) { return zvrealloc(p, n); }
  static void free(void *p) { zvfree(p); }

  // Sizes above 32 bits cannot be asked of the allocator: they fail here
  // instead of being cut short.
  static void *allocSize(size_t n) {
    return n > 0xFFFFFFFFu ? nullptr : zvmalloc(static_cast<unsigned int>(n));
  }
};

}  // namespace zorva

// Class-level storage through the library allocator.  A failed allocation
// answers null (the constructor is not run); placement new stays usable.
#define ZV_MEMORY_OPERATORS                                                   \
  static void *operator new(size_t n) noexcept {                            \
    return ::zorva::ZVMemory::allocSize(n);                                  \
  }                                                                          \
  static void *operator new[](size_t n) noexcept {                          \
    return ::zorva::ZVMemory::allocSize(n);                                  \
  }                                                                          \
  static void *operator new(size_t, void *where) noexcept { return where; } \
  static void operator delete(void *p) noexcept { zvfree(p); }              \
  static void operator delete[](void *p) noexcept { zvfree(p); }            \
  static void operator delete(void *, void *) noexcept {}

#endif  // ZV_CORE_ZVMEMORY_H

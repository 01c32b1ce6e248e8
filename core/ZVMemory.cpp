// Allocator entry points: jemalloc's non-standard API, or the C library in
// the sanitizer build.  Sizes are 32-bit by contract; a zero size is raised
// to one byte everywhere, so no call ever frees through a zero-size resize.
#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <cstdlib>
#include <cstring>

#ifdef ZV_TEST_SEAM
#include <atomic>
#endif

#ifndef ZV_SYSTEM_MALLOC
#include <jemalloc/jemalloc.h>
#endif

namespace {

#ifdef ZV_TEST_SEAM
std::atomic<long> gFailCountdown{-1};
std::atomic<bool> gFailForever{false};
std::atomic<bool> gFailing{false};
std::atomic<unsigned long> gAllocations{0};
std::atomic<long> gLiveBlocks{0};
std::atomic<unsigned long> gInjected{0};
std::atomic<zorva::ZVMemoryTestSeam::Observer> gObserver{nullptr};

// True when this allocation is to fail.
bool injectFailure() {
  if (gFailing.load(std::memory_order_relaxed)) {
    gInjected.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  long n = gFailCountdown.load(std::memory_order_relaxed);
  if (n < 0)
    return false;
  if (gFailCountdown.fetch_sub(1, std::memory_order_relaxed) != 0)
    return false;
  gInjected.fetch_add(1, std::memory_order_relaxed);
  if (gFailForever.load(std::memory_order_relaxed))
    gFailing.store(true, std::memory_order_relaxed);
  return true;
}
void tell(const void *block, bool allocated) {
  if (zorva::ZVMemoryTestSeam::Observer observer = gObserver.load(std::memory_order_acquire))
    observer(block, allocated);
}
void noteAlloc(const void *block, const void *old) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (!old)
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  if (block != old) {
    tell(block, true);
    if (old)
      tell(old, false);
  }
}
void noteFree(const void *block) {
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  tell(block, false);
}
#else
inline bool injectFailure() { return false; }
inline void noteAlloc(const void *, const void *) {}
inline void noteFree(const void *) {}
#endif

inline size_t atLeastOne(unsigned int n) { return n ? n : 1; }

#ifdef ZV_SYSTEM_MALLOC
inline void *rawAlloc(size_t n) { return std::malloc(n); }
inline void *rawRealloc(void *p, size_t n) { return std::realloc(p, n); }
inline void rawFree(void *p) { std::free(p); }
#else
inline void *rawAlloc(size_t n) { return mallocx(n, 0); }

// Blocks up to this size move by a fresh allocation, a copy and a sized
// free, each on jemalloc's fast path; larger ones take the full resize,
// which may grow them in place.
const size_t kSmallMove = 4096;

// The size class jemalloc's default layout gives a request of n bytes:
// 8, then steps of 16 up to 128, then four classes per doubling.  Used
// only to see that a block already has the class a resize would give it;
// a layout that differs makes that test fail more often, never wrongly
// succeed, as the block must also hold n bytes.
inline size_t sizeClass(size_t n) {
  if (n <= 8) return 8;
  if (n <= 128) return (n + 15) & ~size_t(15);
  const size_t step = size_t(1) << (61 - __builtin_clzll(n - 1));  // a quarter of the doubling
  return (n + step - 1) & ~(step - 1);
}

// A block whose size class is the one the new size rounds up to is already
// the block jemalloc would answer, and paths and arrays grown one entry at
// a time land in the block they have on most steps.
inline void *rawRealloc(void *p, size_t n) {
  const size_t usable = sallocx(p, 0);
  if (n <= usable && sizeClass(n) == usable) return p;
  if (usable > kSmallMove || n > kSmallMove) return rallocx(p, n, 0);
  void *q = mallocx(n, 0);
  if (q == nullptr) return nullptr;
  // Through the C library's copy, which moves a short block in a few
  // vector moves; the compiler would expand it inline as a string
  // instruction, whose start-up costs more than the whole copy.
  void *(*volatile copy)(void *, const void *, size_t) = std::memcpy;
  copy(q, p, n < usable ? n : usable);
  sdallocx(p, usable, 0);
  return q;
}
inline void rawFree(void *p) { dallocx(p, 0); }
#endif

}  // namespace

extern "C" {

void *zvmalloc(unsigned int n) {
  if (injectFailure())
    return nullptr;
  void *p = rawAlloc(atLeastOne(n));
  if (p)
    noteAlloc(p, nullptr);
  return p;
}

void *zvcalloc(unsigned int count, unsigned int size) {
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > 0xFFFFFFFFu)
    return nullptr;
  void *p = zvmalloc(static_cast<unsigned int>(total));
  if (p)
    std::memset(p, 0, total ? total : 1);
  return p;
}

void *zvrealloc(void *p, unsigned int n) {
  if (!p)
    return zvmalloc(n);
  if (injectFailure())
    return nullptr;
  void *q = rawRealloc(p, atLeastOne(n));
  if (q)
    noteAlloc(q, p);
  return q;
}

void zvfree(void *p) {
  if (!p)
    return;
  noteFree(p);
  rawFree(p);
}

void zvmalloc_stats(void) {}

}  // extern "C"

#ifdef ZV_TEST_SEAM
namespace zorva {

void ZVMemoryTestSeam::failAfter(long n, bool forever) {
  gFailing.store(false, std::memory_order_relaxed);
  gFailForever.store(forever, std::memory_order_relaxed);
  gFailCountdown.store(n, std::memory_order_relaxed);
}
unsigned long ZVMemoryTestSeam::allocations() { return gAllocations.load(); }
long ZVMemoryTestSeam::liveBlocks() { return gLiveBlocks.load(); }
unsigned long ZVMemoryTestSeam::injectedFailures() { return gInjected.load(); }
void ZVMemoryTestSeam::observe(Observer observer) {
  gObserver.store(observer, std::memory_order_release);
}

}  // namespace zorva
#endif

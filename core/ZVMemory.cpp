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
// A block whose size class is the one the new size rounds up to is already
// the block jemalloc would answer; asking its two size look-ups costs a
// fraction of the full resize, and paths and arrays grown one entry at a
// time land in the block they have on most steps.
inline void *rawRealloc(void *p, size_t n) {
  if (nallocx(n, 0) == sallocx(p, 0)) return p;
  return rallocx(p, n, 0);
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

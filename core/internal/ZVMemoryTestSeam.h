// The allocator's fault-injection seam, compiled into test builds only.
//
// The library's own tests (and nothing a host sees) fail the Nth allocation
// from now, once or for ever, and read counts of allocations, live blocks and
// injected failures.  The definitions exist only where the library was built
// with ZV_TEST_SEAM; this header is not installed.
#ifndef ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H
#define ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H

namespace zorva {

struct ZVMemoryTestSeam {
  // Fail the allocation `n` allocations from now (0 = the next one); with
  // `forever` every allocation from then on fails too.  A negative n disarms.
  static void failAfter(long n, bool forever = false);
  static void disarm() { failAfter(-1); }
  // Successful allocations (malloc, calloc, realloc) since the process started.
  static unsigned long allocations();
  // Blocks handed out and not yet freed.
  static long liveBlocks();
  // Failures injected so far.
  static unsigned long injectedFailures();
  // Hears of every block handed out (allocated true; a block a resize
  // moves is heard as the new block handed out and the old one freed) and
  // every block about to be freed, on the thread that does it; null stops
  // it.  It runs inside the allocator: it must not allocate through it.
  typedef void (*Observer)(const void *block, bool allocated);
  static void observe(Observer observer);
};

}  // namespace zorva

#endif  // ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H

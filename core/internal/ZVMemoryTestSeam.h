// The allocator's fault-injection seam, compiled into test builds only
// (ZV_TEST_SEAM): fail the Nth allocation from now, once or for ever, and
// count allocations and live blocks.  Only the tests include this header;
// the library's own code never calls it.
//
// Counts cover zvmalloc, zvcalloc and zvrealloc (and everything built on
// them); a failure injected there shows to its caller as exhaustion.
#ifndef ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H
#define ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H

#include "core/ZVMemory.h"

#ifdef ZV_TEST_SEAM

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
};

}  // namespace zorva

#endif  // ZV_TEST_SEAM
#endif  // ZV_CORE_INTERNAL_ZVMEMORYTESTSEAM_H

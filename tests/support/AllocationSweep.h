// Out-of-memory sweeps for tests.
//
// sweepAllocations(op) runs `op` once with the k-th allocation failing, for
// k = 0, 1, 2, ..., until a run in which no failure was injected, and checks
// after each run that every block the run allocated was freed.  `op` builds
// what it tests, checks that the result is either the full success or the
// failure the code promises (false, null, unchanged), and destroys it.
// Answers the number of allocations the operation makes when none fails.
#ifndef ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H
#define ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H

#include "core/ZVMemory.h"

#include <gtest/gtest.h>

namespace zv_test {

template <class Op> long sweepAllocations(Op op, long limit = 10000) {
  using zorva::ZVMemoryTestSeam;
  for (long k = 0; k < limit; ++k) {
    long live = ZVMemoryTestSeam::liveBlocks();
    unsigned long injected = ZVMemoryTestSeam::injectedFailures();
    ZVMemoryTestSeam::failAfter(k);
    op();
    ZVMemoryTestSeam::disarm();
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << "leak with allocation " << k << " failing";
    if (ZVMemoryTestSeam::injectedFailures() == injected)
      return k;
  }
  ADD_FAILURE() << "operation still allocating after " << limit << " allocations";
  return limit;
}

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H

// Out-of-memory sweeps for tests.
//
// sweepAllocations(op) runs `op` once with the k-th allocation failing, for
// k = 0, 1, 2, ..., until a run in which no failure was injected (so the
// last run counts the allocations of a clean pass); then it runs `op` again
// with every allocation from the k-th on failing, for the same k.  After
// each run it checks that every block the run allocated was freed.  `op`
// builds what it tests, checks that the result is either the full success
// or the failure the code promises (false, null, unchanged), and destroys
// it.  Answers the number of allocations the operation makes when none
// fails.
#ifndef ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H
#define ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H

#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

namespace zv_test {

// One pass: allocation k failing, once or with every later one; false when
// no failure was injected, i.e. the operation allocates fewer than k + 1 times.
template <class Op> bool runWithFailure(Op &op, long k, bool forever) {
  using zorva::ZVMemoryTestSeam;
  long live = ZVMemoryTestSeam::liveBlocks();
  unsigned long injected = ZVMemoryTestSeam::injectedFailures();
  ZVMemoryTestSeam::failAfter(k, forever);
  op();
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live)
      << "leak with allocation " << k << (forever ? " and all later ones" : "") << " failing";
  return ZVMemoryTestSeam::injectedFailures() != injected;
}

template <class Op> long sweepAllocations(Op op, long limit = 10000) {
  long count = 0;
  while (count < limit && runWithFailure(op, count, false))
    ++count;
  if (count == limit) {
    ADD_FAILURE() << "operation still allocating after " << limit << " allocations";
    return limit;
  }
  for (long k = 0; k < count; ++k) {
    SCOPED_TRACE(::testing::Message() << "allocation " << k << " on failing");
    runWithFailure(op, k, true);
  }
  return count;
}

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_ALLOCATIONSWEEP_H

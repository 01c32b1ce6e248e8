// Out-of-memory sweeps over the platform object's start-up: every
// allocation fails in turn, once and from then on.  Starting answers false
// exactly when something could not be made, leaks nothing once finalised,
// and a second start with memory back makes what is missing.
#include "core/internal/ZVMemoryTestSeam.h"
#include "platform/ZVPlatform.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;
using zv_test::sweepAllocations;

namespace {

TEST(PlatformFaultSweep, StartingTheServicesFailsWholeAndCanBeRetried) {
  ZVTestPlatform platform;
  EXPECT_GT(sweepAllocations([&] {
              const unsigned long before = ZVMemoryTestSeam::injectedFailures();
              const bool started = platform.initialiseGlobals();
              const bool failed = ZVMemoryTestSeam::injectedFailures() != before;
              EXPECT_EQ(started, !failed);
              ZVMemoryTestSeam::disarm();
              EXPECT_TRUE(platform.initialiseGlobals());  // makes only what is missing
              platform.finalise();
            }),
            2);
}

}  // namespace

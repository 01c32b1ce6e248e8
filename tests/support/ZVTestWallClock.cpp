// The stand-in's wall clock for tests; see ZVTestWallClock.h.
#include "tests/support/ZVTestWallClock.h"

#include <windows.h>
#include <zvce/test.h>

namespace zv_test {

namespace {

const int64_t kSeconds1601To1970 = 11644473600LL;
const uint64_t kTicksPerSecond = 10000000;  // FILETIME units [100 ns]

}  // namespace

void setWallClock(int64_t unixSeconds) {
  zvceTestUseVirtualClock(TRUE);
  zvceTestSetCurrentFT(static_cast<ULONGLONG>(unixSeconds + kSeconds1601To1970) * kTicksPerSecond);
}

void releaseWallClock() { zvceTestUseVirtualClock(FALSE); }

}  // namespace zv_test

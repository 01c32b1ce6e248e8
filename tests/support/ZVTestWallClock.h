// The wall clock of the Windows CE stand-in, for tests of code that reads
// the port's calendar time (zv_time): while set, it stands still at the
// second given and moves only when the test moves it.
#ifndef ZV_TESTS_SUPPORT_ZVTESTWALLCLOCK_H
#define ZV_TESTS_SUPPORT_ZVTESTWALLCLOCK_H

#include <cstdint>

namespace zv_test {

// The stand-in's clock stops at `unixSeconds` [s since 1970-01-01 UTC].
void setWallClock(int64_t unixSeconds);
// The stand-in's clock runs with the real time again.
void releaseWallClock();

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_ZVTESTWALLCLOCK_H

// runUntil(done, limit, step): runs `step` (one bounded round of a main
// loop: messages, timers, a short wait for activity) until `done` answers
// true or `limit` of real time has passed; answers whether `done` held.
// `done` is checked before the first round and after each one, so a
// condition that already holds costs no round.
#ifndef ZV_TESTS_SUPPORT_RUNUNTIL_H
#define ZV_TESTS_SUPPORT_RUNUNTIL_H

#include <chrono>

namespace zv_test {

template <class Done, class Step>
bool runUntil(Done &&done, std::chrono::milliseconds limit, Step &&step) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    step();
  }
}

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_RUNUNTIL_H

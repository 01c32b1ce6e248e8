// The Windows CE callback queue: the base queue plus the wake-up of the
// main thread.
//
// The first request of a batch posts message 0x801 to the main window with
// `wake` and the queue; the window procedure calls `wake` on the main
// thread, which arms the queue's timer for the next pass, and the timer
// runs the dispatch.  So a batch costs one posted message and one timer
// pass however many threads request callbacks meanwhile.
//
// Invariants (all under the base queue's lock):
//   - posted is true while a wake-up message is on its way or the timer is
//     armed; then no further message is posted;
//   - waiting is true while requests have been queued since the last
//     dispatch began, so a wake-up that was lost (a failed post, or a main
//     window destroyed with its messages) is posted again by rewake, which
//     the platform calls each time it reprograms its timer.
// A request made while there is no main window is discarded: the callback
// is not queued and stays idle.
//
// Protocol: made by the platform's initialise (create), deleted with the
// platform object.  enqueue runs on any thread; wake, timerFired, rewake and
// mainWindowChanged on the main thread.
#ifndef ZV_WINCE_WINCECALLBACKQUEUE_H
#define ZV_WINCE_WINCECALLBACKQUEUE_H

#include "platform/ZVCallback.h"
#include "platform/ZVTimer.h"

namespace zorva {

class WinCECallbackQueue : public ZVCallbackQueue, public ZVTimerListener {
public:
  // The window message that carries a wake-up.
  static const unsigned int kWakeMessage = 0x801;

  // Null when memory runs out.
  static WinCECallbackQueue *create();
  // Disables the timer, then the base queue lets go of its callbacks.
  ~WinCECallbackQueue() override;

  void enqueue(ZVCallback &callback) override;
  // Message 0x801's function: arms the queue's timer for the next pass.
  static void wake(void *queue);
  void timerFired(ZVTimer &timer, uint32_t now) override;

  // Posts a wake-up again when requests wait and none is on its way.
  void rewake();
  // The main window changed: the old one took its messages along.
  void mainWindowChanged();

  bool isPosted() const { return m_posted; }

private:
  WinCECallbackQueue() : m_timer(*this), m_posted(false), m_waiting(false) {}
  // Under the lock: posts the wake-up to the main window; false (posted
  // left clear) when there is none or the post fails.
  bool post();

  ZVTimer m_timer;
  bool m_posted;
  bool m_waiting;
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCECALLBACKQUEUE_H

// A platform object for tests.
//
// It supplies what a real platform layer would, in a form a test can drive:
//   - a clock the test moves (advance / setTime), in 10 ms ticks, starting
//     kStartTime, just below the 32-bit wrap, so every suite that lets time
//     pass crosses it; the millisecond clock moves with it;
//   - files and directories through the C library;
//   - file: URLs of local paths in the POSIX form;
//   - every printed message captured per log level;
//   - a callback queue that wakes the main thread as the Windows CE one
//     does: the first request of a batch posts a message, the message arms
//     the queue's timer for the next tick, the timer runs the dispatch;
//   - a message queue any thread may post to (post), delivered by pump();
//   - pump(): a bounded run of the main loop that delivers posted messages,
//     lets the pollers run and runs due timers with the views updated,
//     without moving the clock; runFor(n) lets n ticks pass, pumping at each;
//     runUntil(done, limit) pumps until `done` holds or real time runs out;
//   - a wall clock (getTime64) in milliseconds since 1970, starting at
//     kStartWallClock and moving with the tick clock; setWallClock sets it;
//   - POSIX sockets (tests/support/ZVPosixSocket.h): the platform sockets
//     and the socket collection, whose events each pump round delivers and
//     whose socket clients it polls.
//
// Construct one per test (on the stack or as a fixture member): it becomes
// ZVPlatform::instance() and starts and ends with a fresh configuration
// store.  initialise() creates the callback queue.  No other platform
// object may live at the same time.
//
// Views: createPlatformView makes off-screen views (ZVTestPlatformView)
// with heap pixmaps of the size asked for; pump() flushes every live view
// after each round, as a platform layer flushes after each event.  The
// event loop (runMessageLoop) returns at once, as in embedded mode, unless
// loopTicks is set: then it runs that many ticks (each one tick of the
// clock and a pump) and answers false, as an owner-mode loop that ended.
//
// Extending it: later parts of the library add their operations here
// (pixmaps, views, sockets); a test that needs a variation derives from it
// and overrides the operation (see makeDirectory in the platform tests).
#ifndef ZV_TESTS_SUPPORT_ZVTESTPLATFORM_H
#define ZV_TESTS_SUPPORT_ZVTESTPLATFORM_H

#include "platform/ZVCallback.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVTimer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zorva {

class ZVTestPlatformView;

class ZVTestPlatform : public ZVPlatform {
public:
  // Sixteen ticks before the clock wraps.
  static constexpr uint32_t kStartTime = 0xFFFFFFF0u;
  // 2027-01-01 00:00:00 UTC [ms since 1970].
  static constexpr uint64_t kStartWallClock = 1798761600000ull;

  ZVTestPlatform();
  ~ZVTestPlatform() override;

  using ZVPlatform::print;

  // --- The clock ----------------------------------------------------------
  void advance(uint32_t ticks);
  void setTime(uint32_t tick);
  void setWallClock(uint64_t milliseconds) { m_wallClock = milliseconds; }

  // --- The main loop ------------------------------------------------------
  // Any thread: queues `message` for the main thread (the stand-in for a
  // posted window message).
  void post(std::function<void()> message);
  // Any thread: messages posted and not yet delivered.
  size_t pendingMessages();
  // Main thread: rounds of delivering posted messages, polling and running
  // due timers (each pass followed by the view updates) until a round finds
  // nothing to do or `maxRounds` have run.  Answers the rounds that did work.
  unsigned pump(unsigned maxRounds = 100);
  // pump(), then `ticks` times: one tick passes, pump().
  void runFor(uint32_t ticks);
  // Main thread: pumps, waiting up to a millisecond for socket activity
  // between rounds, until `done` answers true (true) or `limit` of real
  // time has passed (false).  The test clock does not move.
  bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);
  // Main thread, for tests: called at the start of every pump round (where a
  // platform lets its socket clients poll).
  std::function<void()> poller;

  // --- Captured output ----------------------------------------------------
  // Everything printed at the level since construction or clearOutput.
  const std::string &output(LogType level) const;
  // Every message, in order, as printed.
  const std::vector<std::string> &messages() const { return m_messages; }
  void clearOutput();

  // --- Platform operations ------------------------------------------------
  void print(LogType level, const char *format, va_list args) override;
  uint32_t getTime() override { return m_ticks; }
  uint64_t getTimeMs() override { return m_milliseconds; }
  uint64_t getTime64() override { return m_wallClock; }
  // Heap pixmaps (ZVHeapPixMap); bits per pixel 0 means 32.  With
  // failNextPixMap set, the next creation answers null and clears it.
  ZVPixMap *createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) override;
  bool failNextPixMap = false;
  bool readFile(const ZVSubString &path,
                ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) override;
  // Replaces the file whole (written beside it as "<path>.new", created
  // owner-only, then renamed over it).  With failNextWrite set, the next
  // write answers false, touching nothing, and clears it.
  bool writeFile(const ZVSubString &path, const void *data, uint32_t size) override;
  bool failNextWrite = false;
  bool getFileSize(const ZVSubString &path, uint64_t &size) override;
  void scanDirectories(const ZVSubString &directories,
                       ZVDirectoryScanListener &listener) override;
  bool deleteFile(const ZVSubString &path) override;
  bool makeDirectory(const ZVSubString &path) override;
  // The file: URL of a local path, POSIX style ("file:///dir/name").
  ZVString pathToUrlString(const char *path) override;
  // Names the platform "Test" and creates the callback queue (once).
  bool initialise() override;
  // An off-screen view with a 32-bit heap pixmap of the size; null when
  // the pixmap cannot be made.  With failNextView set, the next creation
  // answers null and clears it.
  ZVPlatformView *createPlatformView(uint32_t width, uint32_t height) override;
  bool failNextView = false;
  // With failNextShow set, the next view made answers false from show.
  bool failNextShow = false;
  // See the top of this file.
  bool runMessageLoop() override;
  uint32_t loopTicks = 0;
  // With failInitialise set, initialise answers false.
  bool failInitialise = false;

  // --- Views ----------------------------------------------------------------
  // The live views, in creation order.
  const std::vector<ZVTestPlatformView *> &views() const { return m_views; }
  // Flushes every live view once; true when one still owes frames.
  bool flushViews();
  // Kept by the views themselves.
  void viewCreated(ZVTestPlatformView *view);
  void viewDestroyed(ZVTestPlatformView *view);

  const ZVString &getPlatformName() const { return m_platformName; }

private:
  class CallbackQueue;

  uint32_t m_ticks;
  uint64_t m_milliseconds;
  uint64_t m_wallClock;  // [ms since 1970]
  CallbackQueue *m_callbackQueue;
  std::mutex m_messageLock;
  std::deque<std::function<void()>> m_posted;
  std::string m_output[3];  // by level; 0 collects any other level
  std::vector<std::string> m_messages;
  std::vector<ZVTestPlatformView *> m_views;
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVTESTPLATFORM_H

// The Windows CE callback queue's wake-up; see WinCECallbackQueue.h.
#include "wince/WinCECallbackQueue.h"

#include <windows.h>

#include "wince/WinCEPlatform.h"

namespace zorva {

namespace {

HWND mainWindow() {
  WinCEPlatform *platform = WinCEPlatform::instance();
  return platform ? platform->getMainWindow() : nullptr;
}

}  // namespace

WinCECallbackQueue *WinCECallbackQueue::create() { return new WinCECallbackQueue(); }

WinCECallbackQueue::~WinCECallbackQueue() { m_timer.disable(); }

bool WinCECallbackQueue::post() {
  HWND window = mainWindow();
  if (!window)
    return false;
  m_posted = PostMessageW(window, kWakeMessage, reinterpret_cast<WPARAM>(&WinCECallbackQueue::wake),
                          reinterpret_cast<LPARAM>(this)) != FALSE;
  return m_posted;
}

void WinCECallbackQueue::enqueue(ZVCallback &callback) {
  if (!mainWindow())
    return;  // no window to wake: the request is lost
  lock();
  ZVCallbackQueue::enqueue(callback);
  m_waiting = true;
  if (!m_posted)
    post();
  unlock();
}

void WinCECallbackQueue::wake(void *queue) {
  static_cast<WinCECallbackQueue *>(queue)->m_timer.triggerIn(1);
}

void WinCECallbackQueue::timerFired(ZVTimer &, uint32_t) {
  lock();
  m_posted = false;
  m_waiting = false;
  unlock();
  dispatch();
}

void WinCECallbackQueue::rewake() {
  lock();
  if (m_waiting && !m_posted)
    post();
  unlock();
}

void WinCECallbackQueue::mainWindowChanged() {
  lock();
  m_posted = false;
  unlock();
}

}  // namespace zorva

// The callback queue's lists and dispatch.  See ZVCallback.h for the rules.
#include "platform/ZVCallback.h"

#include "platform/ZVPlatform.h"
#include "platform/internal/ZVRecursiveMutex.h"

#include <atomic>
#include <initializer_list>

namespace zorva {

namespace {

// Read by any thread that requests or destroys a callback.
std::atomic<ZVCallbackQueue *> gQueue{nullptr};

}  // namespace

// --- ZVCallback ------------------------------------------------------------

ZVCallback::~ZVCallback() {
  if (ZVCallbackQueue *queue = gQueue.load(std::memory_order_acquire))
    queue->remove(*this);
}

void ZVCallback::requestCallback() {
  if (ZVCallbackQueue *queue = gQueue.load(std::memory_order_acquire))
    queue->enqueue(*this);
}

// --- ZVCallbackQueue -------------------------------------------------------

ZVCallbackQueue::ZVCallbackQueue() : m_listA(nullptr), m_listB(nullptr), m_fill(&m_listA) {
  zv_initRecursiveMutex(m_lock);
  gQueue.store(this, std::memory_order_release);
}

ZVCallbackQueue::~ZVCallbackQueue() {
  // Forgotten callbacks become idle, so that a later queue accepts them.
  for (ZVCallback *list : {m_listA, m_listB}) {
    while (ZVCallback *callback = list) {
      list = callback->m_next;
      callback->m_next = nullptr;
      callback->m_pending = false;
    }
  }
  ZVCallbackQueue *self = this;
  gQueue.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  pthread_mutex_destroy(&m_lock);
}

ZVCallbackQueue *ZVCallbackQueue::instance() { return gQueue.load(std::memory_order_acquire); }

void ZVCallbackQueue::enqueue(ZVCallback &callback) {
  lock();
  if (!callback.m_pending) {
    callback.m_pending = true;
    callback.m_next = *m_fill;
    *m_fill = &callback;
  }
  unlock();
}

bool ZVCallbackQueue::unlink(ZVCallback *&head, ZVCallback &callback) {
  for (ZVCallback **link = &head; *link; link = &(*link)->m_next) {
    if (*link == &callback) {
      *link = callback.m_next;
      callback.m_next = nullptr;
      return true;
    }
  }
  return false;
}

void ZVCallbackQueue::remove(ZVCallback &callback) {
  lock();
  if (callback.m_pending) {
    const bool found = unlink(m_listA, callback) || (m_fill == &m_listB && unlink(m_listB, callback));
    // Out of every list, the callback may be requested again.
    if (found)
      callback.m_pending = false;
  }
  unlock();
}

void ZVCallbackQueue::dispatch() {
  lock();
  // A dispatch nested inside a listener (a modal loop) runs the rest of the
  // outer batch and hands it the requests made so far; the outer dispatch
  // keeps filling B until it ends.
  ZVCallback **const outerFill = m_fill;
  m_fill = &m_listB;
  while (ZVCallback *callback = m_listA) {
    m_listA = callback->m_next;
    callback->m_next = nullptr;
    callback->m_pending = false;
    callback->m_listener->callback(*callback);
  }
  m_listA = m_listB;
  m_listB = nullptr;
  m_fill = outerFill;
  unlock();
  ZVPlatform::updateAllAppViews();
}

}  // namespace zorva

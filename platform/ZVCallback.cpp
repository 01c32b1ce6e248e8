// The callback queue's lists and dispatch.  See ZVCallback.h for the rules.
#include "platform/ZVCallback.h"

#include "platform/ZVPlatform.h"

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

ZVCallbackQueue::ZVCallbackQueue() : mListA(nullptr), mListB(nullptr), mFill(&mListA) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mLock, &attributes);
  pthread_mutexattr_destroy(&attributes);
  gQueue.store(this, std::memory_order_release);
}

ZVCallbackQueue::~ZVCallbackQueue() {
  // Forgotten callbacks become idle, so that a later queue accepts them.
  for (ZVCallback *list : {mListA, mListB}) {
    while (ZVCallback *callback = list) {
      list = callback->mNext;
      callback->mNext = nullptr;
      callback->mPending = false;
    }
  }
  ZVCallbackQueue *self = this;
  gQueue.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  pthread_mutex_destroy(&mLock);
}

ZVCallbackQueue *ZVCallbackQueue::instance() { return gQueue.load(std::memory_order_acquire); }

void ZVCallbackQueue::enqueue(ZVCallback &callback) {
  lock();
  if (!callback.mPending) {
    callback.mPending = true;
    callback.mNext = *mFill;
    *mFill = &callback;
  }
  unlock();
}

bool ZVCallbackQueue::unlink(ZVCallback *&head, ZVCallback &callback) {
  for (ZVCallback **link = &head; *link; link = &(*link)->mNext) {
    if (*link == &callback) {
      *link = callback.mNext;
      callback.mNext = nullptr;
      return true;
    }
  }
  return false;
}

void ZVCallbackQueue::remove(ZVCallback &callback) {
  lock();
  if (callback.mPending) {
    const bool found = unlink(mListA, callback) || (mFill == &mListB && unlink(mListB, callback));
    // Out of every list, the callback may be requested again.
    if (found)
      callback.mPending = false;
  }
  unlock();
}

void ZVCallbackQueue::dispatch() {
  lock();
  // A dispatch nested inside a listener (a modal loop) runs the rest of the
  // outer batch and hands it the requests made so far; the outer dispatch
  // keeps filling B until it ends.
  ZVCallback **const outerFill = mFill;
  mFill = &mListB;
  while (ZVCallback *callback = mListA) {
    mListA = callback->mNext;
    callback->mNext = nullptr;
    callback->mPending = false;
    callback->mListener->callback(*callback);
  }
  mListA = mListB;
  mListB = nullptr;
  mFill = outerFill;
  unlock();
  ZVPlatform::updateAllAppViews();
}

}  // namespace zorva

// The callback queue: the one general way for any thread (and for code that
// must not re-enter itself) to have work done on the main thread.
//
// A ZVCallback asks that its ZVCallbackListener be called once on the main
// thread.  One process-wide ZVCallbackQueue holds the pending callbacks in
// two lists, each pushed at its head: A, which the next dispatch runs, and B,
// which takes the requests made while a dispatch runs.  A platform layer
// derives from the queue to wake its main thread on enqueue; the main thread
// then calls dispatch.
//
// Invariants:
//   - a callback is in at most one list, exactly while it is pending, so
//     however often it is requested before a dispatch it runs once;
//   - a batch runs newest request first; requests made during a dispatch,
//     by the listeners too, wait for the next dispatch;
//   - a destroyed callback is never run: its destructor takes it out.
//
// Locking: enqueue and remove may run on any thread and hold the queue's
// lock; dispatch runs on the main thread and holds the lock while it calls
// the listeners.  The lock is recursive, so a listener may request or destroy
// callbacks; another thread that requests one meanwhile waits until the batch
// has run.  A listener must therefore never wait for another thread that
// might be requesting a callback.
//
// Protocol: the platform's initialise creates the queue (which registers
// itself) and the platform object's destruction deletes it; callbacks are
// requested and destroyed only in between.  Without a queue a request is
// ignored.
#ifndef ZV_PLATFORM_ZVCALLBACK_H
#define ZV_PLATFORM_ZVCALLBACK_H

#include "core/ZVMemory.h"

#include <pthread.h>

namespace zorva {

class ZVCallback;

class ZVCallbackListener {
public:
  virtual ~ZVCallbackListener() {}
  virtual void callback(const ZVCallback &callback) = 0;
};

class ZVCallback {
public:
  ZV_MEMORY_OPERATORS

  explicit ZVCallback(ZVCallbackListener &listener)
      : m_listener(&listener), m_next(nullptr), m_pending(false) {}
  ~ZVCallback();
  ZVCallback(const ZVCallback &) = delete;
  ZVCallback &operator=(const ZVCallback &) = delete;

  // Any thread.  Queues the callback unless it is already pending.
  void requestCallback();

  ZVCallbackListener &getListener() const { return *m_listener; }

private:
  friend class ZVCallbackQueue;

  ZVCallbackListener *m_listener;
  ZVCallback *m_next;  // link in the queue's list, guarded by its lock
  bool m_pending;      // guarded by the queue's lock
};

class ZVCallbackQueue {
public:
  ZV_MEMORY_OPERATORS

  // Registers the queue as the process-wide one.
  ZVCallbackQueue();
  // Unregisters it; callbacks still queued are forgotten (and idle again).
  virtual ~ZVCallbackQueue();
  ZVCallbackQueue(const ZVCallbackQueue &) = delete;
  ZVCallbackQueue &operator=(const ZVCallbackQueue &) = delete;

  // Any thread.  A callback that is not pending becomes pending and is pushed
  // at the head of the list being filled.  A platform's queue adds its
  // wake-up of the main thread.
  virtual void enqueue(ZVCallback &callback);
  // Any thread.  Unlinks a pending callback from A, or from B while a
  // dispatch runs; nothing for one that is not queued.
  void remove(ZVCallback &callback);
  // Main thread.  Runs every callback of A, newest first, with the lock held,
  // then updates every application view.
  void dispatch();

  static ZVCallbackQueue *instance();

protected:
  // The queue's lock, recursive for the thread that holds it.  A platform's
  // queue guards its own wake-up state with it.
  void lock() { pthread_mutex_lock(&m_lock); }
  void unlock() { pthread_mutex_unlock(&m_lock); }

private:
  static bool unlink(ZVCallback *&head, ZVCallback &callback);

  pthread_mutex_t m_lock;
  ZVCallback *m_listA;  // what the next dispatch runs
  ZVCallback *m_listB;  // what is requested while a dispatch runs
  ZVCallback **m_fill;  // &m_listA, or &m_listB during a dispatch
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVCALLBACK_H

// Kernel objects: events, threads, waits and critical sections.
//
// Every waitable object's state is guarded by one process-wide lock, and
// one condition variable wakes every waiter whenever any object becomes
// signalled; a woken waiter re-examines its own handles.  That is plenty
// for the few threads the port runs, and keeps WaitForMultipleObjects
// exact: the lowest signalled index wins and only that object is consumed.
#include "zvce_internal.h"

#include "zvce/test.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

namespace zvce {

namespace {

struct Waitable : Object {
  bool manualReset;
  bool signalled;
  unsigned pulses;       // pulses so far; a waiter that saw a pulse go by is released
  unsigned pulseTokens;  // auto-reset pulses not yet taken by a waiter
};

struct Thread : Waitable {
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

pthread_mutex_t gWaitLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gWaitCond;
pthread_once_t gCondOnce = PTHREAD_ONCE_INIT;

void initCond() {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(&gWaitCond, &a);
  pthread_condattr_destroy(&a);
}

void destroyPlain(Object *o) { free(o); }

unsigned gNextThreadId = 1;  // under gWaitLock
unsigned gRunningThreads = 0;  // started and not yet returned from their routine (atomic)
__thread unsigned tThreadNumber = 0;

unsigned threadNumber() {
  if (tThreadNumber == 0) {
    pthread_mutex_lock(&gWaitLock);
    tThreadNumber = gNextThreadId++;
    pthread_mutex_unlock(&gWaitLock);
  }
  return tThreadNumber;
}

void *threadMain(void *arg) {
  Thread *t = static_cast<Thread *>(arg);
  t->start(t->parameter);
  __atomic_sub_fetch(&gRunningThreads, 1u, __ATOMIC_RELEASE);
  pthread_mutex_lock(&gWaitLock);
  t->signalled = true;
  pthread_cond_broadcast(&gWaitCond);
  pthread_mutex_unlock(&gWaitLock);
  release(t);  // the thread's own reference
  return nullptr;
}

// The handles as waitable objects (events or threads), references taken in
// `held`, all under one hold of the handle table; false when one is not live.
bool lookupWaitables(DWORD count, const HANDLE *handles, Object **held, Waitable **objects) {
  Kind kinds[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i)
    kinds[i] = (reinterpret_cast<uintptr_t>(handles[i]) & 0xF) == KIND_THREAD ? KIND_THREAD
                                                                              : KIND_EVENT;
  if (!lookupAll(handles, kinds, count, held))
    return false;
  for (DWORD i = 0; i < count; ++i)
    objects[i] = static_cast<Waitable *>(held[i]);
  return true;
}

// Under gWaitLock: whether w satisfies a wait that saw `pulsesAtStart`,
// consuming what an auto-reset object gives.
bool takeSignal(Waitable *w, unsigned pulsesAtStart) {
  if (w->signalled) {
    if (!w->manualReset && w->kind == KIND_EVENT)
      w->signalled = false;
    return true;
  }
  if (w->pulses != pulsesAtStart) {
    if (w->manualReset)
      return true;
    if (w->pulseTokens > 0) {
      --w->pulseTokens;
      return true;
    }
  }
  return false;
}

timespec deadlineAfter(DWORD ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    ++t.tv_sec;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

DWORD waitFor(DWORD count, const HANDLE *handles, DWORD ms) {
  pthread_once(&gCondOnce, initCond);
  Waitable *objects[MAXIMUM_WAIT_OBJECTS];
  unsigned pulses[MAXIMUM_WAIT_OBJECTS];
  Object *held[MAXIMUM_WAIT_OBJECTS];
  if (!lookupWaitables(count, handles, held, objects))
    return WAIT_FAILED;
  const timespec deadline = deadlineAfter(ms == INFINITE ? 0 : ms);
  DWORD result = WAIT_TIMEOUT;
  pthread_mutex_lock(&gWaitLock);
  for (DWORD i = 0; i < count; ++i)
    pulses[i] = objects[i]->pulses;
  for (;;) {
    for (DWORD i = 0; i < count && result == WAIT_TIMEOUT; ++i)
      if (takeSignal(objects[i], pulses[i]))
        result = WAIT_OBJECT_0 + i;
    if (result != WAIT_TIMEOUT)
      break;
    if (ms == INFINITE) {
      pthread_cond_wait(&gWaitCond, &gWaitLock);
    } else if (ms == 0 ||
               pthread_cond_timedwait(&gWaitCond, &gWaitLock, &deadline) == ETIMEDOUT) {
      for (DWORD i = 0; i < count && result == WAIT_TIMEOUT; ++i)
        if (takeSignal(objects[i], pulses[i]))
          result = WAIT_OBJECT_0 + i;
      break;
    }
  }
  pthread_mutex_unlock(&gWaitLock);
  releaseAll(held, count);
  return result;
}

// The critical section's storage inside CRITICAL_SECTION.
struct Section {
  pthread_mutex_t mutex;
  unsigned owner;  // thread number of the owner, 0 when free (atomic)
  unsigned depth;  // entries of the owner
};
static_assert(sizeof(Section) <= sizeof(CRITICAL_SECTION), "critical section storage");

Section *section(LPCRITICAL_SECTION cs) { return reinterpret_cast<Section *>(cs->opaque); }

// Pauses a thread spins for a section before it sleeps.  A section is
// mostly held for a moment, and sleeping costs two thread switches plus a
// wake-up the leaving thread pays (the socket-event thread meets the main
// thread's delivery this way for every event).  The spin reads before it
// tries, so a spinner does not take the holder's cache line away, and it
// catches the short gaps between one delivery and the next.
const int kSpins = 4000;

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace

}  // namespace zvce

using namespace zvce;

ZVCE_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                             LPCWSTR name) {
  if (name) {  // named events are not offered
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (shouldFail(FAIL_CREATEEVENTW)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Waitable *e = create<Waitable>(KIND_EVENT, destroyPlain);
  if (!e) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  e->manualReset = manualReset != FALSE;
  e->signalled = initialState != FALSE;
  return addHandle(e);
}

ZVCE_API BOOL EventModify(HANDLE event, DWORD function) {
  if (function != EVENT_SET && function != EVENT_RESET && function != EVENT_PULSE) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Waitable *e = static_cast<Waitable *>(lookup(event, KIND_EVENT));
  if (!e)
    return FALSE;
  pthread_once(&gCondOnce, initCond);
  pthread_mutex_lock(&gWaitLock);
  // Only a change to signalled or a pulse can satisfy a waiter: setting an
  // event already set, or a reset, wakes nobody.
  bool wake = true;
  if (function == EVENT_SET) {
    wake = !e->signalled;
    e->signalled = true;
  } else if (function == EVENT_RESET) {
    wake = false;
    e->signalled = false;
  } else {
    e->signalled = false;
    ++e->pulses;
    e->pulseTokens = e->manualReset ? 0 : 1;
  }
  if (wake)
    pthread_cond_broadcast(&gWaitCond);
  pthread_mutex_unlock(&gWaitLock);
  release(e);
  return TRUE;
}

ZVCE_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  return waitFor(1, &object, milliseconds);
}

ZVCE_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll,
                                      DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !objects || waitAll) {
    setLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return waitFor(count, objects, milliseconds);
}

ZVCE_API BOOL CloseHandle(HANDLE object) {
  const uintptr_t kind = reinterpret_cast<uintptr_t>(object) & 0xF;
  if (kind == KIND_EVENT || kind == KIND_THREAD || kind == KIND_FILE)
    return removeHandle(object, static_cast<Kind>(kind)) ? TRUE : FALSE;
  setLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

ZVCE_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start,
                             LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start || flags != 0) {  // suspended creation is not offered
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (shouldFail(FAIL_CREATETHREAD)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Thread *t = create<Thread>(KIND_THREAD, destroyPlain);
  if (!t) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  t->manualReset = true;
  t->start = start;
  t->parameter = parameter;
  pthread_once(&gCondOnce, initCond);
  void *handle = addHandle(t);
  if (!handle)
    return nullptr;
  // The thread holds its own reference until it has signalled its end.
  Object *own = lookup(handle, KIND_THREAD);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  __atomic_add_fetch(&gRunningThreads, 1u, __ATOMIC_RELAXED);
  const int rc = pthread_create(&id, &attr, threadMain, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    __atomic_sub_fetch(&gRunningThreads, 1u, __ATOMIC_RELAXED);
    release(own);
    removeHandle(handle, KIND_THREAD);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId)
    *threadId = static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle) >> 4);
  return handle;
}

ZVCE_API void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  Section *s = section(cs);
  pthread_mutex_init(&s->mutex, nullptr);  // entries of the owner are counted here
  s->owner = 0;
  s->depth = 0;
}

ZVCE_API void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutex_destroy(&section(cs)->mutex);
}

ZVCE_API void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  Section *s = section(cs);
  const unsigned me = threadNumber();
  // Only this thread stores its own number in `owner`, so a relaxed read
  // tells whether it already holds the section.
  if (__atomic_load_n(&s->owner, __ATOMIC_RELAXED) == me) {
    ++s->depth;
    return;
  }
  bool taken = false;
  for (int i = 0; i < kSpins && !taken; ++i) {
    if (__atomic_load_n(&s->owner, __ATOMIC_RELAXED) == 0)
      taken = pthread_mutex_trylock(&s->mutex) == 0;
    if (!taken)
      spinPause();
  }
  if (!taken)
    pthread_mutex_lock(&s->mutex);
  __atomic_store_n(&s->owner, me, __ATOMIC_RELAXED);
  s->depth = 1;
}

ZVCE_API void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  Section *s = section(cs);
  // Any thread may read the owner field: for a thread that does not own the
  // section it cannot hold that thread's number, which is all the check
  // needs.  The depth belongs to the owner.
  if (__atomic_load_n(&s->owner, __ATOMIC_RELAXED) != threadNumber()) {
#ifdef ZVCE_DEBUG_CHECKS
    fprintf(stderr, "zvce: LeaveCriticalSection by a thread that does not own it\n");
    abort();
#else
    return;
#endif
  }
  if (--s->depth > 0)
    return;
  __atomic_store_n(&s->owner, 0u, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&s->mutex);
}

ZVCE_API unsigned zvceTestRunningThreads(void) {
  return __atomic_load_n(&gRunningThreads, __ATOMIC_ACQUIRE);
}

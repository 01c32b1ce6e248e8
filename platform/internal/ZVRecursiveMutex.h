// The one way the platform frame makes its locks: a mutex of the host's
// thread library that the thread holding it may take again (it is released
// as often as it was taken).
#ifndef ZV_PLATFORM_INTERNAL_ZVRECURSIVEMUTEX_H
#define ZV_PLATFORM_INTERNAL_ZVRECURSIVEMUTEX_H

#include <pthread.h>

namespace zorva {

inline void zv_initRecursiveMutex(pthread_mutex_t &mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

}  // namespace zorva

#endif  // ZV_PLATFORM_INTERNAL_ZVRECURSIVEMUTEX_H

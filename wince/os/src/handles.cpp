// The handle table, the last error, failure injection and the counts the
// tests read.  See zvce_internal.h for the handle layout.
#include "zvce_internal.h"

#include "zvce/test.h"

#include <errno.h>

namespace zvce {

namespace {

const unsigned kSlots = 16384;

struct Slot {
  Object *obj;    // null when free
  uint32_t generation;  // bumped on every reuse, so stale handles miss
  uint32_t nextFree;    // slot index + 1 of the next free one, 0 at the end
};

pthread_mutex_t gTableLock = PTHREAD_MUTEX_INITIALIZER;
Slot gSlots[kSlots];
uint32_t gFreeHead = 0;  // index + 1; 0: take the next untouched slot
uint32_t gUsed = 0;      // slots touched so far
unsigned gLive[16];       // live handles by kind

__thread DWORD tLastError = 0;

pthread_mutex_t gFailLock = PTHREAD_MUTEX_INITIALIZER;
unsigned gFailCounts[FAIL_COUNT];
const char *const kFailNames[FAIL_COUNT] = {
    "GetDC",       "CreateCompatibleDC", "CreateDIBSection", "CreateFileW",
    "CreateEventW", "CreateThread",      "FindFirstFileW",   "CoInternetParseUrl",
    "RegisterClassW", "CreateWindowExW",  "SetTimer",         "PostMessageW",
    "CoInitializeEx", "WSAStartup",
    "socket",       "getaddrinfo",       "connect",          "WSACreateEvent",
    "WSAEventSelect",
    "LoadLibraryW", "GetFileVersionInfoSizeW",
    "CoCreateInstance", "QueryInterface(IMediaControl)", "QueryInterface(IVideoWindow)",
    "QueryInterface(IMediaEventEx)", "QueryInterface(IMediaSeeking)",
    "QueryInterface(IBasicVideo)", "RenderFile", "put_Owner", "put_WindowStyle",
    "SetNotifyWindow", "SetTimeFormat",
};

uintptr_t encode(uint32_t slot, uint32_t generation, Kind kind) {
  return (static_cast<uintptr_t>(generation) << 32) | (static_cast<uintptr_t>(slot + 1) << 4) |
         kind;
}

// The slot of a handle of that kind that is live now, or -1.
long decode(const void *handle, Kind kind) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if ((v & 0xF) != kind)
    return -1;
  const uintptr_t slot1 = (v >> 4) & 0xFFFFFFF;
  if (slot1 == 0 || slot1 > gUsed)
    return -1;
  const Slot &s = gSlots[slot1 - 1];
  if (!s.obj || s.generation != static_cast<uint32_t>(v >> 32) || s.obj->kind != kind)
    return -1;
  return static_cast<long>(slot1 - 1);
}

}  // namespace

void *addHandle(Object *obj) {
  pthread_mutex_lock(&gTableLock);
  uint32_t slot;
  if (gFreeHead != 0) {
    slot = gFreeHead - 1;
    gFreeHead = gSlots[slot].nextFree;
  } else if (gUsed < kSlots) {
    slot = gUsed++;
  } else {
    pthread_mutex_unlock(&gTableLock);
    obj->destroy(obj);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Slot &s = gSlots[slot];
  s.obj = obj;
  if (++s.generation == 0)
    s.generation = 1;
  obj->refs = 1;
  ++gLive[obj->kind];
  const uintptr_t h = encode(slot, s.generation, obj->kind);
  pthread_mutex_unlock(&gTableLock);
  return reinterpret_cast<void *>(h);
}

Object *lookup(const void *handle, Kind kind) {
  pthread_mutex_lock(&gTableLock);
  const long slot = decode(handle, kind);
  Object *obj = nullptr;
  if (slot >= 0) {
    obj = gSlots[slot].obj;
    ++obj->refs;
  }
  pthread_mutex_unlock(&gTableLock);
  if (!obj)
    setLastError(ERROR_INVALID_HANDLE);
  return obj;
}

bool lookupAll(const void *const *handles, const Kind *kinds, unsigned count, Object **found) {
  pthread_mutex_lock(&gTableLock);
  unsigned n = 0;
  for (long slot; n < count && (slot = decode(handles[n], kinds[n])) >= 0; ++n) {
    found[n] = gSlots[slot].obj;
    ++found[n]->refs;
  }
  pthread_mutex_unlock(&gTableLock);
  if (n == count)
    return true;
  releaseAll(found, n);
  setLastError(ERROR_INVALID_HANDLE);
  return false;
}

void release(Object *obj) { releaseAll(&obj, 1); }

void releaseAll(Object *const *objects, unsigned count) {
  Object *last[64];  // destroyed outside the lock
  unsigned dead = 0;
  pthread_mutex_lock(&gTableLock);
  for (unsigned i = 0; i < count; ++i) {
    if (--objects[i]->refs == 0) {
      if (dead == sizeof last / sizeof *last) {
        pthread_mutex_unlock(&gTableLock);
        for (unsigned j = 0; j < dead; ++j)
          last[j]->destroy(last[j]);
        dead = 0;
        pthread_mutex_lock(&gTableLock);
      }
      last[dead++] = objects[i];
    }
  }
  pthread_mutex_unlock(&gTableLock);
  for (unsigned i = 0; i < dead; ++i)
    last[i]->destroy(last[i]);
}

bool removeHandle(const void *handle, Kind kind) {
  pthread_mutex_lock(&gTableLock);
  const long slot = decode(handle, kind);
  Object *obj = nullptr;
  if (slot >= 0) {
    Slot &s = gSlots[slot];
    obj = s.obj;
    s.obj = nullptr;
    s.nextFree = gFreeHead;
    gFreeHead = static_cast<uint32_t>(slot) + 1;
    --gLive[kind];
  }
  pthread_mutex_unlock(&gTableLock);
  if (!obj) {
    setLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  release(obj);
  return true;
}

void setLastError(DWORD code) { tLastError = code; }

bool shouldFail(Failable f) {
  pthread_mutex_lock(&gFailLock);
  const bool fail = gFailCounts[f] > 0;
  if (fail)
    --gFailCounts[f];
  pthread_mutex_unlock(&gFailLock);
  return fail;
}

DWORD errorFromErrno(int e) {
  switch (e) {
  case ENOENT: return ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return ERROR_PATH_NOT_FOUND;
  case EEXIST: return ERROR_ALREADY_EXISTS;
  case EACCES:
  case EPERM:
  case EISDIR:
  case EROFS: return ERROR_ACCESS_DENIED;
  case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
  case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
  default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace zvce

using namespace zvce;

ZVCE_API DWORD GetLastError(void) { return tLastError; }

ZVCE_API BOOL zvceTestFailNext(const char *function, unsigned count) {
  for (unsigned i = 0; i < FAIL_COUNT; ++i) {
    if (function && strcmp(function, kFailNames[i]) == 0) {
      pthread_mutex_lock(&gFailLock);
      gFailCounts[i] = count;
      pthread_mutex_unlock(&gFailLock);
      return TRUE;
    }
  }
  return FALSE;
}

ZVCE_API unsigned zvceTestLiveHandles(void) {
  pthread_mutex_lock(&gTableLock);
  const unsigned n = gLive[KIND_EVENT] + gLive[KIND_THREAD] + gLive[KIND_FILE] + gLive[KIND_FIND];
  pthread_mutex_unlock(&gTableLock);
  return n;
}

ZVCE_API unsigned zvceTestLoadedModules(void) {
  pthread_mutex_lock(&gTableLock);
  const unsigned n = gLive[KIND_MODULE];
  pthread_mutex_unlock(&gTableLock);
  return n;
}

ZVCE_API unsigned zvceTestLiveGdiObjects(void) {
  pthread_mutex_lock(&gTableLock);
  const unsigned n = gLive[KIND_DC] + gLive[KIND_BITMAP];
  pthread_mutex_unlock(&gTableLock);
  return n;
}

ZVCE_API BOOL zvceTestDebugChecks(void) {
#ifdef ZVCE_DEBUG_CHECKS
  return TRUE;
#else
  return FALSE;
#endif
}

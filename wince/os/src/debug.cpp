// OutputDebugStringW into a sink that tests read (and, on request, stderr).
#include "zvce_internal.h"

#include "zvce/test.h"

#include <stdio.h>

namespace {

pthread_mutex_t gSinkLock = PTHREAD_MUTEX_INITIALIZER;
char *gSink = nullptr;  // NUL-terminated UTF-8
size_t gSinkLength = 0, gSinkCapacity = 0;
bool gToStderr = false;

}  // namespace

using namespace zvce;

ZVCE_API void OutputDebugStringW(LPCWSTR text) {
  if (!text)
    return;
  const size_t units = wideLength(text);
  const size_t bytes = utf16ToUtf8(text, units, nullptr, 0);
  pthread_mutex_lock(&gSinkLock);
  if (gSinkLength + bytes + 1 > gSinkCapacity) {
    size_t c = gSinkCapacity ? gSinkCapacity : 1024;
    while (c < gSinkLength + bytes + 1)
      c *= 2;
    void *p = realloc(gSink, c);
    if (!p) {  // debug output is lost, as on a device without a debugger
      pthread_mutex_unlock(&gSinkLock);
      return;
    }
    gSink = static_cast<char *>(p);
    gSinkCapacity = c;
  }
  utf16ToUtf8(text, units, gSink + gSinkLength, bytes);
  if (gToStderr)
    fwrite(gSink + gSinkLength, 1, bytes, stderr);
  gSinkLength += bytes;
  gSink[gSinkLength] = 0;
  pthread_mutex_unlock(&gSinkLock);
}

ZVCE_API const char *zvceTestDebugOutput(void) {
  pthread_mutex_lock(&gSinkLock);
  const char *s = gSink ? gSink : "";
  pthread_mutex_unlock(&gSinkLock);
  return s;
}

ZVCE_API void zvceTestClearDebugOutput(void) {
  pthread_mutex_lock(&gSinkLock);
  gSinkLength = 0;
  if (gSink)
    gSink[0] = 0;
  pthread_mutex_unlock(&gSinkLock);
}

ZVCE_API void zvceTestDebugToStderr(BOOL on) {
  pthread_mutex_lock(&gSinkLock);
  gToStderr = on != FALSE;
  pthread_mutex_unlock(&gSinkLock);
}

// What the stand-in's areas share: the handle table, per-thread last error,
// failure injection, the UTF-8 / UTF-16 conversion and path conversion.
//
// Objects are plain C++ structs on the C heap (the stand-in links the C
// library, pthreads and libdl only: no C++ runtime, so no new, no
// exceptions, no guarded statics).  A handle is {generation, slot, kind}
// packed into a pointer-sized value; looking it up takes a reference on
// the object, so an object outlives every call that found it even when
// another thread closes its handle meanwhile.
#ifndef ZVCE_SRC_INTERNAL_H
#define ZVCE_SRC_INTERNAL_H

#include "windows.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

struct _GUID;  // objbase.h

namespace zvce {

enum Kind : unsigned {
  KIND_EVENT = 1,
  KIND_THREAD = 2,
  KIND_FILE = 3,
  KIND_FIND = 4,
  KIND_DC = 5,
  KIND_BITMAP = 6,
  KIND_WINDOW = 7,
  KIND_MODULE = 8,
};

struct Object {
  Kind kind;
  unsigned refs;  // the table's own reference while a handle exists, plus lookups
  void (*destroy)(Object *);
};

// Registers obj under a new handle (the table takes the first reference);
// null when the table is full (the object is then destroyed).
void *addHandle(Object *obj);
// The object of a live handle of that kind, with a reference taken; null
// (ERROR_INVALID_HANDLE set) otherwise.
Object *lookup(const void *handle, Kind kind);
void release(Object *obj);
// lookup for several handles (handles[i] of kinds[i]) under one hold of the
// table: every object, or none (ERROR_INVALID_HANDLE set) when one handle is
// not a live one of its kind.
bool lookupAll(const void *const *handles, const Kind *kinds, unsigned count, Object **found);
// release for each of the objects.
void releaseAll(Object *const *objects, unsigned count);
// Removes the handle and drops the table's reference; false (last error set)
// for a handle that is not a live one of that kind.
bool removeHandle(const void *handle, Kind kind);

template <class T> T *create(Kind kind, void (*destroy)(Object *)) {
  T *p = static_cast<T *>(calloc(1, sizeof(T)));
  if (p) {
    p->kind = kind;
    p->refs = 0;
    p->destroy = destroy;
  }
  return p;
}

void setLastError(DWORD code);

// Failure injection: true when the named function's call must fail now.
enum Failable {
  FAIL_GETDC,
  FAIL_CREATECOMPATIBLEDC,
  FAIL_CREATEDIBSECTION,
  FAIL_CREATEFILEW,
  FAIL_CREATEEVENTW,
  FAIL_CREATETHREAD,
  FAIL_FINDFIRSTFILEW,
  FAIL_COINTERNETPARSEURL,
  FAIL_REGISTERCLASSW,
  FAIL_CREATEWINDOWEXW,
  FAIL_SETTIMER,
  FAIL_POSTMESSAGEW,
  FAIL_COINITIALIZEEX,
  FAIL_WSASTARTUP,
  FAIL_SOCKET,
  FAIL_GETADDRINFO,
  FAIL_CONNECT,
  FAIL_WSACREATEEVENT,
  FAIL_WSAEVENTSELECT,
  FAIL_LOADLIBRARYW,
  FAIL_GETFILEVERSIONINFOSIZEW,
  FAIL_COCREATEINSTANCE,
  FAIL_QI_MEDIACONTROL,
  FAIL_QI_VIDEOWINDOW,
  FAIL_QI_MEDIAEVENTEX,
  FAIL_QI_MEDIASEEKING,
  FAIL_QI_BASICVIDEO,
  FAIL_RENDERFILE,
  FAIL_PUT_OWNER,
  FAIL_PUT_WINDOWSTYLE,
  FAIL_SETNOTIFYWINDOW,
  FAIL_SETTIMEFORMAT,
  FAIL_COUNT
};
bool shouldFail(Failable f);

// --- Text -----------------------------------------------------------------------
// UTF-8 to UTF-16 as the library's own wide strings convert: every maximal
// ill-formed part becomes one U+FFFD.  With out null, answers the units
// needed; otherwise writes at most `room` units and answers the units the
// whole text needs.  No terminator.
size_t utf8ToUtf16(const char *in, size_t len, WCHAR *out, size_t room);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.  Same contract.
size_t utf16ToUtf8(const WCHAR *in, size_t len, char *out, size_t room);
// Whether the bytes are well-formed UTF-8 / the units well-formed UTF-16.
bool isUtf8(const char *in, size_t len);
bool isUtf16(const WCHAR *in, size_t len);
size_t wideLength(const WCHAR *s);

// A wide path as a NUL-terminated UTF-8 path for the C library, '\\' made
// '/' (malloc'd; free it).  Null, with ERROR_INVALID_PARAMETER or
// ERROR_NOT_ENOUGH_MEMORY set, for a null or ill-formed path.
char *toNativePath(LPCWSTR path);

// Windows error of an errno value from a file call.
DWORD errorFromErrno(int e);

// --- What the areas ask of each other ------------------------------------------
// time.cpp: whether the clock is the virtual one.
bool virtualClock();
// user.cpp: the clock moved; waiting queues look at their timers again.
void clockMoved();
// user.cpp: a window's place on the screen and whether it is shown; false
// for a handle that is no live window.
bool windowPlacement(HWND window, RECT &rect, bool &visible);
// dshow.cpp: a new filter graph, answering `iid` (E_NOINTERFACE when it
// has none, E_OUTOFMEMORY).
HRESULT createFilterGraph(const ::_GUID &iid, void **out);
// dshow.cpp: the clock moved or an owner window was painted: running graphs
// post their end, and visible video windows draw their frame over `owner`
// (null: every owner).  Called without the window manager's lock.
void mediaClockMoved();
void mediaOwnerPainted(HWND owner);
// gdi.cpp: fills a rectangle of the screen, clipped to it.
void fillScreen(const RECT &rect, uint32_t colour);
// gdi.cpp: the work area.
RECT workArea();
// gdi.cpp: a DC drawing on the window's part of the screen, clipped to
// `clip` (client coordinates); released with ReleaseDC.
HDC paintDC(HWND window, const RECT &clip);

// 100 ns units from 1601 to 1970.
const ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

}  // namespace zvce

#endif  // ZVCE_SRC_INTERNAL_H

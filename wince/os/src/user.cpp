// The window manager: classes, windows, one message queue per thread,
// timers, the update rectangle and painting, focus, capture, injected input
// and the call log.
//
// One lock (gUserLock) guards every window, queue and timer.  It is never
// held while a window or timer procedure runs: calls that send a message
// (CreateWindowExW, DestroyWindow, SetFocus, UpdateWindow, BeginPaint's
// WM_ERASEBKGND) drop it first, and keep a reference on the window so the
// object outlives its procedure even when the procedure destroys it.
//
// A queue holds two rings, posted messages and input, plus a quit flag;
// WM_PAINT and WM_TIMER are never stored but synthesized on retrieval, as
// Windows does, so a window has at most one WM_PAINT and a timer at most one
// WM_TIMER pending.  A waiting GetMessageW sleeps on its queue's condition
// variable until a post, an invalidation or the next timer's due time (with
// the virtual clock: until the clock moves).
//
// What is not here: child windows, z-order (the window under the pointer is
// the newest visible one there), non-client areas, sent messages across
// threads, hooks, keyboard layouts other than a small US one.
#include "zvce_internal.h"

#include "zvce/test.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

namespace zvce {

namespace {

const unsigned kDefaultQuota = 10000;  // posted messages a queue holds, as on Windows
const size_t kLogLimit = 1u << 20;     // bytes of call log kept

struct Queue;

struct Class {
  WCHAR *name;
  WNDPROC proc;
  UINT style;
  Class *next;
};

struct Window : Object {
  HWND handle;
  Queue *queue;  // the owning thread's
  WNDPROC proc;
  unsigned serial;  // 1, 2, ... in creation order, for the call log
  DWORD style;
  RECT rect;    // on the screen; the client area is the whole window
  RECT update;  // client coordinates; empty when nothing is invalid
  bool erase;
  bool visible;
  bool destroying;  // WM_DESTROY sent or on its way
  bool gone;        // out of the window list
  LONG_PTR userData;
  char *text;  // UTF-8
  Window *next;
};

struct Ring {
  MSG *items;
  unsigned head, count, capacity;
};

struct Timer {
  Queue *queue;
  HWND window;
  UINT_PTR id;
  UINT elapse;  // [ms]
  TIMERPROC proc;
  DWORD due;  // GetTickCount value
  Timer *next;
};

struct Queue {
  Ring posted, input;
  bool quit;
  int quitCode;
  unsigned char keys[256];  // 0x80: down, as of the last key message retrieved
  pthread_cond_t wake;
  Queue *next;
};

pthread_mutex_t gUserLock = PTHREAD_MUTEX_INITIALIZER;
Class *gClasses = nullptr;
Window *gWindows = nullptr;  // creation order
Queue *gQueues = nullptr;
Timer *gTimers = nullptr;
unsigned gSerial = 0;
UINT_PTR gNextTimerId = 1;
HWND gFocus = nullptr, gCapture = nullptr;
unsigned gQuota = kDefaultQuota;
unsigned char gAsyncKeys[256];  // 0x80: down, as injected
DWORD gButtons = 0;              // MK_LBUTTON | MK_RBUTTON, as injected
POINT gCursor = {0, 0};
__thread Queue *tQueue = nullptr;

pthread_mutex_t gLogLock = PTHREAD_MUTEX_INITIALIZER;
bool gLogOn = false;
char *gLog = nullptr;
size_t gLogLength = 0, gLogCapacity = 0;

HCURSOR const kArrow = reinterpret_cast<HCURSOR>(0x7F00);

// --- the call log --------------------------------------------------------------

void logCall(const char *format, ...) __attribute__((format(printf, 1, 2)));
void logCall(const char *format, ...) {
  pthread_mutex_lock(&gLogLock);
  if (gLogOn) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
      n = 0;
    if (static_cast<size_t>(n) > sizeof line - 2)
      n = sizeof line - 2;
    line[n++] = '\n';
    if (gLogLength + n + 1 > gLogCapacity && gLogLength + n + 1 <= kLogLimit) {
      size_t c = gLogCapacity ? gLogCapacity : 4096;
      while (c < gLogLength + n + 1)
        c *= 2;
      if (void *p = realloc(gLog, c)) {
        gLog = static_cast<char *>(p);
        gLogCapacity = c;
      }
    }
    if (gLogLength + n + 1 <= gLogCapacity) {
      memcpy(gLog + gLogLength, line, static_cast<size_t>(n));
      gLogLength += static_cast<size_t>(n);
      gLog[gLogLength] = 0;
    }
  }
  pthread_mutex_unlock(&gLogLock);
}

bool logging() {
  pthread_mutex_lock(&gLogLock);
  const bool on = gLogOn;
  pthread_mutex_unlock(&gLogLock);
  return on;
}

// A window as the log names it: "w<serial>", "0" for none, "?" for a
// handle that is no window.
struct Name {
  char text[16];
};

Name nameOf(HWND h);

// --- rectangles ------------------------------------------------------------------

bool isEmpty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

void unite(RECT &a, const RECT &b) {
  if (isEmpty(b))
    return;
  if (isEmpty(a)) {
    a = b;
    return;
  }
  if (b.left < a.left) a.left = b.left;
  if (b.top < a.top) a.top = b.top;
  if (b.right > a.right) a.right = b.right;
  if (b.bottom > a.bottom) a.bottom = b.bottom;
}

RECT intersection(const RECT &a, const RECT &b) {
  RECT r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
            a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  if (isEmpty(r))
    r.left = r.top = r.right = r.bottom = 0;
  return r;
}

RECT clientOf(const Window *w) {
  RECT r = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return r;
}

// --- rings -------------------------------------------------------------------------

bool push(Ring &r, const MSG &m) {
  if (r.count == r.capacity) {
    const unsigned capacity = r.capacity ? r.capacity * 2 : 16;
    MSG *items = static_cast<MSG *>(malloc(sizeof(MSG) * capacity));
    if (!items)
      return false;
    for (unsigned i = 0; i < r.count; ++i)
      items[i] = r.items[(r.head + i) % r.capacity];
    free(r.items);
    r.items = items;
    r.head = 0;
    r.capacity = capacity;
  }
  r.items[(r.head + r.count) % r.capacity] = m;
  ++r.count;
  return true;
}

MSG &at(Ring &r, unsigned i) { return r.items[(r.head + i) % r.capacity]; }

// Removes entry i, keeping the order of the others.
void removeAt(Ring &r, unsigned i) {
  if (i == 0) {
    r.head = (r.head + 1) % r.capacity;
  } else {
    for (unsigned k = i; k + 1 < r.count; ++k)
      at(r, k) = at(r, k + 1);
  }
  --r.count;
}

void dropWindow(Ring &r, HWND h) {
  unsigned kept = 0;
  for (unsigned i = 0; i < r.count; ++i)
    if (at(r, i).hwnd != h)
      at(r, kept++) = at(r, i);
  r.count = kept;
}

// --- queues and windows (under gUserLock) --------------------------------------------

Queue *currentQueue() {
  if (!tQueue) {
    Queue *q = static_cast<Queue *>(calloc(1, sizeof(Queue)));
    if (!q)
      return nullptr;
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&q->wake, &a);
    pthread_condattr_destroy(&a);
    q->next = gQueues;
    gQueues = q;
    tQueue = q;
  }
  return tQueue;
}

void destroyWindowObject(Object *o) {
  Window *w = static_cast<Window *>(o);
  free(w->text);
  free(w);
}

// The live window of a handle, with a reference taken; null otherwise.
Window *findWindow(HWND h) {
  if (!h)
    return nullptr;
  Window *w = static_cast<Window *>(lookup(h, KIND_WINDOW));
  if (w && w->gone) {
    release(w);
    w = nullptr;
  }
  if (!w)
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The window of a handle that the calling thread owns, reference taken.
Window *ownWindow(HWND h) {
  Window *w = findWindow(h);
  if (w && w->queue != tQueue) {
    release(w);
    setLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return w;
}

Name nameOf(HWND h) {
  Name n;
  if (!h) {
    strcpy(n.text, "0");
    return n;
  }
  Window *w = static_cast<Window *>(lookup(h, KIND_WINDOW));
  if (w) {
    snprintf(n.text, sizeof n.text, "w%u", w->serial);
    release(w);
  } else {
    strcpy(n.text, "?");
  }
  return n;
}

bool matches(const MSG &m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter)
    return false;
  return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

// Under gUserLock: the next message for the calling thread's queue in
// Windows' order, removed when `remove` says so (WM_PAINT stays until the
// window is validated).
bool take(Queue *q, MSG &m, HWND filter, UINT first, UINT last, bool remove) {
  for (unsigned i = 0; i < q->posted.count; ++i) {
    if (matches(at(q->posted, i), filter, first, last)) {
      m = at(q->posted, i);
      if (remove)
        removeAt(q->posted, i);
      return true;
    }
  }
  if (q->quit && !filter && (first == 0 || first <= WM_QUIT) && (last == 0 || last >= WM_QUIT)) {
    memset(&m, 0, sizeof m);
    m.message = WM_QUIT;
    m.wParam = static_cast<WPARAM>(q->quitCode);
    if (remove)
      q->quit = false;
    return true;
  }
  for (unsigned i = 0; i < q->input.count; ++i) {
    MSG &in = at(q->input, i);
    if (matches(in, filter, first, last)) {
      m = in;
      if (remove) {
        removeAt(q->input, i);
        if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP && m.message != WM_CHAR &&
            m.message != WM_SYSCHAR)
          q->keys[m.wParam & 0xFF] = (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) ? 0x80 : 0;
      }
      return true;
    }
  }
  for (Window *w = gWindows; w; w = w->next) {
    if (w->queue != q || !w->visible || isEmpty(w->update))
      continue;
    MSG p;
    memset(&p, 0, sizeof p);
    p.hwnd = w->handle;
    p.message = WM_PAINT;
    if (matches(p, filter, first, last)) {
      m = p;
      return true;
    }
  }
  const DWORD now = GetTickCount();
  Timer *best = nullptr;
  for (Timer *t = gTimers; t; t = t->next) {
    if (t->queue != q || static_cast<int32_t>(now - t->due) < 0)
      continue;
    MSG p;
    memset(&p, 0, sizeof p);
    p.hwnd = t->window;
    p.message = WM_TIMER;
    if (matches(p, filter, first, last) &&
        (!best || static_cast<int32_t>(t->due - best->due) < 0))
      best = t;
  }
  if (best) {
    memset(&m, 0, sizeof m);
    m.hwnd = best->window;
    m.message = WM_TIMER;
    m.wParam = best->id;
    m.lParam = reinterpret_cast<LPARAM>(best->proc);
    if (remove)
      best->due = now + best->elapse;
    return true;
  }
  return false;
}

// Under gUserLock: milliseconds until the queue's next timer is due, or
// INFINITE when it has none.
DWORD untilNextTimer(Queue *q) {
  const DWORD now = GetTickCount();
  DWORD best = INFINITE;
  for (Timer *t = gTimers; t; t = t->next) {
    if (t->queue != q)
      continue;
    const int32_t left = static_cast<int32_t>(t->due - now);
    const DWORD ms = left > 0 ? static_cast<DWORD>(left) : 0;
    if (ms < best)
      best = ms;
  }
  return best;
}

// Under gUserLock: sleeps until something may have arrived for q, or
// `limit` ms have passed (INFINITE: no limit).  False on timeout.
bool sleepOn(Queue *q, DWORD limit) {
  DWORD ms = limit;
  if (!virtualClock()) {
    const DWORD timer = untilNextTimer(q);
    if (timer < ms)
      ms = timer;
  }
  if (ms == INFINITE) {
    pthread_cond_wait(&q->wake, &gUserLock);
    return true;
  }
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L + 100000L;  // past the tick
  if (t.tv_nsec >= 1000000000L) {
    ++t.tv_sec;
    t.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&q->wake, &gUserLock, &t) != ETIMEDOUT || ms < limit;
}

// Under gUserLock.
bool postTo(Queue *q, HWND h, UINT message, WPARAM wParam, LPARAM lParam, bool input,
            bool quota) {
  Ring &r = input ? q->input : q->posted;
  if (quota && r.count >= gQuota) {
    setLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  MSG m;
  m.hwnd = h;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  m.pt = gCursor;
  if (!push(r, m)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  pthread_cond_signal(&q->wake);
  return true;
}

// Calls the window's procedure; the caller holds a reference and not the lock.
LRESULT send(Window *w, UINT message, WPARAM wParam, LPARAM lParam) {
  pthread_mutex_lock(&gUserLock);
  WNDPROC proc = w->gone ? nullptr : w->proc;
  HWND h = w->handle;
  pthread_mutex_unlock(&gUserLock);
  return proc ? proc(h, message, wParam, lParam) : 0;
}

// Under gUserLock: the window list without w, its messages and timers
// dropped, focus and capture let go.
void unlinkWindow(Window *w) {
  for (Window **p = &gWindows; *p; p = &(*p)->next) {
    if (*p == w) {
      *p = w->next;
      break;
    }
  }
  w->gone = true;
  dropWindow(w->queue->posted, w->handle);
  dropWindow(w->queue->input, w->handle);
  for (Timer **p = &gTimers; *p;) {
    Timer *t = *p;
    if (t->window == w->handle) {
      *p = t->next;
      free(t);
    } else {
      p = &t->next;
    }
  }
  if (gFocus == w->handle)
    gFocus = nullptr;
  if (gCapture == w->handle)
    gCapture = nullptr;
}

bool sameClassName(const WCHAR *a, const WCHAR *b) {
  for (;; ++a, ++b) {
    WCHAR x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<WCHAR>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<WCHAR>(y - 32);
    if (x != y)
      return false;
    if (x == 0)
      return true;
  }
}

char *utf8Copy(LPCWSTR text) {
  const size_t units = text ? wideLength(text) : 0;
  const size_t bytes = units ? utf16ToUtf8(text, units, nullptr, 0) : 0;
  char *s = static_cast<char *>(malloc(bytes + 1));
  if (s) {
    if (bytes)
      utf16ToUtf8(text, units, s, bytes);
    s[bytes] = 0;
  }
  return s;
}

// The window that keys go to: the focus window, else the newest visible one.
Window *keyTarget() {
  if (gFocus) {
    for (Window *w = gWindows; w; w = w->next)
      if (w->handle == gFocus)
        return w;
  }
  Window *last = nullptr;
  for (Window *w = gWindows; w; w = w->next)
    if (w->visible)
      last = w;
  return last;
}

// The window that pointer events at the screen point go to: the capture
// window, else the newest visible window containing the point.
Window *pointerTarget(int x, int y) {
  Window *last = nullptr;
  for (Window *w = gWindows; w; w = w->next) {
    if (w->handle == gCapture)
      return w;
    if (w->visible && x >= w->rect.left && x < w->rect.right && y >= w->rect.top &&
        y < w->rect.bottom)
      last = w;
  }
  return last;
}

DWORD buttonFlags() {
  DWORD flags = gButtons;
  if (gAsyncKeys[VK_SHIFT] & 0x80)
    flags |= MK_SHIFT;
  if (gAsyncKeys[VK_CONTROL] & 0x80)
    flags |= MK_CONTROL;
  return flags;
}

// The character a key gives on a small US layout, 0 for none.
WCHAR usCharacter(UINT vk, bool shift, bool control) {
  static const char kShiftedDigits[] = ")!@#$%^&*(";
  struct Oem {
    unsigned char vk;
    char plain, shifted;
  };
  static const Oem kOem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'},
                             {0xBD, '-', '_'}, {0xBE, '.', '>'}, {0xBF, '/', '?'},
                             {0xC0, '`', '~'}, {0xDB, '[', '{'}, {0xDC, '\\', '|'},
                             {0xDD, ']', '}'}, {0xDE, '\'', '"'}};
  if (vk >= 'A' && vk <= 'Z')
    return static_cast<WCHAR>(control ? vk - 'A' + 1 : shift ? vk : vk + 32);
  if (control)
    return 0;
  if (vk >= '0' && vk <= '9')
    return static_cast<WCHAR>(shift ? kShiftedDigits[vk - '0'] : vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
    return static_cast<WCHAR>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
  case VK_SPACE: return ' ';
  case VK_RETURN: return 13;
  case VK_BACK: return 8;
  case VK_TAB: return 9;
  case VK_ESCAPE: return 27;
  case VK_MULTIPLY: return '*';
  case VK_ADD: return '+';
  case VK_SUBTRACT: return '-';
  case VK_DECIMAL: return '.';
  case VK_DIVIDE: return '/';
  default: break;
  }
  for (const Oem &o : kOem)
    if (o.vk == vk)
      return static_cast<WCHAR>(shift ? o.shifted : o.plain);
  return 0;
}

void freeRing(Ring &r) {
  free(r.items);
  r.items = nullptr;
  r.head = r.count = r.capacity = 0;
}

}  // namespace

// --- what the other areas ask of the window manager -------------------------------

bool windowPlacement(HWND h, RECT &rect, bool &visible) {
  Window *w = findWindow(h);
  if (!w)
    return false;
  pthread_mutex_lock(&gUserLock);
  rect = w->rect;
  visible = w->visible;
  pthread_mutex_unlock(&gUserLock);
  release(w);
  return true;
}

void clockMoved() {
  pthread_mutex_lock(&gUserLock);
  for (Queue *q = gQueues; q; q = q->next)
    pthread_cond_broadcast(&q->wake);
  pthread_mutex_unlock(&gUserLock);
  mediaClockMoved();  // media may end or show another frame now
}

}  // namespace zvce

using namespace zvce;

// --- classes and windows ------------------------------------------------------------

ZVCE_API ATOM RegisterClassW(const WNDCLASSW *wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !wc->lpszClassName[0] ||
      wc->cbClsExtra != 0 || wc->cbWndExtra != 0) {  // extra bytes are not offered
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char *name = utf8Copy(wc->lpszClassName);
  if (shouldFail(FAIL_REGISTERCLASSW)) {
    logCall("RegisterClassW(%s) = 0", name ? name : "");
    free(name);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  pthread_mutex_lock(&gUserLock);
  ATOM atom = 0xC000;
  bool exists = false;
  for (Class *c = gClasses; c; c = c->next, ++atom)
    exists = exists || sameClassName(c->name, wc->lpszClassName);
  Class *c = exists ? nullptr : static_cast<Class *>(calloc(1, sizeof(Class)));
  const size_t units = wideLength(wc->lpszClassName);
  WCHAR *copy = c ? static_cast<WCHAR *>(malloc((units + 1) * sizeof(WCHAR))) : nullptr;
  if (copy) {
    memcpy(copy, wc->lpszClassName, (units + 1) * sizeof(WCHAR));
    c->name = copy;
    c->proc = wc->lpfnWndProc;
    c->style = wc->style;
    Class **tail = &gClasses;
    while (*tail)
      tail = &(*tail)->next;
    *tail = c;
  } else {
    free(c);
    atom = 0;
    setLastError(exists ? ERROR_CLASS_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY);
  }
  pthread_mutex_unlock(&gUserLock);
  logCall("RegisterClassW(%s) = %u", name ? name : "", atom ? 1u : 0u);
  free(name);
  return atom;
}

ZVCE_API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  if (instance || name != IDC_ARROW) {  // only the system's arrow is offered
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kArrow;
}

ZVCE_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style,
                              int x, int y, int width, int height, HWND parent, HMENU menu,
                              HINSTANCE instance, LPVOID parameter) {
  if (!className || parent || menu || exStyle != 0) {  // top-level windows only
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (shouldFail(FAIL_CREATEWINDOWEXW)) {
    logCall("CreateWindowExW() = 0");
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char *text = utf8Copy(title);
  Window *w = text ? create<Window>(KIND_WINDOW, destroyWindowObject) : nullptr;
  if (!w) {
    free(text);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  w->text = text;
  pthread_mutex_lock(&gUserLock);
  Class *c = gClasses;
  while (c && !sameClassName(c->name, className))
    c = c->next;
  Queue *q = c ? currentQueue() : nullptr;
  if (!q) {
    pthread_mutex_unlock(&gUserLock);
    destroyWindowObject(w);
    setLastError(c ? ERROR_NOT_ENOUGH_MEMORY : ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  w->queue = q;
  w->proc = c->proc;
  w->style = style;
  w->rect.left = x;
  w->rect.top = y;
  w->rect.right = static_cast<LONG>(static_cast<int64_t>(x) + (width > 0 ? width : 0));
  w->rect.bottom = static_cast<LONG>(static_cast<int64_t>(y) + (height > 0 ? height : 0));
  w->visible = (style & WS_VISIBLE) != 0;
  if (w->visible) {
    w->update = clientOf(w);
    w->erase = true;
  }
  pthread_mutex_unlock(&gUserLock);
  HWND h = static_cast<HWND>(addHandle(w));
  if (!h)
    return nullptr;
  Object *ref = lookup(h, KIND_WINDOW);
  pthread_mutex_lock(&gUserLock);
  w->handle = h;
  w->serial = ++gSerial;
  Window **tail = &gWindows;
  while (*tail)
    tail = &(*tail)->next;
  *tail = w;
  pthread_mutex_unlock(&gUserLock);
  logCall("CreateWindowExW(\"%s\", 0x%X, %d, %d, %d, %d) = w%u", text, style, x, y, width, height,
          w->serial);
  CREATESTRUCTW cs;
  cs.lpCreateParams = parameter;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LRESULT created = send(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  pthread_mutex_lock(&gUserLock);
  const bool alive = !w->gone;
  pthread_mutex_unlock(&gUserLock);
  release(ref);
  if (created == -1 && alive)
    DestroyWindow(h);
  if (created == -1 || !alive) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return h;
}

ZVCE_API BOOL DestroyWindow(HWND h) {
  Window *w = ownWindow(h);
  if (!w)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const bool again = w->destroying;
  w->destroying = true;
  pthread_mutex_unlock(&gUserLock);
  if (!again) {
    logCall("DestroyWindow(w%u)", w->serial);
    send(w, WM_DESTROY, 0, 0);
    pthread_mutex_lock(&gUserLock);
    unlinkWindow(w);
    pthread_mutex_unlock(&gUserLock);
    removeHandle(h, KIND_WINDOW);
  }
  release(w);
  return TRUE;
}

namespace {

// Focus moves to h (null: none); WM_KILLFOCUS and WM_SETFOCUS follow.
HWND moveFocus(HWND h) {
  pthread_mutex_lock(&gUserLock);
  HWND old = gFocus;
  gFocus = h;
  pthread_mutex_unlock(&gUserLock);
  if (old == h)
    return old;
  logCall("SetFocus(%s) = %s", nameOf(h).text, nameOf(old).text);
  if (Window *o = findWindow(old)) {
    send(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
    release(o);
  }
  if (Window *n = findWindow(h)) {
    pthread_mutex_lock(&gUserLock);
    const bool still = gFocus == h;
    pthread_mutex_unlock(&gUserLock);
    if (still)
      send(n, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    release(n);
  }
  return old;
}

}  // namespace

ZVCE_API BOOL ShowWindow(HWND h, int command) {
  Window *w = ownWindow(h);
  if (!w)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const bool was = w->visible;
  w->visible = command != SW_HIDE;
  if (w->visible && !was) {
    w->update = clientOf(w);
    w->erase = true;
    pthread_cond_signal(&w->queue->wake);
  }
  const bool activate = w->visible && !gFocus && command != SW_SHOWNA &&
                        command != SW_SHOWNOACTIVATE;
  pthread_mutex_unlock(&gUserLock);
  logCall("ShowWindow(w%u, %d) = %d", w->serial, command, was ? 1 : 0);
  if (activate)
    moveFocus(h);
  release(w);
  return was ? TRUE : FALSE;
}

ZVCE_API BOOL SetWindowTextW(HWND h, LPCWSTR text) {
  Window *w = findWindow(h);
  if (!w)
    return FALSE;
  char *copy = utf8Copy(text);
  if (copy) {
    pthread_mutex_lock(&gUserLock);
    free(w->text);
    w->text = copy;
    pthread_mutex_unlock(&gUserLock);
    logCall("SetWindowTextW(w%u, \"%s\")", w->serial, copy);
  } else {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  release(w);
  return copy ? TRUE : FALSE;
}

namespace {

// The window's user data, replaced by *value when given; 0 with
// ERROR_INVALID_INDEX for any other index.
LONG_PTR windowLong(HWND h, int index, const LONG_PTR *value) {
  Window *w = findWindow(h);
  if (!w)
    return 0;
  LONG_PTR old = 0;
  if (index == GWL_USERDATA) {
    setLastError(0);
    pthread_mutex_lock(&gUserLock);
    old = w->userData;
    if (value)
      w->userData = *value;
    pthread_mutex_unlock(&gUserLock);
  } else {
    setLastError(ERROR_INVALID_INDEX);
  }
  release(w);
  return old;
}

}  // namespace

ZVCE_API LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
  return windowLong(h, index, &value);
}

ZVCE_API LONG_PTR GetWindowLongPtrW(HWND h, int index) { return windowLong(h, index, nullptr); }

ZVCE_API BOOL ScreenToClient(HWND h, LPPOINT p) {
  Window *w = findWindow(h);
  if (!w || !p) {
    if (w)
      release(w);
    return FALSE;
  }
  pthread_mutex_lock(&gUserLock);
  p->x = static_cast<LONG>(static_cast<int64_t>(p->x) - w->rect.left);
  p->y = static_cast<LONG>(static_cast<int64_t>(p->y) - w->rect.top);
  pthread_mutex_unlock(&gUserLock);
  release(w);
  return TRUE;
}

ZVCE_API HWND SetFocus(HWND h) {
  if (h) {
    Window *w = ownWindow(h);
    if (!w)
      return nullptr;
    release(w);
  }
  return moveFocus(h);
}

ZVCE_API HWND SetCapture(HWND h) {
  Window *w = ownWindow(h);
  if (!w)
    return nullptr;
  pthread_mutex_lock(&gUserLock);
  HWND old = gCapture;
  gCapture = h;
  pthread_mutex_unlock(&gUserLock);
  logCall("SetCapture(w%u)", w->serial);
  release(w);
  return old;
}

ZVCE_API BOOL ReleaseCapture(void) {
  pthread_mutex_lock(&gUserLock);
  gCapture = nullptr;
  pthread_mutex_unlock(&gUserLock);
  logCall("ReleaseCapture()");
  return TRUE;
}

ZVCE_API BOOL SystemParametersInfoW(UINT action, UINT, LPVOID pv, UINT) {
  if (action != SPI_GETWORKAREA || !pv) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *static_cast<RECT *>(pv) = workArea();
  return TRUE;
}

// --- messages ---------------------------------------------------------------------------

ZVCE_API BOOL GetMessageW(LPMSG m, HWND filter, UINT first, UINT last) {
  if (!m) {
    setLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (filter) {
    Window *w = ownWindow(filter);
    if (!w)
      return -1;
    release(w);
  }
  pthread_mutex_lock(&gUserLock);
  Queue *q = currentQueue();
  if (!q) {
    pthread_mutex_unlock(&gUserLock);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return -1;
  }
  while (!take(q, *m, filter, first, last, true))
    sleepOn(q, INFINITE);
  pthread_mutex_unlock(&gUserLock);
  return m->message == WM_QUIT ? 0 : 1;
}

ZVCE_API BOOL TranslateMessage(const MSG *m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN))
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  Queue *q = currentQueue();
  const bool shift = q && (q->keys[VK_SHIFT] & 0x80);
  const bool control = q && (q->keys[VK_CONTROL] & 0x80);
  const WCHAR c = usCharacter(static_cast<UINT>(m->wParam), shift, control);
  const bool posted = c && q &&
                      postTo(q, m->hwnd, m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c,
                             m->lParam, false, true);
  pthread_mutex_unlock(&gUserLock);
  return posted ? TRUE : FALSE;
}

ZVCE_API LRESULT DispatchMessageW(const MSG *m) {
  if (!m)
    return 0;
  if (m->message == WM_TIMER && m->lParam) {
    // Only a timer of this thread with that procedure runs: a forged
    // WM_TIMER calls nothing.
    pthread_mutex_lock(&gUserLock);
    TIMERPROC proc = nullptr;
    for (Timer *t = gTimers; t; t = t->next)
      if (t->queue == tQueue && t->window == m->hwnd && t->id == m->wParam &&
          reinterpret_cast<LPARAM>(t->proc) == m->lParam)
        proc = t->proc;
    pthread_mutex_unlock(&gUserLock);
    if (proc)
      proc(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    return 0;
  }
  Window *w = m->hwnd ? ownWindow(m->hwnd) : nullptr;
  if (!w)
    return 0;
  const LRESULT r = send(w, m->message, m->wParam, m->lParam);
  release(w);
  return r;
}

ZVCE_API BOOL PostMessageW(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (shouldFail(FAIL_POSTMESSAGEW)) {
    logCall("PostMessageW(%s, 0x%04X) = 0", nameOf(h).text, message);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  Window *w = h ? findWindow(h) : nullptr;
  if (h && !w) {
    logCall("PostMessageW(?, 0x%04X) = 0", message);
    return FALSE;
  }
  pthread_mutex_lock(&gUserLock);
  Queue *q = w ? w->queue : currentQueue();
  const bool ok = q && postTo(q, h, message, wParam, lParam, false, true);
  pthread_mutex_unlock(&gUserLock);
  if (logging())
    logCall("PostMessageW(%s, 0x%04X) = %d", nameOf(h).text, message, ok ? 1 : 0);
  if (w)
    release(w);
  return ok ? TRUE : FALSE;
}

ZVCE_API VOID PostQuitMessage(int code) {
  pthread_mutex_lock(&gUserLock);
  if (Queue *q = currentQueue()) {
    q->quit = true;
    q->quitCode = code;
  }
  pthread_mutex_unlock(&gUserLock);
  logCall("PostQuitMessage(%d)", code);
}

ZVCE_API LRESULT DefWindowProcW(HWND h, UINT message, WPARAM, LPARAM) {
  switch (message) {
  case WM_CLOSE:
    DestroyWindow(h);
    return 0;
  case WM_PAINT: {
    PAINTSTRUCT ps;
    if (BeginPaint(h, &ps))
      EndPaint(h, &ps);
    return 0;
  }
  default:
    return 0;  // WM_ERASEBKGND included: the class has no background brush
  }
}

// --- timers -------------------------------------------------------------------------------

ZVCE_API UINT_PTR SetTimer(HWND h, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  const Name name = nameOf(h);
  Window *w = h ? ownWindow(h) : nullptr;
  if ((h && !w) || shouldFail(FAIL_SETTIMER)) {
    if (w)
      release(w);
    else if (!h)
      setLastError(ERROR_NOT_ENOUGH_MEMORY);
    logCall("SetTimer(%s, %lu, %u) = 0", name.text, static_cast<unsigned long>(id), elapse);
    return 0;
  }
  if (elapse < USER_TIMER_MINIMUM)
    elapse = USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM)
    elapse = USER_TIMER_MAXIMUM;
  pthread_mutex_lock(&gUserLock);
  Queue *q = currentQueue();
  Timer *t = nullptr;
  if (h) {
    for (t = gTimers; t && !(t->window == h && t->id == id); t = t->next) {
    }
  } else {
    // A new identifier that no thread-wide timer of this queue uses.
    for (bool used = true; used;) {
      id = gNextTimerId++;
      if (id == 0)
        id = gNextTimerId++;
      used = false;
      for (Timer *u = gTimers; u; u = u->next)
        used = used || (!u->window && u->id == id);
    }
  }
  if (!t && q) {
    t = static_cast<Timer *>(calloc(1, sizeof(Timer)));
    if (t) {
      t->queue = q;
      t->window = h;
      t->id = id;
      t->next = gTimers;
      gTimers = t;
    }
  }
  if (t) {
    t->elapse = elapse;
    t->proc = proc;
    t->due = GetTickCount() + elapse;
  } else {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  pthread_mutex_unlock(&gUserLock);
  const UINT_PTR result = t ? id : 0;
  logCall("SetTimer(%s, %lu, %u) = %lu", name.text, static_cast<unsigned long>(h ? id : 0), elapse,
          static_cast<unsigned long>(result));
  if (w)
    release(w);
  return result;
}

ZVCE_API BOOL KillTimer(HWND h, UINT_PTR id) {
  pthread_mutex_lock(&gUserLock);
  bool found = false;
  for (Timer **p = &gTimers; *p; p = &(*p)->next) {
    Timer *t = *p;
    if (t->queue == tQueue && t->window == h && t->id == id) {
      *p = t->next;
      free(t);
      found = true;
      break;
    }
  }
  pthread_mutex_unlock(&gUserLock);
  if (!found)
    setLastError(ERROR_INVALID_PARAMETER);
  logCall("KillTimer(%s, %lu) = %d", nameOf(h).text, static_cast<unsigned long>(id), found ? 1 : 0);
  return found ? TRUE : FALSE;
}

// --- painting ---------------------------------------------------------------------------------

ZVCE_API BOOL InvalidateRect(HWND h, const RECT *rect, BOOL erase) {
  Window *w = findWindow(h);  // a null window (all of them) is not offered
  if (!w)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const RECT client = clientOf(w);
  unite(w->update, rect ? intersection(*rect, client) : client);
  if (!isEmpty(w->update)) {
    w->erase = w->erase || erase;
    pthread_cond_signal(&w->queue->wake);
  }
  pthread_mutex_unlock(&gUserLock);
  if (rect)
    logCall("InvalidateRect(w%u, {%d, %d, %d, %d}, %d)", w->serial, rect->left, rect->top,
            rect->right, rect->bottom, erase ? 1 : 0);
  else
    logCall("InvalidateRect(w%u, NULL, %d)", w->serial, erase ? 1 : 0);
  release(w);
  return TRUE;
}

ZVCE_API BOOL UpdateWindow(HWND h) {
  Window *w = ownWindow(h);
  if (!w)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const bool paint = w->visible && !isEmpty(w->update);
  pthread_mutex_unlock(&gUserLock);
  logCall("UpdateWindow(w%u)", w->serial);
  if (paint)
    send(w, WM_PAINT, 0, 0);
  release(w);
  return TRUE;
}

ZVCE_API HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  memset(ps, 0, sizeof *ps);
  Window *w = ownWindow(h);
  if (!w)
    return nullptr;
  pthread_mutex_lock(&gUserLock);
  const RECT paint = w->update;
  const bool erase = w->erase;
  w->update.left = w->update.top = w->update.right = w->update.bottom = 0;
  w->erase = false;
  pthread_mutex_unlock(&gUserLock);
  HDC dc = paintDC(h, paint);
  if (dc) {
    ps->hdc = dc;
    ps->rcPaint = paint;
    ps->fErase = erase && send(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  }
  logCall("BeginPaint(w%u) = {%d, %d, %d, %d}", w->serial, paint.left, paint.top, paint.right,
          paint.bottom);
  release(w);
  return dc;
}

ZVCE_API BOOL EndPaint(HWND h, const PAINTSTRUCT *ps) {
  if (!ps || !ps->hdc)
    return FALSE;
  ReleaseDC(h, ps->hdc);
  mediaOwnerPainted(h);  // a child video window stays over its parent
  return TRUE;
}

// --- test control ---------------------------------------------------------------------------------

namespace {

// Injects an input message for the window; false when there is none.
BOOL inject(Window *w, UINT message, WPARAM wParam, LPARAM lParam) {
  return w && postTo(w->queue, w->handle, message, wParam, lParam, true, false) ? TRUE : FALSE;
}

}  // namespace

ZVCE_API BOOL zvceTestKey(UINT vk, BOOL down) {
  if (vk == 0 || vk > 254)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const bool wasDown = (gAsyncKeys[vk] & 0x80) != 0;
  gAsyncKeys[vk] = down ? 0x80 : 0;
  const bool alt = (gAsyncKeys[VK_MENU] & 0x80) != 0 || (vk == VK_MENU && wasDown);
  const bool control = (gAsyncKeys[VK_CONTROL] & 0x80) != 0;
  const bool system = (alt && !control) || vk == VK_MENU || vk == VK_F10;
  const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  const DWORD lParam = 1u | (vk & 0xFFu) << 16 | (alt && !control ? 1u << 29 : 0u) |
                       (wasDown ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
  const BOOL ok = inject(keyTarget(), message, vk, static_cast<LPARAM>(lParam));
  pthread_mutex_unlock(&gUserLock);
  return ok;
}

ZVCE_API BOOL zvceTestChar(WCHAR c) {
  pthread_mutex_lock(&gUserLock);
  const BOOL ok = inject(keyTarget(), WM_CHAR, c, 1);
  pthread_mutex_unlock(&gUserLock);
  return ok;
}

ZVCE_API BOOL zvceTestPointer(int x, int y, UINT message) {
  DWORD button = 0;
  bool down = false;
  switch (message) {
  case WM_MOUSEMOVE: break;
  case WM_LBUTTONDOWN: button = MK_LBUTTON; down = true; break;
  case WM_LBUTTONUP: button = MK_LBUTTON; break;
  case WM_RBUTTONDOWN: button = MK_RBUTTON; down = true; break;
  case WM_RBUTTONUP: button = MK_RBUTTON; break;
  default: return FALSE;
  }
  pthread_mutex_lock(&gUserLock);
  gCursor.x = x;
  gCursor.y = y;
  gButtons = down ? gButtons | button : gButtons & ~button;
  Window *w = pointerTarget(x, y);
  BOOL ok = FALSE;
  if (w) {
    const int64_t cx = static_cast<int64_t>(x) - w->rect.left, cy = static_cast<int64_t>(y) - w->rect.top;
    ok = inject(w, message, buttonFlags(), MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)));
  }
  pthread_mutex_unlock(&gUserLock);
  return ok;
}

ZVCE_API BOOL zvceTestWheel(int x, int y, int delta) {
  pthread_mutex_lock(&gUserLock);
  gCursor.x = x;
  gCursor.y = y;
  const BOOL ok = inject(keyTarget(), WM_MOUSEWHEEL,
                         MAKEWPARAM(static_cast<WORD>(buttonFlags()), static_cast<WORD>(delta)),
                         MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  pthread_mutex_unlock(&gUserLock);
  return ok;
}

ZVCE_API BOOL zvceTestCloseWindow(HWND h) {
  Window *w = findWindow(h);
  if (!w)
    return FALSE;
  pthread_mutex_lock(&gUserLock);
  const bool ok = postTo(w->queue, h, WM_CLOSE, 0, 0, false, false);
  pthread_mutex_unlock(&gUserLock);
  release(w);
  return ok ? TRUE : FALSE;
}

ZVCE_API BOOL zvceTestResizeWindow(HWND h, int width, int height) {
  Window *w = ownWindow(h);
  if (!w || width < 0 || height < 0) {
    if (w)
      release(w);
    return FALSE;
  }
  pthread_mutex_lock(&gUserLock);
  w->rect.right = static_cast<LONG>(static_cast<int64_t>(w->rect.left) + width);
  w->rect.bottom = static_cast<LONG>(static_cast<int64_t>(w->rect.top) + height);
  w->update = intersection(w->update, clientOf(w));
  unite(w->update, clientOf(w));  // the class redraws on either change of size
  w->erase = !isEmpty(w->update);
  pthread_mutex_unlock(&gUserLock);
  send(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  release(w);
  return TRUE;
}

ZVCE_API DWORD zvceTestPump(DWORD limit, BOOL *quit) {
  if (quit)
    *quit = FALSE;
  DWORD n = 0;
  MSG m;
  while (n < limit) {
    pthread_mutex_lock(&gUserLock);
    Queue *q = currentQueue();
    const bool got = q && take(q, m, nullptr, 0, 0, true);
    pthread_mutex_unlock(&gUserLock);
    if (!got)
      break;
    if (m.message == WM_QUIT) {
      if (quit)
        *quit = TRUE;
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

ZVCE_API BOOL zvceTestWaitForMessage(DWORD ms) {
  pthread_mutex_lock(&gUserLock);
  Queue *q = currentQueue();
  bool ready = false;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (q) {
    ready = q->posted.count > 0 || q->input.count > 0 || q->quit;
    if (ready)
      break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (ms != INFINITE && spent >= ms)
      break;
    const DWORD left = ms == INFINITE ? INFINITE : static_cast<DWORD>(ms - spent);
    timespec t = now;
    const DWORD step = left == INFINITE || left > 1000 ? 1000 : left;
    t.tv_sec += step / 1000;
    t.tv_nsec += static_cast<long>(step % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
      ++t.tv_sec;
      t.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&q->wake, &gUserLock, &t);
  }
  pthread_mutex_unlock(&gUserLock);
  return ready ? TRUE : FALSE;
}

ZVCE_API void zvceTestSetPostQuota(unsigned quota) {
  pthread_mutex_lock(&gUserLock);
  gQuota = quota ? quota : kDefaultQuota;
  pthread_mutex_unlock(&gUserLock);
}

ZVCE_API BOOL zvceTestWindowInfo(HWND h, ZVCE_TEST_WINDOW *info) {
  Window *w = findWindow(h);
  if (!w || !info) {
    if (w)
      release(w);
    return FALSE;
  }
  pthread_mutex_lock(&gUserLock);
  info->serial = w->serial;
  info->style = w->style;
  info->visible = w->visible;
  info->rect = w->rect;
  info->update = w->update;
  info->erase = w->erase;
  info->userData = w->userData;
  snprintf(info->text, sizeof info->text, "%s", w->text);
  info->focus = gFocus == h;
  info->capture = gCapture == h;
  unsigned timers = 0;
  for (Timer *t = gTimers; t; t = t->next)
    timers += t->window == h;
  info->timers = timers;
  pthread_mutex_unlock(&gUserLock);
  release(w);
  return TRUE;
}

ZVCE_API unsigned zvceTestWindows(HWND *out, unsigned room) {
  pthread_mutex_lock(&gUserLock);
  unsigned n = 0;
  for (Window *w = gWindows; w; w = w->next, ++n)
    if (out && n < room)
      out[n] = w->handle;
  pthread_mutex_unlock(&gUserLock);
  return n;
}

ZVCE_API unsigned zvceTestTimers(void) {
  pthread_mutex_lock(&gUserLock);
  unsigned n = 0;
  for (Timer *t = gTimers; t; t = t->next)
    ++n;
  pthread_mutex_unlock(&gUserLock);
  return n;
}

ZVCE_API unsigned zvceTestQueuedMessages(void) {
  pthread_mutex_lock(&gUserLock);
  Queue *q = currentQueue();
  const unsigned n = q ? q->posted.count + q->input.count : 0;
  pthread_mutex_unlock(&gUserLock);
  return n;
}

ZVCE_API void zvceTestLogCalls(BOOL on) {
  pthread_mutex_lock(&gLogLock);
  gLogOn = on != FALSE;
  pthread_mutex_unlock(&gLogLock);
}

ZVCE_API const char *zvceTestCallLog(void) {
  pthread_mutex_lock(&gLogLock);
  const char *log = gLog ? gLog : "";
  pthread_mutex_unlock(&gLogLock);
  return log;
}

ZVCE_API void zvceTestClearCallLog(void) {
  pthread_mutex_lock(&gLogLock);
  gLogLength = 0;
  if (gLog)
    gLog[0] = 0;
  pthread_mutex_unlock(&gLogLock);
}

ZVCE_API void zvceTestResetWindows(void) {
  pthread_mutex_lock(&gUserLock);
  Window *windows = gWindows;
  gWindows = nullptr;
  for (Window *w = windows; w; w = w->next)
    w->gone = true;
  while (Timer *t = gTimers) {
    gTimers = t->next;
    free(t);
  }
  while (Class *c = gClasses) {
    gClasses = c->next;
    free(c->name);
    free(c);
  }
  for (Queue *q = gQueues; q; q = q->next) {
    freeRing(q->posted);
    freeRing(q->input);
    q->quit = false;
    memset(q->keys, 0, sizeof q->keys);
  }
  gFocus = gCapture = nullptr;
  gSerial = 0;
  gNextTimerId = 1;
  gQuota = kDefaultQuota;
  memset(gAsyncKeys, 0, sizeof gAsyncKeys);
  gButtons = 0;
  gCursor.x = gCursor.y = 0;
  pthread_mutex_unlock(&gUserLock);
  while (windows) {
    Window *next = windows->next;
    removeHandle(windows->handle, KIND_WINDOW);
    windows = next;
  }
}

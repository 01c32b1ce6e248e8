// The simulated DirectShow filter graph: one object answering
// IGraphBuilder, IMediaControl, IVideoWindow, IMediaEventEx, IMediaSeeking
// and IBasicVideo with one reference count.  It decodes nothing: RenderFile
// finds the media's duration, frame interval and native size in the test
// catalogue or a descriptor file, and playback is arithmetic on the clock.
//
// Position [100 ns]: `position` at tick `anchor` (GetTickCount, ms); while
// running it moves by the elapsed milliseconds x 10^4 x rate, held inside
// [0, duration].  Every state, rate or position change folds the elapsed
// time into `position` first.
//
// Events: EC_VIDEO_SIZE_CHANGED is raised by the first Pause or Run of media
// with video, EC_COMPLETE once when a running graph reaches the end (seen
// at each call on the graph and each clock move; a seek before the end or
// a new Run arms it again), and tests queue any code.  Each event queued
// while a notify window is set posts its message with lParam the instance
// data, as the graph's own threads do.
//
// Video window: while the graph is paused or running, the window visible
// (AutoShow: visible from the start) and owned, the current frame's colour
// fills the window's rectangle clipped to the owner's client area, and is
// drawn again after each paint of the owner.  Moving, hiding or stopping it
// invalidates the area it covered, so the owner paints it back.
//
// Locks: gGraphLock, then the window manager's and GDI's (never the other
// way round).  Posts, invalidation and drawing are done after gGraphLock is
// released, from a snapshot, so no window-manager call runs under it.
#include "zvce_internal.h"

#include "dshow.h"
#include "zvce/test.h"

#include <math.h>
#include <new>
#include <stdio.h>

namespace zvce {

namespace {

typedef ZVCE_TEST_MEDIA Media;

struct CatalogueEntry {
  char *url;
  Media media;
  CatalogueEntry *next;
};

struct Event {
  LONG code;
  LONG_PTR param1, param2;
};

// What a graph asks of the window manager once its lock is released.
struct Effects {
  HWND postWindow;
  UINT postMessage;
  LPARAM postInstance;
  unsigned posts;
  HWND invalidateWindow;
  RECT invalidate;  // owner client coordinates; empty: nothing
  bool draw;        // draw the graph's frame (looked up again by serial)
  unsigned serial;
};

class Graph;

pthread_mutex_t gGraphLock = PTHREAD_MUTEX_INITIALIZER;
CatalogueEntry *gCatalogue = nullptr;
Graph *gGraphs = nullptr;  // live graphs, oldest first
unsigned gGraphSerial = 0;

bool emptyRect(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

const CatalogueEntry *findMedia(const char *url) {
  for (CatalogueEntry *e = gCatalogue; e; e = e->next)
    if (strcmp(e->url, url) == 0)
      return e;
  return nullptr;
}

bool validMedia(const Media &m) {
  return m.duration > 0 && m.frameInterval > 0 && m.width >= 0 && m.height >= 0 &&
         (m.width == 0) == (m.height == 0) && m.width <= 0xFFFF && m.height <= 0xFFFF;
}

// Reads a descriptor file; VFW_E_NOT_FOUND when it cannot be opened,
// VFW_E_INVALID_FILE_FORMAT when it does not read.
HRESULT readDescriptor(const char *path, Media &m) {
  FILE *f = fopen(path, "rb");
  if (!f)
    return VFW_E_NOT_FOUND;
  char text[1024];
  const size_t n = fread(text, 1, sizeof text - 1, f);
  const bool whole = feof(f) != 0;
  fclose(f);
  text[n] = 0;
  if (!whole || strlen(text) != n || strncmp(text, "zvce-media\n", 11) != 0)
    return VFW_E_INVALID_FILE_FORMAT;
  long long duration = -1, frame = -1, width = -1, height = -1;
  for (char *line = text + 11; *line;) {
    char *end = strchr(line, '\n');
    if (!end)
      return VFW_E_INVALID_FILE_FORMAT;
    *end = 0;
    char *rest = nullptr;
    if (strncmp(line, "duration=", 9) == 0)
      duration = strtoll(line + 9, &rest, 10);
    else if (strncmp(line, "frame=", 6) == 0)
      frame = strtoll(line + 6, &rest, 10);
    else if (strncmp(line, "size=", 5) == 0) {
      width = strtoll(line + 5, &rest, 10);
      if (*rest != 'x')
        return VFW_E_INVALID_FILE_FORMAT;
      height = strtoll(rest + 1, &rest, 10);
    }
    if (!rest || *rest || rest == line)
      return VFW_E_INVALID_FILE_FORMAT;
    line = end + 1;
  }
  // Milliseconds, kept below 2^40 so that 100 ns units cannot overflow.
  const long long kMaxMs = 1ll << 40;
  if (duration <= 0 || duration > kMaxMs || frame <= 0 || frame > kMaxMs || width < 0 ||
      height < 0 || width > 0xFFFF || height > 0xFFFF)
    return VFW_E_INVALID_FILE_FORMAT;
  m.duration = duration * 10000;
  m.frameInterval = frame * 10000;
  m.width = static_cast<LONG>(width);
  m.height = static_cast<LONG>(height);
  m.renderFailure = S_OK;
  return validMedia(m) ? S_OK : VFW_E_INVALID_FILE_FORMAT;
}

// The media a URL names, or the failure RenderFile answers.
HRESULT lookupMedia(const char *url, Media &m) {
  if (const CatalogueEntry *e = findMedia(url)) {
    m = e->media;
    return m.renderFailure == S_OK ? S_OK : m.renderFailure;
  }
  if (strncmp(url, "file://", 7) == 0) {
    const char *path = url + 7;
    if (strncmp(path, "localhost/", 10) == 0)
      path += 9;
    return path[0] == '/' && !strchr(path, '%') ? readDescriptor(path, m) : VFW_E_NOT_FOUND;
  }
  return url[0] == '/' ? readDescriptor(url, m) : VFW_E_NOT_FOUND;
}

class Graph final : public IGraphBuilder,
                    public IMediaControl,
                    public IVideoWindow,
                    public IMediaEventEx,
                    public IMediaSeeking,
                    public IBasicVideo {
public:
  // --- IUnknown ------------------------------------------------------------------
  HRESULT QueryInterface(REFIID iid, void **out) override {
    if (!out)
      return E_POINTER;
    *out = nullptr;
    Failable fail = FAIL_COUNT;
    if (iid == IID_IUnknown || iid == IID_IGraphBuilder)
      *out = static_cast<IGraphBuilder *>(this);
    else if (iid == IID_IMediaControl)
      *out = static_cast<IMediaControl *>(this), fail = FAIL_QI_MEDIACONTROL;
    else if (iid == IID_IVideoWindow)
      *out = static_cast<IVideoWindow *>(this), fail = FAIL_QI_VIDEOWINDOW;
    else if (iid == IID_IMediaEventEx)
      *out = static_cast<IMediaEventEx *>(this), fail = FAIL_QI_MEDIAEVENTEX;
    else if (iid == IID_IMediaSeeking)
      *out = static_cast<IMediaSeeking *>(this), fail = FAIL_QI_MEDIASEEKING;
    else if (iid == IID_IBasicVideo)
      *out = static_cast<IBasicVideo *>(this), fail = FAIL_QI_BASICVIDEO;
    else
      return E_NOINTERFACE;
    if (fail != FAIL_COUNT && shouldFail(fail)) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return __atomic_add_fetch(&m_refs, 1, __ATOMIC_ACQ_REL); }

  ULONG Release() override {
    const ULONG left = __atomic_sub_fetch(&m_refs, 1, __ATOMIC_ACQ_REL);
    if (left == 0)
      destroy(this);
    return left;
  }

  // --- IGraphBuilder -------------------------------------------------------------
  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    if (!file)
      return E_POINTER;
    if (shouldFail(FAIL_RENDERFILE))
      return E_OUTOFMEMORY;
    const size_t units = wideLength(file);
    const size_t bytes = utf16ToUtf8(file, units, nullptr, 0);
    char *url = static_cast<char *>(malloc(bytes + 1));
    if (!url)
      return E_OUTOFMEMORY;
    utf16ToUtf8(file, units, url, bytes);
    url[bytes] = 0;
    pthread_mutex_lock(&gGraphLock);
    HRESULT hr = m_rendered ? VFW_E_WRONG_STATE : lookupMedia(url, m_media);
    if (hr == S_OK) {
      m_rendered = true;
      free(m_url);
      m_url = url;
      url = nullptr;
    }
    pthread_mutex_unlock(&gGraphLock);
    free(url);
    return hr;
  }

  // --- IMediaControl -------------------------------------------------------------
  HRESULT Run() override { return changeState(State_Running); }
  HRESULT Pause() override { return changeState(State_Paused); }
  HRESULT Stop() override { return changeState(State_Stopped); }

  HRESULT GetState(LONG, OAFilterState *state) override {
    if (!state)
      return E_POINTER;
    Effects fx = begin();
    *state = m_state;
    return end(fx, S_OK);
  }

  // --- IVideoWindow --------------------------------------------------------------
  HRESULT put_Owner(OAHWND owner) override {
    if (shouldFail(FAIL_PUT_OWNER))
      return E_FAIL;
    Effects fx = begin();
    if (!hasVideo())
      return end(fx, E_NOINTERFACE);
    uncover(fx);
    m_owner = reinterpret_cast<HWND>(owner);
    fx.draw = true;
    return end(fx, S_OK);
  }

  HRESULT put_WindowStyle(LONG style) override {
    if (shouldFail(FAIL_PUT_WINDOWSTYLE))
      return E_FAIL;
    Effects fx = begin();
    if (!hasVideo())
      return end(fx, E_NOINTERFACE);
    m_style = style;
    return end(fx, S_OK);
  }

  HRESULT put_Visible(LONG visible) override {
    Effects fx = begin();
    if (!hasVideo())
      return end(fx, E_NOINTERFACE);
    if (visible != OATRUE && visible != OAFALSE)
      return end(fx, E_INVALIDARG);
    if (visible == OAFALSE)
      uncover(fx);
    m_visible = visible == OATRUE;
    fx.draw = true;
    return end(fx, S_OK);
  }

  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    Effects fx = begin();
    if (!hasVideo())
      return end(fx, E_NOINTERFACE);
    if (width < 0 || height < 0)
      return end(fx, E_INVALIDARG);
    uncover(fx);
    m_window.left = left;
    m_window.top = top;
    // Sums in 64 bits: a rectangle reaching past LONG's range is cut.
    const LONGLONG right = static_cast<LONGLONG>(left) + width;
    const LONGLONG bottom = static_cast<LONGLONG>(top) + height;
    m_window.right = right > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(right);
    m_window.bottom = bottom > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(bottom);
    fx.draw = true;
    return end(fx, S_OK);
  }

  // --- IMediaEventEx -------------------------------------------------------------
  HRESULT GetEvent(LONG *code, LONG_PTR *param1, LONG_PTR *param2, LONG) override {
    if (!code || !param1 || !param2)
      return E_POINTER;
    Effects fx = begin();
    if (m_eventCount == 0) {
      *code = 0;
      *param1 = *param2 = 0;
      return end(fx, E_ABORT);
    }
    const Event &e = m_events[m_eventHead];
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    m_eventHead = (m_eventHead + 1) % m_eventCapacity;
    --m_eventCount;
    return end(fx, S_OK);
  }

  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override {
    if (shouldFail(FAIL_SETNOTIFYWINDOW))
      return E_OUTOFMEMORY;
    Effects fx = begin();
    m_notifyWindow = reinterpret_cast<HWND>(window);
    m_notifyMessage = message;
    m_instance = instance;
    return end(fx, S_OK);
  }

  // --- IMediaSeeking -------------------------------------------------------------
  HRESULT GetCapabilities(DWORD *caps) override {
    if (!caps)
      return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }

  HRESULT SetTimeFormat(const GUID *format) override {
    if (!format)
      return E_POINTER;
    if (shouldFail(FAIL_SETTIMEFORMAT))
      return E_OUTOFMEMORY;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }

  HRESULT GetDuration(LONGLONG *duration) override {
    if (!duration)
      return E_POINTER;
    Effects fx = begin();
    if (!m_rendered)
      return end(fx, VFW_E_WRONG_STATE);
    *duration = m_media.duration;
    return end(fx, S_OK);
  }

  HRESULT GetCurrentPosition(LONGLONG *current) override {
    if (!current)
      return E_POINTER;
    Effects fx = begin();
    if (!m_rendered)
      return end(fx, VFW_E_WRONG_STATE);
    *current = positionNow();
    return end(fx, S_OK);
  }

  HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *, DWORD) override {
    const DWORD how = currentFlags & 3;
    if (how != AM_SEEKING_NoPositioning && !current)
      return E_POINTER;
    Effects fx = begin();
    if (!m_rendered)
      return end(fx, VFW_E_WRONG_STATE);
    if (how == AM_SEEKING_NoPositioning)
      return end(fx, S_OK);
    LONGLONG target = *current;
    if (how != AM_SEEKING_AbsolutePositioning) {
      const LONGLONG now = positionNow();
      target = target > m_media.duration ? m_media.duration : target;
      target = target < -m_media.duration ? -m_media.duration : target;
      target += now;
    }
    fold();
    m_position = clampPosition(target);
    if (m_position < m_media.duration)
      m_completed = false;
    fx.draw = true;
    return end(fx, S_OK);
  }

  // Reverse and stopped playback is not offered: rates must be positive.
  HRESULT SetRate(double rate) override {
    Effects fx = begin();
    if (!(rate > 0.0) || !isfinite(rate))
      return end(fx, E_INVALIDARG);
    fold();
    m_rate = rate;
    return end(fx, S_OK);
  }

  HRESULT GetRate(double *rate) override {
    if (!rate)
      return E_POINTER;
    Effects fx = begin();
    *rate = m_rate;
    return end(fx, S_OK);
  }

  // --- IBasicVideo ---------------------------------------------------------------
  HRESULT GetVideoSize(LONG *width, LONG *height) override {
    if (!width || !height)
      return E_POINTER;
    Effects fx = begin();
    if (!hasVideo())
      return end(fx, E_NOINTERFACE);
    *width = m_media.width;
    *height = m_media.height;
    return end(fx, S_OK);
  }

  // --- the simulation ------------------------------------------------------------
  static Graph *make() {
    void *mem = calloc(1, sizeof(Graph));
    if (!mem)
      return nullptr;
    Graph *g = new (mem) Graph();
    g->m_refs = 1;
    g->m_rate = 1.0;
    g->m_visible = true;
    g->m_style = 0;
    pthread_mutex_lock(&gGraphLock);
    g->m_serial = ++gGraphSerial;
    Graph **tail = &gGraphs;
    while (*tail)
      tail = &(*tail)->m_next;
    *tail = g;
    pthread_mutex_unlock(&gGraphLock);
    return g;
  }

  static void destroy(Graph *g) {
    pthread_mutex_lock(&gGraphLock);
    for (Graph **p = &gGraphs; *p; p = &(*p)->m_next) {
      if (*p == g) {
        *p = g->m_next;
        break;
      }
    }
    Effects fx = {};
    g->uncover(fx);
    pthread_mutex_unlock(&gGraphLock);
    apply(fx);
    free(g->m_events);
    free(g->m_url);
    g->~Graph();
    free(g);
  }

  // Under gGraphLock: raises the end when it is reached; the effects to
  // apply afterwards.
  void poll(Effects &fx) {
    if (!m_rendered)
      return;
    if (m_state == State_Running && !m_completed && positionNow() >= m_media.duration) {
      m_completed = true;
      queue(fx, EC_COMPLETE, S_OK, 0);
    }
    const unsigned frame = frameNow();
    if (frame != m_shownFrame)
      fx.draw = true;
  }

  // Under gGraphLock.
  bool queue(Effects &fx, LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (m_eventCount == m_eventCapacity) {
      const unsigned capacity = m_eventCapacity ? m_eventCapacity * 2 : 8;
      Event *events = static_cast<Event *>(malloc(capacity * sizeof(Event)));
      if (!events)
        return false;
      for (unsigned i = 0; i < m_eventCount; ++i)
        events[i] = m_events[(m_eventHead + i) % m_eventCapacity];
      free(m_events);
      m_events = events;
      m_eventCapacity = capacity;
      m_eventHead = 0;
    }
    m_events[(m_eventHead + m_eventCount) % m_eventCapacity] = {code, param1, param2};
    ++m_eventCount;
    if (m_notifyWindow) {
      fx.postWindow = m_notifyWindow;
      fx.postMessage = static_cast<UINT>(m_notifyMessage);
      fx.postInstance = m_instance;
      ++fx.posts;
    }
    return true;
  }

  // Under gGraphLock: the area shown on the screen now, in the owner's
  // client coordinates; empty when nothing is drawn.
  RECT shownArea() const {
    RECT none = {0, 0, 0, 0};
    if (!hasVideo() || !m_owner || !m_visible || m_state == State_Stopped || emptyRect(m_window))
      return none;
    return m_window;
  }

  // Under gGraphLock: what it covered is to be painted by the owner again.
  void uncover(Effects &fx) {
    const RECT shown = shownArea();
    if (!emptyRect(shown)) {
      fx.invalidateWindow = m_owner;
      fx.invalidate = shown;
    }
  }

  // Without gGraphLock: draws the frame of a live graph.
  static void drawGraph(unsigned serial, HWND onlyOwner) {
    pthread_mutex_lock(&gGraphLock);
    Graph *g = gGraphs;
    while (g && g->m_serial != serial)
      g = g->m_next;
    RECT area = {0, 0, 0, 0};
    HWND owner = nullptr;
    unsigned frame = 0;
    if (g && (!onlyOwner || g->m_owner == onlyOwner)) {
      area = g->shownArea();
      owner = g->m_owner;
      frame = g->frameNow();
      g->m_shownFrame = frame;
    }
    pthread_mutex_unlock(&gGraphLock);
    RECT place;
    bool visible = false;
    if (emptyRect(area) || !windowPlacement(owner, place, visible) || !visible)
      return;
    // A child window is clipped to its parent's client area.
    const LONGLONG w = static_cast<LONGLONG>(place.right) - place.left;
    const LONGLONG h = static_cast<LONGLONG>(place.bottom) - place.top;
    const LONGLONG left = area.left > 0 ? area.left : 0, top = area.top > 0 ? area.top : 0;
    const LONGLONG right = area.right < w ? area.right : w;
    const LONGLONG bottom = area.bottom < h ? area.bottom : h;
    if (left >= right || top >= bottom)
      return;
    RECT screen = {static_cast<LONG>(place.left + left), static_cast<LONG>(place.top + top),
                   static_cast<LONG>(place.left + right), static_cast<LONG>(place.top + bottom)};
    fillScreen(screen, zvceTestFrameColour(frame));
  }

  static void apply(const Effects &fx) {
    for (unsigned i = 0; i < fx.posts; ++i)
      PostMessageW(fx.postWindow, fx.postMessage, 0, fx.postInstance);
    if (fx.invalidateWindow && !emptyRect(fx.invalidate))
      InvalidateRect(fx.invalidateWindow, &fx.invalidate, FALSE);
    if (fx.draw)
      drawGraph(fx.serial, nullptr);
  }

  void info(ZVCE_TEST_GRAPH &out) const {
    memset(&out, 0, sizeof out);
    out.serial = m_serial;
    out.refs = __atomic_load_n(&m_refs, __ATOMIC_ACQUIRE);
    out.rendered = m_rendered;
    out.video = hasVideo();
    out.state = m_state;
    out.position = m_rendered ? positionNow() : 0;
    out.duration = m_rendered ? m_media.duration : 0;
    out.rate = m_rate;
    out.notifyWindow = m_notifyWindow;
    out.notifyMessage = m_notifyMessage;
    out.instance = m_instance;
    out.owner = m_owner;
    out.style = m_style;
    out.visible = m_visible;
    out.window = m_window;
    out.queuedEvents = m_eventCount;
    out.frame = frameNow();
    if (m_url) {
      strncpy(out.url, m_url, sizeof out.url - 1);
    }
  }

  Graph *m_next = nullptr;
  unsigned m_serial = 0;

private:
  bool hasVideo() const { return m_rendered && m_media.width > 0; }

  LONGLONG clampPosition(LONGLONG p) const {
    return p < 0 ? 0 : p > m_media.duration ? m_media.duration : p;
  }

  // [100 ns]
  LONGLONG positionNow() const {
    if (m_state != State_Running)
      return m_position;
    const DWORD elapsed = GetTickCount() - m_anchor;  // wrap-safe
    const double moved = static_cast<double>(elapsed) * 10000.0 * m_rate;
    const double limit = static_cast<double>(m_media.duration);
    const double p = static_cast<double>(m_position) + moved;
    return p >= limit ? m_media.duration : clampPosition(static_cast<LONGLONG>(p));
  }

  unsigned frameNow() const {
    if (!m_rendered)
      return 0;
    LONGLONG p = positionNow();
    if (p >= m_media.duration)
      p = m_media.duration - 1;
    return static_cast<unsigned>(p / m_media.frameInterval);
  }

  // The elapsed time becomes part of the position.
  void fold() {
    m_position = positionNow();
    m_anchor = GetTickCount();
  }

  HRESULT changeState(OAFilterState state) {
    Effects fx = begin();
    if (!m_rendered)
      return end(fx, VFW_E_WRONG_STATE);
    if (state == State_Stopped)
      uncover(fx);
    fold();
    if (state == State_Running && m_state != State_Running)
      m_completed = false;
    m_state = state;
    if (state != State_Stopped && hasVideo() && !m_sizeTold) {
      m_sizeTold = true;
      queue(fx, EC_VIDEO_SIZE_CHANGED,
            static_cast<LONG_PTR>((static_cast<DWORD>(m_media.height) << 16) |
                                  static_cast<DWORD>(m_media.width)),
            0);
    }
    fx.draw = true;
    return end(fx, S_OK);
  }

  // Every call that reads or changes the state runs between these two:
  // begin takes the lock and lets time act, end releases it and carries out
  // what the call caused.
  Effects begin() {
    pthread_mutex_lock(&gGraphLock);
    Effects fx = {};
    fx.serial = m_serial;
    poll(fx);
    return fx;
  }

  HRESULT end(const Effects &fx, HRESULT hr) {
    pthread_mutex_unlock(&gGraphLock);
    apply(fx);
    return hr;
  }

  ULONG m_refs = 0;
  bool m_rendered = false;
  Media m_media = {};
  char *m_url = nullptr;
  OAFilterState m_state = State_Stopped;
  LONGLONG m_position = 0;  // [100 ns] at m_anchor
  DWORD m_anchor = 0;       // GetTickCount [ms]
  double m_rate = 1.0;
  bool m_completed = false;  // EC_COMPLETE raised for this run
  bool m_sizeTold = false;   // EC_VIDEO_SIZE_CHANGED raised
  HWND m_notifyWindow = nullptr;
  LONG m_notifyMessage = 0;
  LONG_PTR m_instance = 0;
  HWND m_owner = nullptr;
  LONG m_style = 0;
  bool m_visible = true;
  RECT m_window = {0, 0, 0, 0};
  unsigned m_shownFrame = ~0u;
  Event *m_events = nullptr;  // a ring
  unsigned m_eventHead = 0, m_eventCount = 0, m_eventCapacity = 0;
};

Graph *graphAt(unsigned index) {
  Graph *g = gGraphs;
  while (g && index--)
    g = g->m_next;
  return g;
}

// Polls every live graph and applies the effects without the lock; with
// `redraw`, draws the frames over `onlyOwner` (null: every owner) too.  Graphs are named by serial, so one released meanwhile is skipped.
void forEachGraph(HWND onlyOwner, bool redraw) {
  for (unsigned serial = 0;;) {
    pthread_mutex_lock(&gGraphLock);
    Graph *g = gGraphs;
    while (g && g->m_serial <= serial)
      g = g->m_next;
    Effects fx = {};
    if (g) {
      serial = g->m_serial;
      fx.serial = serial;
      g->poll(fx);
    }
    pthread_mutex_unlock(&gGraphLock);
    if (!g)
      return;
    const bool draw = fx.draw || redraw;
    fx.draw = false;
    Graph::apply(fx);
    if (draw)
      Graph::drawGraph(serial, onlyOwner);
  }
}

}  // namespace

HRESULT createFilterGraph(const GUID &iid, void **out) {
  Graph *g = Graph::make();
  if (!g)
    return E_OUTOFMEMORY;
  const HRESULT hr = g->QueryInterface(iid, out);
  g->Release();  // the caller's reference is the one QueryInterface took
  return hr;
}

void mediaClockMoved() { forEachGraph(nullptr, false); }

void mediaOwnerPainted(HWND owner) {
  if (owner)
    forEachGraph(owner, true);
}

}  // namespace zvce

using namespace zvce;

ZVCE_API BOOL zvceTestAddMedia(const char *url, const ZVCE_TEST_MEDIA *media) {
  if (!url || (media && !validMedia(*media)))
    return FALSE;
  pthread_mutex_lock(&gGraphLock);
  CatalogueEntry **p = &gCatalogue;
  while (*p && strcmp((*p)->url, url) != 0)
    p = &(*p)->next;
  BOOL ok = TRUE;
  if (*p && !media) {
    CatalogueEntry *e = *p;
    *p = e->next;
    free(e->url);
    free(e);
  } else if (*p) {
    (*p)->media = *media;
  } else if (media) {
    CatalogueEntry *e = static_cast<CatalogueEntry *>(calloc(1, sizeof(CatalogueEntry)));
    char *copy = static_cast<char *>(malloc(strlen(url) + 1));
    if (e && copy) {
      strcpy(copy, url);
      e->url = copy;
      e->media = *media;
      *p = e;
    } else {
      free(e);
      free(copy);
      ok = FALSE;
    }
  }
  pthread_mutex_unlock(&gGraphLock);
  return ok;
}

ZVCE_API void zvceTestClearMedia(void) {
  pthread_mutex_lock(&gGraphLock);
  while (CatalogueEntry *e = gCatalogue) {
    gCatalogue = e->next;
    free(e->url);
    free(e);
  }
  pthread_mutex_unlock(&gGraphLock);
}

ZVCE_API unsigned zvceTestGraphs(void) {
  pthread_mutex_lock(&gGraphLock);
  unsigned n = 0;
  for (Graph *g = gGraphs; g; g = g->m_next)
    ++n;
  pthread_mutex_unlock(&gGraphLock);
  return n;
}

ZVCE_API BOOL zvceTestGraphInfo(unsigned index, ZVCE_TEST_GRAPH *info) {
  if (!info)
    return FALSE;
  pthread_mutex_lock(&gGraphLock);
  Graph *g = graphAt(index);
  if (g)
    g->info(*info);
  pthread_mutex_unlock(&gGraphLock);
  return g ? TRUE : FALSE;
}

ZVCE_API BOOL zvceTestQueueMediaEvent(unsigned index, LONG code, LONG_PTR param1,
                                      LONG_PTR param2) {
  pthread_mutex_lock(&gGraphLock);
  Graph *g = graphAt(index);
  Effects fx = {};
  const bool ok = g && g->queue(fx, code, param1, param2);
  pthread_mutex_unlock(&gGraphLock);
  Graph::apply(fx);
  return ok ? TRUE : FALSE;
}

ZVCE_API uint32_t zvceTestFrameColour(unsigned frame) {
  // A colour no view is likely to paint by chance: the index in green and
  // blue, a fixed red.
  return 0x00300000u | (frame & 0xFFFFu);
}

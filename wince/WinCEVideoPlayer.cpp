// The DirectShow video player.  See WinCEVideoPlayer.h for the protocol.
//
// COM stays balanced: the player uninitialises COM only after its own
// CoInitializeEx succeeded, and releases every interface it obtained
// (IBasicVideo included) wherever a build stopped.  A graph without a video
// renderer (audio-only media) answers E_NOINTERFACE from its video window:
// the player then goes on without one, so such media still report their end
// and their errors.
#include "wince/WinCEVideoPlayer.h"

#include <windows.h>
#include <dshow.h>

#include "core/ZVUnit32.h"
#include "core/ZVWString.h"
#include "platform/ZVPlatform.h"
#include "wince/internal/WinCEWide.h"

#include <climits>
#include <cmath>

// The qualified name that opens each trace line.
#define ZV_PLAYER_NAME(function) "zorva::WinCEVideoPlayer::" #function

namespace zorva {

namespace {

// The table of players, main thread only: ids count up from 1 and are never
// given twice.
WinCEVideoPlayer *gPlayers = nullptr;
intptr_t gLastId = 0;

// The interface, or null with false.
template <class T> bool queryInterfaceOf(IGraphBuilder *graph, REFIID iid, T *&out) {
  if (SUCCEEDED(graph->QueryInterface(iid, reinterpret_cast<void **>(&out))) && out)
    return true;
  out = nullptr;
  return false;
}

template <class T> void releaseInterface(T *&p) {
  if (p) {
    p->Release();
    p = nullptr;
  }
}

void trace(const char *format, ...) {
  ZVPlatformPublic *platform = ZVPlatformPublic::instance();
  if (!platform)
    return;
  va_list args;
  va_start(args, format);
  platform->print(LOG_ERROR, format, args);
  va_end(args);
}

}  // namespace

// --- life and the table ----------------------------------------------------------

WinCEVideoPlayer::WinCEVideoPlayer(ZVMediaListener &listener, HWND owner)
    : ZVVideoPlayer(listener), m_notifier(listener),
      m_location(INT_MAX, INT_MAX, INT_MIN, INT_MIN), m_videoWidth(-1), m_videoHeight(-1),
      m_graph(nullptr), m_control(nullptr), m_window(nullptr), m_events(nullptr),
      m_seeking(nullptr), m_owner(owner), m_comStarted(false), m_id(++gLastId),
      m_next(gPlayers), m_previous(nullptr) {
  m_storedTime = 0.0;
  if (gPlayers)
    gPlayers->m_previous = this;
  gPlayers = this;
}

WinCEVideoPlayer *WinCEVideoPlayer::create(ZVMediaListener &listener, HWND owner) {
  return new WinCEVideoPlayer(listener, owner);
}

WinCEVideoPlayer::~WinCEVideoPlayer() {
  releaseGraph();
  if (m_previous)
    m_previous->m_next = m_next;
  else
    gPlayers = m_next;
  if (m_next)
    m_next->m_previous = m_previous;
}

void WinCEVideoPlayer::handleMessage(intptr_t id) {
  for (WinCEVideoPlayer *p = gPlayers; p; p = p->m_next) {
    if (p->m_id == id) {
      p->handleEvent();
      return;
    }
  }
}

unsigned WinCEVideoPlayer::livePlayers() {
  unsigned n = 0;
  for (WinCEVideoPlayer *p = gPlayers; p; p = p->m_next)
    ++n;
  return n;
}

void WinCEVideoPlayer::releaseGraph() {
  releaseInterface(m_seeking);
  if (m_events) {
    // Messages already posted stay in the queue (as with DirectShow); they
    // carry an id that the next graph does not use.
    m_events->SetNotifyWindow(0, 0, 0);
    releaseInterface(m_events);
  }
  if (m_window) {
    m_window->put_Visible(OAFALSE);
    m_window->put_Owner(0);
    releaseInterface(m_window);
  }
  releaseInterface(m_control);
  releaseInterface(m_graph);
  if (m_comStarted) {
    CoUninitialize();
    m_comStarted = false;
  }
}

// --- control ----------------------------------------------------------------------

void WinCEVideoPlayer::load(const ZVUrl &url) {
  // A new URL: the old graph goes as the destructor releases it.  (A failed
  // build left no graph, so loading again builds again.)
  if (m_graph && url != m_url)
    releaseGraph();
  m_url = url;
  buildFilterGraph();
  pause();
}

void WinCEVideoPlayer::start() {
  const ZVString text = tracedUrl();
  trace("%s %.*s\n", ZV_PLAYER_NAME(start), static_cast<int>(text.getLength()),
        text.getChars() ? text.getChars() : "");
  if (m_control) {
    m_control->Run();
    m_notifier.set(ZVMediaStateNotifier::kPlaying);
  }
}

void WinCEVideoPlayer::stop() {
  // The state stays what it was.
  if (m_control)
    m_control->Stop();
}

void WinCEVideoPlayer::pause() {
  if (m_control) {
    m_control->Pause();
    m_notifier.set(ZVMediaStateNotifier::kPaused);
  }
}

void WinCEVideoPlayer::play() {
  if (m_control) {
    m_control->Run();
    m_notifier.set(ZVMediaStateNotifier::kPlaying);
  }
}

bool WinCEVideoPlayer::isPaused() {
  if (!m_control)
    return true;
  OAFilterState state;
  if (FAILED(m_control->GetState(0, &state)))
    return false;
  return state == State_Paused;
}

// --- positions and speed ---------------------------------------------------------

double WinCEVideoPlayer::getPosition() {
  LONGLONG position;
  if (m_seeking && SUCCEEDED(m_seeking->GetCurrentPosition(&position))) {
    const double seconds = static_cast<double>(position) * 1e-7;
    trace("%s %lf\n", ZV_PLAYER_NAME(getPosition), seconds);
    return seconds;
  }
  trace("%s \n", ZV_PLAYER_NAME(getPosition));
  return 0.0;
}

void WinCEVideoPlayer::setPosition(double seconds) {
  if (!m_seeking)
    return;
  // 100 ns units, saturating; NaN gives 0.
  LONGLONG current = zvInt64FromDouble(seconds, 1e7);
  LONGLONG stop = 0;
  m_seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                          AM_SEEKING_NoPositioning);
}

double WinCEVideoPlayer::getDuration() {
  LONGLONG duration;
  if (m_seeking && SUCCEEDED(m_seeking->GetDuration(&duration))) {
    const double seconds = static_cast<double>(duration) * 1e-7;
    trace("%s %lf\n", ZV_PLAYER_NAME(getDuration), seconds);
    return seconds;
  }
  trace("%s \n", ZV_PLAYER_NAME(getDuration));
  return -1.0;
}

void WinCEVideoPlayer::setStoredTime(double time) {
  m_storedTime = time;
  setPosition(time);
}

double WinCEVideoPlayer::getSpeed() {
  double rate;
  if (m_seeking && SUCCEEDED(m_seeking->GetRate(&rate)))
    return rate;
  return 1.0;
}

void WinCEVideoPlayer::setSpeed(double rate) {
  trace("%s %lf\n", ZV_PLAYER_NAME(setSpeed), rate);
  if (!m_seeking)
    return;
  DWORD caps = 0;
  m_seeking->GetCapabilities(&caps);
  trace("%s caps=%x\n", ZV_PLAYER_NAME(setSpeed), static_cast<unsigned>(caps));
  m_seeking->SetRate(rate);
}

// --- the video window ------------------------------------------------------------

void WinCEVideoPlayer::setLocation(const ZVRect<int> &location) {
  trace("%s %d,%d %d,%d\n", ZV_PLAYER_NAME(setLocation), location.left, location.top,
        location.right, location.bottom);
  m_location = location;
  updateVideoWindow();
}

void WinCEVideoPlayer::setAspectFlags(bool keepAspect, bool second) {
  ZVVideoPlayer::setAspectFlags(keepAspect, second);
  updateVideoWindow();
}

uint32_t WinCEVideoPlayer::getVideoWidth() {
  return m_videoWidth > 0 ? static_cast<uint32_t>(m_videoWidth) : 0;
}

uint32_t WinCEVideoPlayer::getVideoHeight() {
  return m_videoHeight > 0 ? static_cast<uint32_t>(m_videoHeight) : 0;
}

void WinCEVideoPlayer::updateVideoWindow() {
  if (m_location.left >= m_location.right || m_location.top >= m_location.bottom)
    return;
  trace("%s %d,%d %d,%d\n", ZV_PLAYER_NAME(updateVideoWindow), m_location.left, m_location.top,
        m_location.right, m_location.bottom);
  // Sizes in 64 bits: a location may span the whole int range.
  int64_t left = m_location.left, top = m_location.top;
  int64_t right = m_location.right, bottom = m_location.bottom;
  if ((m_flags & kKeepAspect) && m_videoWidth > 0 && m_videoHeight > 0) {
    const int64_t w = right - left, h = bottom - top;
    const double r = (static_cast<double>(m_videoHeight) / static_cast<double>(m_videoWidth)) *
                     (static_cast<double>(w) / static_cast<double>(h));
    if (r > 1.0) {
      // Taller than the location: pillars left and right.
      const int64_t width = static_cast<int64_t>(std::trunc(static_cast<double>(w) / r));
      left += (w - width) / 2;
      right = left + width;
    } else if (r < 1.0) {
      // Wider: bars above and below.
      const int64_t height = static_cast<int64_t>(std::trunc(static_cast<double>(h) * r));
      top += (h - height) / 2;
      bottom = top + height;
    }
  }
  if (m_window)
    m_window->SetWindowPosition(zvSaturate32(left), zvSaturate32(top), zvSaturate32(right - left),
                                zvSaturate32(bottom - top));
}

void WinCEVideoPlayer::videoSizeChanged() {
  if (!m_graph)
    return;
  IBasicVideo *video = nullptr;
  if (!queryInterfaceOf(m_graph, IID_IBasicVideo, video))
    return;
  LONG width = -1, height = -1;
  if (SUCCEEDED(video->GetVideoSize(&width, &height))) {
    m_videoWidth = width;
    m_videoHeight = height;
    trace("%s vidSize=%dx%d\n\n", ZV_PLAYER_NAME(videoSizeChanged), static_cast<int>(width),
          static_cast<int>(height));
  }
  video->Release();
  updateVideoWindow();
}

// --- events ------------------------------------------------------------------------

void WinCEVideoPlayer::handleEvent() {
  ZVDeletedCheck guard(m_deletedHook);
  LONG code;
  LONG_PTR param1, param2;
  while (m_events && SUCCEEDED(m_events->GetEvent(&code, &param1, &param2, 0))) {
    trace("%s ev=%X\n", ZV_PLAYER_NAME(handleEvent), static_cast<unsigned>(code));
    // The event's parameters are freed before the listener hears of it: a
    // listener may delete the player, and with it the graph.
    IMediaEventEx *events = m_events;
    events->FreeEventParams(code, param1, param2);
    switch (code) {
    case EC_COMPLETE:
      m_notifier.set(ZVMediaStateNotifier::kEnded);
      break;
    case EC_ERRORABORT:
    case EC_STREAM_ERROR_STOPPED:
    case EC_STREAM_ERROR_STILLPLAYING:
    case EC_ERROR_STILLPLAYING:
      m_notifier.set(ZVMediaStateNotifier::kError);
      break;
    case EC_VIDEO_SIZE_CHANGED:
      videoSizeChanged();
      break;
    default:
      break;
    }
    if (guard.wasDeleted())
      return;
  }
}

// --- building the graph ------------------------------------------------------------

ZVString WinCEVideoPlayer::tracedUrl() const {
  if (m_url.getUser().isEmpty() && m_url.getPassword().isEmpty())
    return m_url.toString(true);
  ZVUrl bare(m_url);
  bare.setUser(ZVString());
  bare.setPassword(ZVString());
  return bare.toString(true);
}

bool WinCEVideoPlayer::buildFilterGraph() {
  if (m_graph)
    return true;
  trace("%s +\n", ZV_PLAYER_NAME(buildFilterGraph));
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    return false;
  m_comStarted = true;
  // Whatever step fails, the graph goes at once: a player without a graph
  // controls nothing, and the next load builds again.
  if (!buildSteps()) {
    releaseGraph();
    return false;
  }
  trace("%s -\n", ZV_PLAYER_NAME(buildFilterGraph));
  return true;
}

bool WinCEVideoPlayer::buildSteps() {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                              reinterpret_cast<void **>(&m_graph))) ||
      !m_graph) {
    m_graph = nullptr;
    return false;
  }
  if (!queryInterfaceOf(m_graph, IID_IMediaControl, m_control) ||
      !queryInterfaceOf(m_graph, IID_IVideoWindow, m_window) ||
      !queryInterfaceOf(m_graph, IID_IMediaEventEx, m_events) ||
      !queryInterfaceOf(m_graph, IID_IMediaSeeking, m_seeking))
    return false;

  const ZVString text = m_url.toString(true);
  const ZVWString wide(text);
  const ZVString traced = tracedUrl();
  const ZVWString tracedWide(traced);
  if (wide.isEmpty() || (tracedWide.isEmpty() && !traced.isEmpty()))
    return false;  // out of memory, or nothing to render
  trace("%s %S\n", ZV_PLAYER_NAME(buildFilterGraph), zv_wide(tracedWide));

  HRESULT hr = m_graph->RenderFile(zv_wide(wide), nullptr);
  if (FAILED(hr)) {
    trace("RenderFile rc=%x error=%d\n", static_cast<unsigned>(hr),
          static_cast<int>(GetLastError()));
    return false;
  }
  hr = m_window->put_Owner(reinterpret_cast<OAHWND>(m_owner));
  if (hr == E_NOINTERFACE) {
    // No video renderer: the media plays without a window.
    releaseInterface(m_window);
  } else if (FAILED(hr)) {
    trace("put_Owner rc=%x error=%d\n", static_cast<unsigned>(hr),
          static_cast<int>(GetLastError()));
    return false;
  } else if (FAILED(m_window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS))) {
    return false;
  }
  // Each graph gets a new id: messages an earlier graph posted name an id
  // that no player answers to any more.
  m_id = ++gLastId;
  if (FAILED(m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_owner), kEventMessage, m_id)))
    return false;
  return SUCCEEDED(m_seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
}

}  // namespace zorva

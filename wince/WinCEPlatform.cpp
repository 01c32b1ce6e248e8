// The Windows CE platform object; see WinCEPlatform.h.
#include "wince/WinCEPlatform.h"

#include <winsock2.h>  // before windows.h, as the device's headers want
#include <windows.h>
#include <objbase.h>

#include "core/ZVWString.h"
#include "net/ZVSocketCollection.h"
#include "net/internal/ZVSocketLayer.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVTimer.h"
#include "wince/WinCECallbackQueue.h"
#include "wince/WinCEPlatformView.h"
#include "wince/WinCEVideoPlayer.h"
#include "wince/internal/WinCEFiles.h"
#include "wince/internal/WinCEPlatformSocket.h"
#include "wince/internal/WinCESocketCollection.h"
#include "wince/internal/WinCEUrlPaths.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCELibraryLoader.h"
#include "wince/Win32PluginManager.h"
#include "wince/internal/WinCEWide.h"
#include "wince/internal/WinCEWindowClass.h"

#include <cstdio>
#include <cstring>

namespace zorva {

namespace {

const int kShowNormal = 1;  // SW_SHOWNORMAL
const int kShow = 5;        // SW_SHOW

// The private messages the window procedure handles itself.
const UINT kSocketMessage = 0x800;  // wParam the socket, lParam the event mask
const UINT kMediaMessage = WinCEVideoPlayer::kEventMessage;  // lParam a player's id

const int kShortestInterval = 10;  // [ms], one tick

// Window-procedure calls in progress (main thread).
uint32_t gNestingDepth = 0;

LRESULT CALLBACK classWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return WinCEPlatform::windowProc(window, message, wParam, lParam);
}

VOID CALLBACK systemTimerProc(HWND, UINT, UINT_PTR, DWORD) { WinCEPlatform::timerProc(); }

// The Windows CE view of an application view; null without one.
WinCEPlatformView *platformViewOf(ZVAppView *view) {
  return view ? static_cast<WinCEPlatformView *>(view->getPlatformView()) : nullptr;
}

// One process-wide running sum of GetTickCount's unsigned differences
// [ms], so the sum cannot jump at the tick count's wrap.  Main thread only.
struct TickSum {
  bool started;
  DWORD last;
  uint64_t total;

  uint64_t read(uint64_t (*start)(DWORD)) {
    const DWORD now = GetTickCount();
    if (!started) {
      started = true;
      total = start(now);
    } else {
      total += static_cast<DWORD>(now - last);
    }
    last = now;
    return total;
  }
};

TickSum gTicks;         // getTime's sum
TickSum gMilliseconds;  // getTimeMs's sum

// getTime starts as Windows CE's 24-bit tick field did.
uint64_t tickStart(DWORD now) { return (now / 10 & 0xFFFFFFu) * 10u + now % 10; }
uint64_t millisecondStart(DWORD now) { return now; }

}  // namespace

WinCEPlatform::WinCEPlatform(HINSTANCE__ *instance, int showCommand)
    : m_instance(instance),
      m_showCommand(showCommand),
      m_callbackQueue(nullptr),
      m_pluginManager(nullptr),
      m_locationServer(nullptr),
      m_systemTimer(0),
      m_ownsLoop(true),
      m_runningLoop(false),
      m_parentWindow(nullptr),
      m_previousInterval(-1),
      m_comStarts(0),
      m_mainWindow(nullptr) {
  ZVSocketLayer::install(WinCEPlatformSocket::create, WinCESocketCollection::create);
}

WinCEPlatform::WinCEPlatform(HINSTANCE__ *instance, HWND__ *parent)
    : m_instance(instance),
      m_showCommand(kShowNormal),
      m_callbackQueue(nullptr),
      m_pluginManager(nullptr),
      m_locationServer(nullptr),
      m_systemTimer(0),
      m_ownsLoop(false),
      m_runningLoop(false),
      m_parentWindow(parent),
      m_previousInterval(-1),
      m_comStarts(0),
      m_mainWindow(nullptr) {
  ZVSocketLayer::install(WinCEPlatformSocket::create, WinCESocketCollection::create);
}

WinCEPlatform::~WinCEPlatform() {
  // The socket collection and its thread end with the platform they post
  // to, and the socket layer with them: nothing of the library runs on a
  // thread of its own once the host has stopped it (nor after the library
  // is unloaded), and a socket deleted later makes no new collection.  A
  // newer platform keeps what it installed.
  if (ZVPlatform::instance() == this) {
    if (WinCESocketCollection *sockets = WinCESocketCollection::current()) {
      ZVSocketLayer::takeCollection();
      delete sockets;
    }
    ZVSocketLayer::install(nullptr, nullptr);
  }
  delete m_callbackQueue;
  m_callbackQueue = nullptr;
  if (m_systemTimer)
    KillTimer(nullptr, m_systemTimer);
  // COM is released as often as it was started, and only then.
  for (; m_comStarts > 0; --m_comStarts)
    CoUninitialize();
}

WinCEPlatform *WinCEPlatform::instance() {
  return static_cast<WinCEPlatform *>(ZVPlatform::instance());
}

Win32PluginManager *WinCEPlatform::createPluginManager(const ZVSubString &directories) {
  if (!m_pluginManager)
    m_pluginManager = new Win32PluginManager(directories);
  return m_pluginManager;
}

void WinCEPlatform::forgetPluginManager(Win32PluginManager *manager) {
  if (m_pluginManager == manager)
    m_pluginManager = nullptr;
}

void WinCEPlatform::setTimer() {
  publishMainWindow();
  // Every socket client polls; the first call makes the collection and
  // starts the socket-event thread, which posts its events to the main
  // window.  A collection that cannot be made now is tried again next time.
  if (ZVSocketCollection *sockets = ZVSocketCollection::instance()) {
    if (WinCESocketCollection *own = WinCESocketCollection::current())
      own->setEventTarget(postSocketMessage, this);
    sockets->notifyClients();
  }

  int32_t ticks;
  if (ZVTimer::getTimeToNext(ticks)) {
    // A late timer also gets the shortest interval.
    const int64_t wanted = static_cast<int64_t>(ticks) * 10;
    const int ms = wanted < kShortestInterval ? kShortestInterval
                   : wanted > USER_TIMER_MAXIMUM ? USER_TIMER_MAXIMUM
                                                 : static_cast<int>(wanted);
    // A running timer stays only when it fires every tick anyway.
    if (m_systemTimer && (ms > kShortestInterval || m_previousInterval > kShortestInterval)) {
      KillTimer(nullptr, m_systemTimer);
      m_systemTimer = 0;
    }
    m_previousInterval = ms;
    if (!m_systemTimer)
      m_systemTimer = SetTimer(nullptr, 0, static_cast<UINT>(ms), systemTimerProc);
  } else {
    if (m_systemTimer)
      KillTimer(nullptr, m_systemTimer);
    m_systemTimer = 0;
    m_previousInterval = -1;
  }
  if (m_callbackQueue)
    m_callbackQueue->rewake();
}

void WinCEPlatform::publishMainWindow() {
  const ZVArray<ZVAppView *, 1> &views = ZVApp::getAllAppViews();
  WinCEPlatformView *view = views.isEmpty() ? nullptr : platformViewOf(views[0]);
  HWND window = view ? view->getWindowHandle() : nullptr;
  if (m_mainWindow.exchange(window, std::memory_order_acq_rel) == window)
    return;
  if (m_callbackQueue)
    m_callbackQueue->mainWindowChanged();
  // Socket events kept for want of a window go to the new one.
  if (WinCESocketCollection *sockets = WinCESocketCollection::current())
    sockets->retryPosts();
}

void WinCEPlatform::flushAllViews() {
  // A flush may delete views: each index is checked against the list as it
  // is then.
  const ZVArray<ZVAppView *, 1> &views = ZVApp::getAllAppViews();
  for (unsigned int i = views.getCount(); i-- > 0;)
    if (i < views.getCount())
      if (WinCEPlatformView *view = platformViewOf(views[i]))
        view->flush();
}

intptr_t WinCEPlatform::windowProc(HWND__ *window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam) {
  WinCEPlatform *platform = instance();
  ++gNestingDepth;
  LRESULT result = 0;
  WinCEPlatformView *view = nullptr;
  switch (message) {
  case kSocketMessage:
    onSocketMessage(wParam, lParam);
    break;
  case WinCECallbackQueue::kWakeMessage:
    // Any process may post this message: only the queue's own wake-up of
    // the platform's own queue is ever called.
    if (platform && platform->m_callbackQueue &&
        wParam == reinterpret_cast<WPARAM>(&WinCECallbackQueue::wake) &&
        lParam == reinterpret_cast<LPARAM>(platform->m_callbackQueue))
      WinCECallbackQueue::wake(platform->m_callbackQueue);
    break;
  case kMediaMessage:
    // lParam names a player by id, never by address: a stale or forged id
    // finds no player and is dropped.
    WinCEVideoPlayer::handleMessage(static_cast<intptr_t>(lParam));
    break;
  default:
    view = reinterpret_cast<WinCEPlatformView *>(GetWindowLongPtrW(window, GWL_USERDATA));
    result = view ? view->windowProc(window, message, wParam, lParam)
                  : DefWindowProcW(window, message, wParam, lParam);
    // The message may have destroyed the window and its view: only a view
    // the window still names is touched again.
    if (view && reinterpret_cast<WinCEPlatformView *>(GetWindowLongPtrW(window, GWL_USERDATA)) != view)
      view = nullptr;
    break;
  }
  if (platform) {
    if (view)
      view->flush();
    else
      platform->flushAllViews();
  }
  if (--gNestingDepth == 0 && platform)
    platform->setTimer();
  return result;
}

void WinCEPlatform::timerProc() {
  WinCEPlatform *platform = instance();
  if (!platform)
    return;
  runTimersAndUpdateViews();
  platform->flushAllViews();
  platform->setTimer();
}

void WinCEPlatform::onSocketMessage(uintptr_t wParam, intptr_t lParam) {
  // The collection may not exist yet (it could not be made): then the
  // message names no socket it knows, and the next one tries again.
  if (!ZVSocketCollection::instance())
    return;
  if (WinCESocketCollection *sockets = WinCESocketCollection::current())
    sockets->onSocketMessage(reinterpret_cast<ZVSocketBase *>(wParam),
                             static_cast<unsigned int>(lParam));
}

bool WinCEPlatform::postSocketMessage(void *platform, ZVSocketBase *socket, unsigned int mask) {
  HWND window = static_cast<WinCEPlatform *>(platform)->getMainWindow();
  return window && PostMessageW(window, kSocketMessage, reinterpret_cast<WPARAM>(socket),
                                static_cast<LPARAM>(mask)) != FALSE;
}

int WinCEPlatform::takeShowCommand() {
  const int command = m_showCommand;
  m_showCommand = kShow;
  return command;
}

ZVPixMap *WinCEPlatform::createWindowPixMap(uint32_t width, uint32_t height,
                                            uint32_t bitsPerPixel) {
  // The first application view's window (the screen's DC while none exists).
  HWND window = getMainWindow();
  return WinCEPixMap::createForWindow(width, height, bitsPerPixel ? bitsPerPixel : 32, window);
}

// --- Platform operations ------------------------------------------------------

void WinCEPlatform::print(LogType, const char *format, va_list args) {
  char text[256];
  _vsnprintf(text, sizeof text - 1, format, args);
  text[sizeof text - 1] = 0;
  ZVWString wide(text);
  if (!wide.isEmpty())
    OutputDebugStringW(zv_wide(wide));
}

ZVLocationServer *WinCEPlatform::getLocationServer() {
  return m_locationServer ? m_locationServer : ZVPlatform::getLocationServer();
}

uint32_t WinCEPlatform::getTime() { return static_cast<uint32_t>(gTicks.read(tickStart) / 10); }

bool WinCEPlatform::canPlayType(const ZVString &mimeType) {
  return mimeType.startsWith(ZVSubString("audio/")) || mimeType.startsWith(ZVSubString("video/"));
}

char WinCEPlatform::getPathSeparator() { return kWinCEPathSeparator; }

void WinCEPlatform::getScreenInfo(ZVPlatformView *view, ZVScreenInfo &info) {
  // The view's window; the primary monitor and the screen's DC without one.
  HWND window = view ? static_cast<WinCEPlatformView *>(view)->getWindowHandle() : nullptr;
  MONITORINFOEXW monitor;
  memset(&monitor, 0, sizeof monitor);
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY),
                      reinterpret_cast<MONITORINFO *>(&monitor))) {
    const RECT &m = monitor.rcMonitor, &w = monitor.rcWork;
    info.monitor = ZVRect<int>(m.left, m.top, m.right, m.bottom);
    info.workArea = ZVRect<int>(w.left, w.top, w.right, w.bottom);
  }
  info.colourDepth = 16;
  HDC dc = GetDC(window);
  info.dpi = static_cast<uint16_t>(GetDeviceCaps(dc, LOGPIXELSX));
  if (dc)
    ReleaseDC(window, dc);
}

ZVPixMap *WinCEPlatform::createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  return WinCEPixMap::createMemory(width, height, bitsPerPixel ? bitsPerPixel : 32);
}

ZVPluginManagerInterface *WinCEPlatform::getPluginManager() {
  return createPluginManager(ZVSubString());
}

ZVPluginManagerInterface *WinCEPlatform::getMadePluginManager() { return m_pluginManager; }

ZVPluginLibraryRegistry *WinCEPlatform::createLibraryLoader() { return new WinCELibraryLoader(); }

bool WinCEPlatform::readFile(const ZVSubString &path,
                             ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) {
  return zv_readFile(path, data);
}

bool WinCEPlatform::writeFile(const ZVSubString &path, const void *data, uint32_t size) {
  return zv_writeFile(path, data, size);
}

bool WinCEPlatform::getFileSize(const ZVSubString &path, uint64_t &size) {
  ZVWString wide;
  if (!zv_toWidePath(path, wide))
    return false;
  HANDLE file = CreateFileW(zv_wide(wide), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  const bool ok = low != INVALID_FILE_SIZE || GetLastError() == NO_ERROR;
  CloseHandle(file);
  if (ok)
    size = static_cast<uint64_t>(high) << 32 | low;
  return ok;
}

void WinCEPlatform::scanDirectories(const ZVSubString &directories,
                                    ZVDirectoryScanListener &listener) {
  zv_scanDirectories(directories, listener);
}

bool WinCEPlatform::deleteFile(const ZVSubString &path) {
  ZVWString wide;
  return zv_toWidePath(path, wide) && DeleteFileW(zv_wide(wide));
}

bool WinCEPlatform::makeDirectory(const ZVSubString &path) {
  ZVWString wide;
  return zv_toWidePath(path, wide) && CreateDirectoryW(zv_wide(wide), nullptr);
}

uint64_t WinCEPlatform::getTime64() {
  FILETIME now;
  GetCurrentFT(&now);
  const uint64_t v = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  return v / 10000 - 11644473600000ull;
}

uint64_t WinCEPlatform::getTimeMs() { return gMilliseconds.read(millisecondStart); }

bool WinCEPlatform::initialise() {
  m_platformName = ZVString("WinCE");
  if (m_platformName.isNull())
    return false;  // no memory for the name
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0)
    return false;
  WNDCLASSW windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = classWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = m_instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kWindowClassName;
  // The class stays registered for the process: a second start (a second
  // run, or a new platform object after the first was deleted) finds it.
  if (!RegisterClassW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return false;
  // A second start keeps the queue it has: callbacks may be pending in it.
  if (!m_callbackQueue)
    m_callbackQueue = WinCECallbackQueue::create();
  if (!m_callbackQueue)
    return false;
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
    ++m_comStarts;
  return true;
}

ZVPlatformView *WinCEPlatform::createPlatformView(uint32_t, uint32_t) {
  // Every view window covers the work area, whatever size is asked.
  return WinCEPlatformView::create(*this);
}

bool WinCEPlatform::runMessageLoop() {
  if (!m_ownsLoop)
    return true;  // the host's loop dispatches to the window procedure
  setTimer();
  m_runningLoop = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  m_runningLoop = false;
  return false;
}

ZVString WinCEPlatform::pathToUrlString(const char *path) {
  return path ? zv_pathToFileUrl(ZVSubString(path)) : ZVString();
}

}  // namespace zorva

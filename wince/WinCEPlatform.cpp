// The Windows CE platform object; see WinCEPlatform.h.
#include "wince/WinCEPlatform.h"

#include <windows.h>

#include "core/ZVWString.h"
#include "wince/internal/WinCEFiles.h"
#include "wince/internal/WinCEUrlPaths.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCELibraryLoader.h"
#include "wince/Win32PluginManager.h"
#include "wince/internal/WinCEWide.h"

#include <cstdio>
#include <cstring>

namespace zorva {

namespace {

const int kShowNormal = 1;  // SW_SHOWNORMAL
const int kShow = 5;        // SW_SHOW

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
      m_parentWindow(nullptr) {}

WinCEPlatform::WinCEPlatform(HINSTANCE__ *instance, HWND__ *parent)
    : m_instance(instance),
      m_showCommand(kShowNormal),
      m_callbackQueue(nullptr),
      m_pluginManager(nullptr),
      m_locationServer(nullptr),
      m_systemTimer(0),
      m_ownsLoop(false),
      m_parentWindow(parent) {}

WinCEPlatform::~WinCEPlatform() {
  // The callback queue and COM belong to initialise and are released here
  // once the window procedure and the message loop make them.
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
  // The system timer is programmed by the window procedure's timer bridge.
}

int WinCEPlatform::takeShowCommand() {
  const int command = m_showCommand;
  m_showCommand = kShow;
  return command;
}

ZVPixMap *WinCEPlatform::createWindowPixMap(uint32_t width, uint32_t height,
                                            uint32_t bitsPerPixel) {
  // The first application view's window, once platform views exist.
  HWND window = nullptr;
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

void WinCEPlatform::getScreenInfo(ZVPlatformView *, ZVScreenInfo &info) {
  // The view's window, once platform views exist; the primary monitor and
  // the screen's DC until then.
  HWND window = nullptr;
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
  // Winsock, the window class, the callback queue and COM start here with
  // the window procedure and the message loop.
  return true;
}

ZVPlatformView *WinCEPlatform::createPlatformView(uint32_t, uint32_t) {
  // Every view window covers the work area; views come with the window
  // procedure.
  return nullptr;
}

bool WinCEPlatform::runMessageLoop() {
  // Embedded mode returns at once; the owner-mode loop comes with the
  // window procedure.
  return !m_ownsLoop;
}

ZVString WinCEPlatform::pathToUrlString(const char *path) {
  return path ? zv_pathToFileUrl(ZVSubString(path)) : ZVString();
}

}  // namespace zorva

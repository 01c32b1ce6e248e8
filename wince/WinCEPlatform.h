// The Windows CE platform object: the ZVPlatform of Windows CE 5.
//
// The host constructs exactly one, in owner mode (the library runs the
// message loop; the int is the host's show command for the first window)
// or embedded mode (the host runs its loop; the parent window is stored
// only).  It answers the platform operations with Windows CE calls, makes
// heap pixmaps for the engine and DIB-section pixmaps for windows, and adds
// createWindowPixMap.
//
// Protocol: construct (it becomes instance()) -> configuration and
// initialiseGlobals -> ZVApp::run calls initialise and, in owner mode,
// runMessageLoop -> finalise -> delete.  Main thread only.  It does not own
// an installed location server or proxy manager.
//
// Clocks: getTime counts 10 ms ticks and getTimeMs milliseconds, each the
// sum of the unsigned differences of GetTickCount readings in 64 bits, so
// neither jumps when GetTickCount or the 24-bit tick field wraps; they start
// where Windows CE's did (getTime at the tick count / 10 taken to 24 bits,
// getTimeMs at the tick count).  getTime64 is the wall clock [ms since 1970
// UTC].  getScreenInfo reports a colour depth of 16, as Windows CE did,
// whatever the display.
#ifndef ZV_WINCE_WINCEPLATFORM_H
#define ZV_WINCE_WINCEPLATFORM_H

#include "platform/ZVPlatform.h"

#include <cstdint>

struct HINSTANCE__;
struct HWND__;

namespace zorva {

class WinCECallbackQueue;
class Win32PluginManager;

class WinCEPlatform : public ZVPlatform {
public:
  // Owner mode.
  WinCEPlatform(HINSTANCE__ *instance, int showCommand);
  // Embedded mode: show command 1 (SW_SHOWNORMAL).
  WinCEPlatform(HINSTANCE__ *instance, HWND__ *parent);
  ~WinCEPlatform() override;

  static WinCEPlatform *instance();

  // Installs the server that getLocationServer answers instead of the default.
  void setLocationServer(ZVLocationServer *server) { m_locationServer = server; }
  void setProxyManager(ZVProxyManager *manager) { m_proxyManager = manager; }
  // The plug-in manager for the ';'-separated directories, made on the first
  // call; later calls answer it and ignore their argument.  Without a call
  // (or with an empty list) the manager scans nothing.  Null when memory
  // runs out.
  Win32PluginManager *createPluginManager(const ZVSubString &directories);
  // Called by the manager's destructor.
  void forgetPluginManager(Win32PluginManager *manager);
  // Reprograms the system timer to the first armed ZVTimer.
  void setTimer();
  // The stored show command; 5 (SW_SHOW) from then on.
  int takeShowCommand();
  // A DIB-section pixmap for the window of the first application view (the
  // screen's DC while there is none); 0 bits per pixel means 32.
  ZVPixMap *createWindowPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

  bool ownsLoop() const { return m_ownsLoop; }
  HINSTANCE__ *getInstanceHandle() const { return m_instance; }
  HWND__ *getParentWindow() const { return m_parentWindow; }
  WinCECallbackQueue *getCallbackQueue() const { return m_callbackQueue; }

  using ZVPlatformPublic::print;

  // --- Platform operations ------------------------------------------------
  // Formats with the C runtime into 255 bytes and writes the text as UTF-16
  // with OutputDebugStringW; the level is ignored.
  void print(LogType level, const char *format, va_list args) override;
  ZVLocationServer *getLocationServer() override;
  uint32_t getTime() override;
  // True for "audio/..." and "video/..." types.
  bool canPlayType(const ZVString &mimeType) override;
  char getPathSeparator() override;
  void getScreenInfo(ZVPlatformView *view, ZVScreenInfo &info) override;
  // A heap WinCEPixMap; 0 bits per pixel means 32.
  ZVPixMap *createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) override;
  // The manager of createPluginManager, or one that scans nothing.
  ZVPluginManagerInterface *getPluginManager() override;
  ZVPluginManagerInterface *getMadePluginManager() override;
  // A WinCELibraryLoader.
  ZVPluginLibraryRegistry *createLibraryLoader() override;
  bool readFile(const ZVSubString &path,
                ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) override;
  bool writeFile(const ZVSubString &path, const void *data, uint32_t size) override;
  bool getFileSize(const ZVSubString &path, uint64_t &size) override;
  void scanDirectories(const ZVSubString &directories, ZVDirectoryScanListener &listener) override;
  bool deleteFile(const ZVSubString &path) override;
  bool makeDirectory(const ZVSubString &path) override;
  uint64_t getTime64() override;
  uint64_t getTimeMs() override;
  bool initialise() override;
  ZVPlatformView *createPlatformView(uint32_t width, uint32_t height) override;
  bool runMessageLoop() override;
  // Through the URL-moniker service; the empty string when it refuses.
  ZVString pathToUrlString(const char *path) override;

private:
  HINSTANCE__ *m_instance;               // the host's module, for the window class and windows
  int m_showCommand;                     // for the next window shown
  WinCECallbackQueue *m_callbackQueue;   // owned; made by initialise
  Win32PluginManager *m_pluginManager;   // made on first request; finalise deletes it
  ZVLocationServer *m_locationServer;    // installed by the host; not owned
  [[maybe_unused]] uintptr_t m_systemTimer;  // the one Windows timer, 0 when none
  bool m_ownsLoop;                       // owner mode
  HWND__ *m_parentWindow;                // embedded mode's parent; stored only
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCEPLATFORM_H

// The Windows CE platform object: the ZVPlatform of Windows CE 5.
//
// The host constructs exactly one, in owner mode (the library runs the
// message loop; the int is the host's show command for the first window)
// or embedded mode (the host runs its loop; the parent window is stored
// only).  It answers the platform operations with Windows CE calls, makes
// heap pixmaps for the engine and DIB-section pixmaps for windows, and adds
// createWindowPixMap.
//
// The main thread's machinery: initialise registers the window class
// "ZorvaAppClass", whose one window procedure (windowProc) every view window
// shares.  It handles the private messages itself (0x800 socket events,
// 0x801 the callback queue's wake-up, 0x803 media events) and hands every
// other message to the window's view; after each message it flushes that
// view (or every view), and when the outermost message is done it
// reprograms the one Windows timer (setTimer) to the first armed ZVTimer.
// The timer's procedure runs the due timers, updates and flushes the views
// and reprograms it again.
//
// The main window is the window of the first application view's platform
// view.  Only the main thread reads the view list: it publishes the main
// window's handle (publishMainWindow, at each reprogramming and whenever a
// view is shown), and other threads read only that handle.
//
// Protocol: construct (it becomes instance(); installs the Winsock socket
// layer) -> configuration and initialiseGlobals -> ZVApp::run calls
// initialise (Winsock, the window class, the callback queue, COM) and, in
// owner mode, runMessageLoop (the first reprogramming makes the socket
// collection and starts its thread) -> finalise (which also deletes the
// plug-in manager) -> delete (the socket collection with its thread, the
// callback queue, the system timer, COM).  The window class stays
// registered, so the process can start a platform again.  Main thread only.
// It does not own an installed location server or proxy manager.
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

#include <atomic>
#include <cstdint>

struct HINSTANCE__;
struct HWND__;

namespace zorva {

class WinCECallbackQueue;
class ZVSocketBase;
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
  // Polls the socket clients (ZVSocketCollection::notifyClients, which
  // makes the collection on first use; none yet is tried again next time),
  // then reprograms the system timer to the first armed ZVTimer: ticks x 10
  // ms, at least 10; a running timer is kept only when both the new and the
  // previous interval are 10 ms, and stopped when no ZVTimer is armed.  A
  // failed SetTimer is tried again at the next reprogramming.  Also
  // publishes the main window and wakes a callback queue whose wake-up was
  // lost.
  void setTimer();
  // Message 0x800: the socket collection's delivery of the mask (lParam) to
  // the socket (wParam); nothing while there is no Windows CE collection.
  static void onSocketMessage(uintptr_t wParam, intptr_t lParam);
  // The socket-event thread's post of message 0x800 to the main window as
  // last published; false when there is none or the post failed.
  static bool postSocketMessage(void *platform, ZVSocketBase *socket, unsigned int mask);
  // The stored show command; 5 (SW_SHOW) from then on.
  int takeShowCommand();
  // A DIB-section pixmap for the window of the first application view (the
  // screen's DC while there is none); 0 bits per pixel means 32.
  ZVPixMap *createWindowPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

  // The window procedure of the class (main thread).  Messages for windows
  // without a view go to DefWindowProcW.
  static intptr_t windowProc(HWND__ *window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The Windows timer's work: due timers, view updates, flushes, then the
  // timer is reprogrammed.
  static void timerProc();
  // Any thread: the main window as last published, or null.
  HWND__ *getMainWindow() const { return m_mainWindow.load(std::memory_order_acquire); }
  // Main thread: reads the main window from the view list and publishes it;
  // a change tells the callback queue that its wake-up went with the old
  // window.
  void publishMainWindow();
  // Flushes the platform view of every application view, last first.
  void flushAllViews();

  bool ownsLoop() const { return m_ownsLoop; }
  // Owner mode, inside runMessageLoop: a view window destroyed now ends
  // the loop.  Outside it a quit message would end the next loop at once.
  bool isRunningLoop() const { return m_runningLoop; }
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
  // Winsock 2.2, the window class, the callback queue, COM for the thread;
  // false when memory for the name, Winsock, the class or the queue fails
  // (what succeeded stays).
  bool initialise() override;
  ZVPlatformView *createPlatformView(uint32_t width, uint32_t height) override;
  // Embedded mode: true at once.  Owner mode: GetMessageW, TranslateMessage
  // and DispatchMessageW until the quit message or a failure; false.
  bool runMessageLoop() override;
  // Through the URL-moniker service; the empty string when it refuses.
  ZVString pathToUrlString(const char *path) override;

private:
  HINSTANCE__ *m_instance;               // the host's module, for the window class and windows
  int m_showCommand;                     // for the next window shown
  WinCECallbackQueue *m_callbackQueue;   // owned; made by initialise
  Win32PluginManager *m_pluginManager;   // made on first request; finalise deletes it
  ZVLocationServer *m_locationServer;    // installed by the host; not owned
  uintptr_t m_systemTimer;               // the one Windows timer, 0 when none
  bool m_ownsLoop;                       // owner mode
  bool m_runningLoop;                    // inside the owner-mode loop
  HWND__ *m_parentWindow;                // embedded mode's parent; stored only
  int m_previousInterval;                // [ms] of the timer last programmed; -1 none
  unsigned m_comStarts;                  // successful CoInitializeEx calls to balance
  std::atomic<HWND__ *> m_mainWindow;    // published by the main thread
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCEPLATFORM_H

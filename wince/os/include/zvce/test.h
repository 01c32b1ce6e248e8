// Test control of the stand-in operating system: what a person, a device or
// its configuration would change, for tests and example hosts only (not a
// Windows interface).  One stand-in per process, so these settings are
// process-wide; set them before the code under test runs.
//
// Clock: GetTickCount follows the monotonic clock plus a settable offset (so
// its 32-bit wrap is reached in seconds), GetCurrentFT the real time plus an
// offset; or both follow a virtual clock that moves only when a test
// advances it.  Zone: UTC until a test sets one.  Screen: a 32-bit
// 0x00RRGGBB buffer (480 x 272 at 96 dpi by default) filled with the marker
// colour, so whatever nothing painted shows.
#ifndef ZVCE_TEST_H
#define ZVCE_TEST_H

#include "../windows.h"

// --- Clocks --------------------------------------------------------------------
// Virtual: GetTickCount and GetCurrentFT stand still until zvceTestAdvance.
ZVCE_API void zvceTestUseVirtualClock(BOOL on);
// Moves both clocks by ms (in real mode: adds to both offsets).
ZVCE_API void zvceTestAdvance(DWORD ms);
// GetTickCount answers `tick` now and runs on from there.
ZVCE_API void zvceTestSetTickCount(DWORD tick);
// GetCurrentFT answers `time` [100 ns since 1601] now and runs on from there.
ZVCE_API void zvceTestSetCurrentFT(ULONGLONG time);
// The zone GetTimeZoneInformation reports and local conversions use; null
// restores UTC.  Copied.
ZVCE_API void zvceTestSetTimeZone(const TIME_ZONE_INFORMATION *zone);

// --- Screen --------------------------------------------------------------------
#define ZVCE_TEST_MARKER 0x00FF00FFu
// Resizes the screen (1 to 4096 pixels each way), refills it with the
// marker and sets the work area to the whole screen; false for other sizes.
ZVCE_API BOOL zvceTestConfigureScreen(int width, int height, int dpi);
ZVCE_API void zvceTestSetWorkArea(const RECT *area);
// The screen's pixels, rows top first, `width` words apart.
ZVCE_API const uint32_t *zvceTestScreen(int *width, int *height);
ZVCE_API void zvceTestFillScreen(uint32_t colour);

// --- Failure injection and accounting -------------------------------------
// The next `count` calls of the named function fail as they would for want
// of memory or resources ("GetDC", "CreateCompatibleDC", "CreateDIBSection",
// "CreateFileW", "CreateEventW", "CreateThread", "FindFirstFileW",
// "CoInternetParseUrl", "RegisterClassW", "CreateWindowExW", "SetTimer",
// "PostMessageW", "CoInitializeEx", "WSAStartup", "socket", "getaddrinfo",
// "connect", "WSACreateEvent", "WSAEventSelect", "LoadLibraryW",
// "GetFileVersionInfoSizeW"); 0 disarms it.  False for a name that is not
// offered.
ZVCE_API BOOL zvceTestFailNext(const char *function, unsigned count);
// Kernel handles (events, threads, files, finds) and GDI objects (DCs and
// bitmaps) alive now.
ZVCE_API unsigned zvceTestLiveHandles(void);
ZVCE_API unsigned zvceTestLiveGdiObjects(void);
// Threads started with CreateThread whose routine has not returned yet.
ZVCE_API unsigned zvceTestRunningThreads(void);
// Libraries loaded with LoadLibraryW and not yet freed (each once, however
// often it was loaded).
ZVCE_API unsigned zvceTestLoadedModules(void);
// Whether the stand-in was built with its debug checks (critical sections
// left by a thread that does not own them abort).
ZVCE_API BOOL zvceTestDebugChecks(void);

// --- Debug output --------------------------------------------------------------
// Everything given to OutputDebugStringW since the last clear, as UTF-8.
ZVCE_API const char *zvceTestDebugOutput(void);
ZVCE_API void zvceTestClearDebugOutput(void);
// Also copy debug output to stderr (off by default).
ZVCE_API void zvceTestDebugToStderr(BOOL on);

// --- Windows, queues and input ---------------------------------------------------
// Input goes into the input queue of the thread that owns the target
// window, as a device's drivers put it there; the owning thread's loop then
// translates and dispatches it.  Keys and characters go to the focus window
// (else the newest visible one), pointer events to the capture window (else
// the newest visible window under the point), the wheel to the focus
// window.  False when there is no such window.
// A virtual key going down or up (1..254); alt held makes WM_SYSKEY*.
ZVCE_API BOOL zvceTestKey(UINT vk, BOOL down);
// A character typed without a key (WM_CHAR).
ZVCE_API BOOL zvceTestChar(WCHAR character);
// WM_MOUSEMOVE, WM_LBUTTONDOWN/UP or WM_RBUTTONDOWN/UP at a screen point.
ZVCE_API BOOL zvceTestPointer(int x, int y, UINT message);
// A wheel turn of `delta` (120 a notch, taken to 16 bits) at a screen point.
ZVCE_API BOOL zvceTestWheel(int x, int y, int delta);
// What a person's close button does: WM_CLOSE posted to the window.
ZVCE_API BOOL zvceTestCloseWindow(HWND window);
// The window takes the new size and gets WM_SIZE at once (owning thread
// only); the whole window becomes invalid.
ZVCE_API BOOL zvceTestResizeWindow(HWND window, int width, int height);
// Retrieves, translates and dispatches the calling thread's messages until
// none is left or `limit` have been dispatched; answers how many were.  A
// quit message stops it (and is consumed): *quit tells.
ZVCE_API DWORD zvceTestPump(DWORD limit, BOOL *quit);
// Waits until a posted message, input or the quit message waits for the
// calling thread, or `ms` pass (INFINITE: no limit); false on timeout.
ZVCE_API BOOL zvceTestWaitForMessage(DWORD ms);
// Posted messages a queue holds before PostMessageW fails (0: Windows'
// 10000).
ZVCE_API void zvceTestSetPostQuota(unsigned quota);
// Posted messages and input waiting in the calling thread's queue.
ZVCE_API unsigned zvceTestQueuedMessages(void);

typedef struct ZVCE_TEST_WINDOW {
  unsigned serial;  // 1, 2, ... in creation order since the last reset
  DWORD style;
  BOOL visible;
  RECT rect;    // on the screen
  RECT update;  // client coordinates; empty when valid
  BOOL erase;
  LONG_PTR userData;
  BOOL focus, capture;
  unsigned timers;  // the window's own timers
  char text[512];   // UTF-8, cut to fit
} ZVCE_TEST_WINDOW;
ZVCE_API BOOL zvceTestWindowInfo(HWND window, ZVCE_TEST_WINDOW *info);
// The live windows in creation order: writes at most `room`, answers how
// many there are.
ZVCE_API unsigned zvceTestWindows(HWND *windows, unsigned room);
// Timers of every thread.
ZVCE_API unsigned zvceTestTimers(void);
// Forgets every window (without messages), class, timer, queued message,
// focus and capture, and the injected input state; quota and serials start
// again.  For tests that run several start-ups in one process.
ZVCE_API void zvceTestResetWindows(void);

// --- The call log --------------------------------------------------------------------
// While on (off by default), the window manager's calls that change
// something (classes, windows, focus, capture, timers, invalidation,
// painting, posts) are logged one a line, "Name(arguments) = result", with
// windows named w1, w2, ... and texts in UTF-8.
ZVCE_API void zvceTestLogCalls(BOOL on);
ZVCE_API const char *zvceTestCallLog(void);
ZVCE_API void zvceTestClearCallLog(void);

// --- COM ---------------------------------------------------------------------------
// The calling thread's CoInitializeEx calls not yet balanced.
ZVCE_API unsigned zvceTestComCount(void);

// --- Winsock ---------------------------------------------------------------------
// getaddrinfo answers a name of the host table (compared ignoring ASCII
// case) with its IPv4 address before anything else; false for a full table
// (16 names), a name of 256 bytes or more, or an address that is not dotted
// IPv4.  Adding a name again replaces its address.
ZVCE_API BOOL zvceTestAddHost(const char *name, const char *address);
ZVCE_API void zvceTestClearHosts(void);
// While on, names neither in the table nor numeric fail at once with
// WSAHOST_NOT_FOUND, so nothing asks DNS.
ZVCE_API void zvceTestHostsOnly(BOOL on);
// Sockets made by socket() and not yet closed with closesocket.
ZVCE_API unsigned zvceTestOpenSockets(void);
// Successful WSAStartup calls of the process.
ZVCE_API unsigned zvceTestWinsockStarts(void);

// --- Media and the simulated filter graph ------------------------------------------
// What RenderFile finds for a URL.  Media not in the catalogue is read from
// a descriptor file (a path, or a file: URL without escapes) of lines
//   zvce-media
//   duration=<ms>  frame=<ms>  size=<width>x<height>   (one a line)
// and anything else is VFW_E_NOT_FOUND.  Times are [100 ns].
typedef struct ZVCE_TEST_MEDIA {
  LONGLONG duration;       // > 0
  LONGLONG frameInterval;  // > 0; frames are numbered from 0
  LONG width, height;      // the native size; 0 x 0 for audio only
  HRESULT renderFailure;   // S_OK, or what RenderFile answers instead
} ZVCE_TEST_MEDIA;
// Adds or replaces the media of a URL (UTF-8, compared byte for byte);
// null media removes it.  False for invalid media.
ZVCE_API BOOL zvceTestAddMedia(const char *url, const ZVCE_TEST_MEDIA *media);
ZVCE_API void zvceTestClearMedia(void);

// One live graph, as a test reads it.
typedef struct ZVCE_TEST_GRAPH {
  unsigned serial;        // 1, 2, ... in creation order
  ULONG refs;             // the object's one reference count
  BOOL rendered, video;   // RenderFile succeeded; the media has video
  LONG state;             // State_Stopped, State_Paused or State_Running
  LONGLONG position;      // [100 ns] now
  LONGLONG duration;      // [100 ns]
  double rate;
  HWND notifyWindow;      // null: no posts
  LONG notifyMessage;
  LONG_PTR instance;
  HWND owner;             // of the video window
  LONG style;
  BOOL visible;
  RECT window;            // the video window in the owner's client coordinates
  unsigned queuedEvents;  // waiting for GetEvent
  unsigned frame;         // the frame shown now
  char url[512];          // what RenderFile got, UTF-8, cut to fit
} ZVCE_TEST_GRAPH;
// Live graphs; the index below counts them in creation order.
ZVCE_API unsigned zvceTestGraphs(void);
ZVCE_API BOOL zvceTestGraphInfo(unsigned index, ZVCE_TEST_GRAPH *info);
// Queues an event on a live graph as a filter would raise it (posting to
// the notify window when one is set).
ZVCE_API BOOL zvceTestQueueMediaEvent(unsigned index, LONG code, LONG_PTR param1,
                                      LONG_PTR param2);
// The colour every pixel of a video window shows for a frame.
ZVCE_API uint32_t zvceTestFrameColour(unsigned frame);

#endif  // ZVCE_TEST_H

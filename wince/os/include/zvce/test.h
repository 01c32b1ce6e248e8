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
// "CoInternetParseUrl", "LoadLibraryW", "GetFileVersionInfoSizeW"); 0
// disarms it.  False for a name that is not offered.
ZVCE_API BOOL zvceTestFailNext(const char *function, unsigned count);
// Kernel handles (events, threads, files, finds) and GDI objects (DCs and
// bitmaps) alive now.
ZVCE_API unsigned zvceTestLiveHandles(void);
ZVCE_API unsigned zvceTestLiveGdiObjects(void);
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

#endif  // ZVCE_TEST_H

// Names Windows CE has and the desktop headers of mingw-w64 lack, forced
// into every port source for the device check.  Declarations only, with
// the device's values.
#ifndef ZV_TESTS_WINCE_DEVICE_WINCEONLYNAMES_H
#define ZV_TESTS_WINCE_DEVICE_WINCEONLYNAMES_H

#include <windows.h>

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3
#define BI_ALPHABITFIELDS 6
#ifndef GWL_USERDATA  // the 64-bit desktop headers keep only GWLP_USERDATA
#define GWL_USERDATA (-21)
#endif

extern "C" {
BOOL WINAPI EventModify(HANDLE event, DWORD function);
void WINAPI GetCurrentFT(LPFILETIME time);
FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR name);
BOOL WINAPI DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source);
}

#endif  // ZV_TESTS_WINCE_DEVICE_WINCEONLYNAMES_H

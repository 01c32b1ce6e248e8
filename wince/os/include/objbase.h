// The COM start-up subset of the stand-in: CoInitializeEx and
// CoUninitialize, counted per thread (see windows.h for the stand-in's
// conventions).
#ifndef ZVCE_OBJBASE_H
#define ZVCE_OBJBASE_H

#include "windows.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)

// S_OK for a thread's first call, S_FALSE for each further one in the same
// mode (each success must be balanced by CoUninitialize); RPC_E_CHANGED_MODE
// for another mode, E_OUTOFMEMORY when resources run out.
ZVCE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Balances one successful CoInitializeEx of the calling thread; nothing
// when none is left.
ZVCE_API void CoUninitialize(void);

#endif  // ZVCE_OBJBASE_H

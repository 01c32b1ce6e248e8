// The COM subset of the stand-in: CoInitializeEx and CoUninitialize,
// counted per thread; GUIDs, IUnknown and CoCreateInstance, which makes the
// DirectShow filter graph only (dshow.h).  See windows.h for the stand-in's
// conventions.
#ifndef ZVCE_OBJBASE_H
#define ZVCE_OBJBASE_H

#include "windows.h"

#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_ABORT ((HRESULT)0x80004004)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

inline bool operator==(const GUID &a, const GUID &b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i])
      return false;
  return true;
}
inline bool operator!=(const GUID &a, const GUID &b) { return !(a == b); }

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Every COM object's first three operations: interfaces of one object share
// one reference count.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
typedef IUnknown *LPUNKNOWN;

// S_OK for a thread's first call, S_FALSE for each further one in the same
// mode (each success must be balanced by CoUninitialize); RPC_E_CHANGED_MODE
// for another mode, E_OUTOFMEMORY when resources run out.
ZVCE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Balances one successful CoInitializeEx of the calling thread; nothing
// when none is left.
ZVCE_API void CoUninitialize(void);
// Makes the filter graph (CLSID_FilterGraph, in-process) and answers the
// interface asked for; CO_E_NOTINITIALIZED on a thread without COM,
// REGDB_E_CLASSNOTREG for any other class, CLASS_E_NOAGGREGATION with an
// outer object, E_NOINTERFACE for an interface the graph lacks.
ZVCE_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                  LPVOID *out);

#endif  // ZVCE_OBJBASE_H

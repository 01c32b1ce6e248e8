// COM start-up counts: each thread's successful CoInitializeEx calls and
// its apartment mode, balanced by CoUninitialize; CoCreateInstance of the
// one class the stand-in has, the filter graph (dshow.cpp).
#include "zvce_internal.h"

#include "dshow.h"
#include "objbase.h"
#include "zvce/test.h"

namespace {

__thread unsigned tComCount = 0;
__thread DWORD tComMode = 0;

}  // namespace

using namespace zvce;

ZVCE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
  if (reserved || (flags != COINIT_MULTITHREADED && flags != COINIT_APARTMENTTHREADED))
    return E_INVALIDARG;
  if (shouldFail(FAIL_COINITIALIZEEX))
    return E_OUTOFMEMORY;
  if (tComCount > 0 && tComMode != flags)
    return RPC_E_CHANGED_MODE;
  tComMode = flags;
  return tComCount++ == 0 ? S_OK : S_FALSE;
}

ZVCE_API void CoUninitialize(void) {
  if (tComCount > 0)
    --tComCount;
}

ZVCE_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                  LPVOID *out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (tComCount == 0)
    return CO_E_NOTINITIALIZED;
  if (clsid != CLSID_FilterGraph || !(context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)))
    return REGDB_E_CLASSNOTREG;
  if (outer)
    return CLASS_E_NOAGGREGATION;
  if (shouldFail(FAIL_COCREATEINSTANCE))
    return E_OUTOFMEMORY;
  return createFilterGraph(iid, out);
}

ZVCE_API unsigned zvceTestComCount(void) { return tComCount; }

// The interfaces' vtables name this for their pure operations; the C++
// runtime is not linked, and no call can reach it.
extern "C" void __cxa_pure_virtual() { abort(); }

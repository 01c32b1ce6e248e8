// COM start-up counts: each thread's successful CoInitializeEx calls and
// its apartment mode, balanced by CoUninitialize.
#include "zvce_internal.h"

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

ZVCE_API unsigned zvceTestComCount(void) { return tComCount; }

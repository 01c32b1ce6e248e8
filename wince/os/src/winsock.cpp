// Winsock start-up: WSAStartup's version rules, counted.
#include "zvce_internal.h"

#include "winsock2.h"
#include "zvce/test.h"

namespace {

unsigned gStarts = 0;  // successful WSAStartup calls (atomic)

}  // namespace

using namespace zvce;

ZVCE_API int WSAStartup(WORD version, LPWSADATA data) {
  const unsigned major = version & 0xFF, minor = version >> 8;
  if (major < 1 || (major == 1 && minor < 1))
    return WSAVERNOTSUPPORTED;
  if (!data)
    return WSAEFAULT;
  if (shouldFail(FAIL_WSASTARTUP))
    return WSASYSNOTREADY;
  memset(data, 0, sizeof *data);
  const bool newer = major > 2 || (major == 2 && minor >= 2);
  data->wVersion = newer ? MAKEWORD(2, 2) : version;
  data->wHighVersion = MAKEWORD(2, 2);
  strcpy(data->szDescription, "zvce Winsock 2.2");
  strcpy(data->szSystemStatus, "Running");
  data->iMaxSockets = 64;
  __atomic_add_fetch(&gStarts, 1u, __ATOMIC_RELAXED);
  return 0;
}

ZVCE_API unsigned zvceTestWinsockStarts(void) { return __atomic_load_n(&gStarts, __ATOMIC_RELAXED); }

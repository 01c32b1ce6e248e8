// Name resolution of the Winsock subset (IPv4 only): getaddrinfo and
// freeaddrinfo, in the namespace zvce_ws like the other calls POSIX also
// names (see winsock2.h).  Results have Windows's addrinfo layout.
//
// Resolution consults the stand-in's test host table first, then numeric
// addresses, then the system resolver unless the tests restricted names to
// the table (zvceTestHostsOnly), in which case other names fail at once with
// WSAHOST_NOT_FOUND.
#ifndef ZVCE_WS2TCPIP_H
#define ZVCE_WS2TCPIP_H

#include "winsock2.h"

namespace zvce_ws {
struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char *ai_canonname;
  struct sockaddr *ai_addr;
  struct addrinfo *ai_next;
};
}  // namespace zvce_ws
using zvce_ws::addrinfo;

// 0, or a WSA error code (WSAHOST_NOT_FOUND, WSA_NOT_ENOUGH_MEMORY, ...).
ZVCE_WS_API int zvce_ws_getaddrinfo(const char *node, const char *service,
                                    const zvce_ws::addrinfo *hints, zvce_ws::addrinfo **result);
ZVCE_WS_API void zvce_ws_freeaddrinfo(zvce_ws::addrinfo *result);

namespace zvce_ws {
inline int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                       addrinfo **result) {
  return zvce_ws_getaddrinfo(node, service, hints, result);
}
inline void freeaddrinfo(addrinfo *result) { zvce_ws_freeaddrinfo(result); }
}  // namespace zvce_ws
using zvce_ws::freeaddrinfo;
using zvce_ws::getaddrinfo;

#endif  // ZVCE_WS2TCPIP_H

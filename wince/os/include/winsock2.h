// The Winsock 2 subset that the Windows CE port calls, for the stand-in
// operating system (IPv4 TCP clients only).
//
// SOCKET holds the real file descriptor, so OpenSSL can be handed it.
// Calls whose names POSIX shares (socket, connect, send, recv, setsockopt;
// getaddrinfo and freeaddrinfo in ws2tcpip.h) are declared in the C++
// namespace zvce_ws and brought in with using-declarations: they are
// exported as zvce_ws_<name>, so glibc's own stay what OpenSSL, SQLite and
// the host call.  Errors are WSAE values, kept per thread (WSAGetLastError).
//
// Behaviour the port relies on:
//   - a non-blocking connect always answers SOCKET_ERROR / WSAEWOULDBLOCK
//     and reports its outcome, a refusal included, as FD_CONNECT;
//   - WSAEventSelect makes the socket non-blocking and records network
//     events as Winsock documents: FD_READ once until the next recv,
//     FD_WRITE after a connect succeeds and, after a send that would block,
//     once room frees; FD_CONNECT and FD_CLOSE once until the next
//     WSAEventSelect, which clears the record and reports the conditions
//     that already hold; a reset is FD_CLOSE with WSAECONNRESET;
//   - SO_RCVTIMEO and SO_SNDTIMEO take a DWORD of milliseconds; a blocking
//     recv or send that times out fails with WSAETIMEDOUT;
//   - WSAStartup ignores SIGPIPE (once); send never raises it.
// Not offered: WSAAsyncSelect, overlapped I/O, IPv6, select, listen, accept.
#ifndef ZVCE_WINSOCK2_H
#define ZVCE_WINSOCK2_H

#include "windows.h"

#define ZVCE_WS_API extern "C" __attribute__((visibility("default")))

typedef UINT_PTR SOCKET;
typedef unsigned short u_short;
typedef unsigned long u_long;
typedef HANDLE WSAEVENT;

#define INVALID_SOCKET ((SOCKET)~(SOCKET)0)
#define SOCKET_ERROR (-1)
#define WSA_INVALID_EVENT ((WSAEVENT)0)
#ifndef MAKEWORD
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#endif

// --- Errors --------------------------------------------------------------------
#define WSA_NOT_ENOUGH_MEMORY 8
#define WSAEINTR 10004
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSATYPE_NOT_FOUND 10109

// --- Constants -----------------------------------------------------------------
#define AF_UNSPEC 0
#define AF_INET 2
#define SOCK_STREAM 1
#define IPPROTO_TCP 6
#define SOL_SOCKET 0xFFFF
#define SO_KEEPALIVE 0x0008
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define FIONBIO ((long)0x8004667E)

#define FD_READ_BIT 0
#define FD_READ (1 << FD_READ_BIT)
#define FD_WRITE_BIT 1
#define FD_WRITE (1 << FD_WRITE_BIT)
#define FD_CONNECT_BIT 4
#define FD_CONNECT (1 << FD_CONNECT_BIT)
#define FD_CLOSE_BIT 5
#define FD_CLOSE (1 << FD_CLOSE_BIT)
#define FD_MAX_EVENTS 10

// --- Structures ----------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
} WSADATA, *LPWSADATA;

typedef struct _WSANETWORKEVENTS {
  LONG lNetworkEvents;
  int iErrorCode[FD_MAX_EVENTS];
} WSANETWORKEVENTS, *LPWSANETWORKEVENTS;

namespace zvce_ws {
struct in_addr {
  uint32_t s_addr;  // network order
};
struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  short sin_family;
  u_short sin_port;  // network order
  struct in_addr sin_addr;
  char sin_zero[8];
};
}  // namespace zvce_ws
using zvce_ws::in_addr;
using zvce_ws::sockaddr;
using zvce_ws::sockaddr_in;

// --- Calls Winsock alone names -------------------------------------------------
// Version 2.2 is offered (a request for 1.1 or later gets it, or the version
// asked when that is lower); 0 on success, else WSAVERNOTSUPPORTED for a
// request below 1.1, WSAEFAULT for a null record, WSASYSNOTREADY when the
// network cannot start.  The first successful call ignores SIGPIPE.
ZVCE_WS_API int WSAStartup(WORD version, LPWSADATA data);
ZVCE_WS_API int WSAGetLastError(void);
ZVCE_WS_API int closesocket(SOCKET s);
ZVCE_WS_API int ioctlsocket(SOCKET s, long command, u_long *argument);
// A manual-reset event, non-signalled; WSA_INVALID_EVENT when none can be made.
ZVCE_WS_API WSAEVENT WSACreateEvent(void);
ZVCE_WS_API BOOL WSACloseEvent(WSAEVENT event);
ZVCE_WS_API int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);
// The events recorded since the last call (with their error codes), then
// clears the record and resets `event` when it is given.
ZVCE_WS_API int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS events);

// --- Calls POSIX also names --------------------------------------------------
ZVCE_WS_API SOCKET zvce_ws_socket(int af, int type, int protocol);
ZVCE_WS_API int zvce_ws_connect(SOCKET s, const zvce_ws::sockaddr *name, int length);
ZVCE_WS_API int zvce_ws_send(SOCKET s, const char *buffer, int length, int flags);
ZVCE_WS_API int zvce_ws_recv(SOCKET s, char *buffer, int length, int flags);
ZVCE_WS_API int zvce_ws_setsockopt(SOCKET s, int level, int name, const char *value,
                                   int length);

namespace zvce_ws {
inline SOCKET socket(int af, int type, int protocol) { return zvce_ws_socket(af, type, protocol); }
inline int connect(SOCKET s, const sockaddr *name, int length) {
  return zvce_ws_connect(s, name, length);
}
inline int send(SOCKET s, const char *buffer, int length, int flags) {
  return zvce_ws_send(s, buffer, length, flags);
}
inline int recv(SOCKET s, char *buffer, int length, int flags) {
  return zvce_ws_recv(s, buffer, length, flags);
}
inline int setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  return zvce_ws_setsockopt(s, level, name, value, length);
}
}  // namespace zvce_ws
using zvce_ws::connect;
using zvce_ws::recv;
using zvce_ws::send;
using zvce_ws::setsockopt;
using zvce_ws::socket;

#endif  // ZVCE_WINSOCK2_H

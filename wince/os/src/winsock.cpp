// The Winsock calls: arguments and results in Winsock's terms over the
// sockets of netmonitor.cpp (see zvce_net.h); errno values become WSAE
// codes, kept per thread with the last error.
#include "zvce_internal.h"
#include "zvce_net.h"

#include "winsock2.h"
#include "ws2tcpip.h"
#include "zvce/test.h"

#include <errno.h>
#include <signal.h>

static_assert(zvce::net::kRead == FD_READ && zvce::net::kWrite == FD_WRITE &&
                  zvce::net::kConnect == FD_CONNECT && zvce::net::kClose == FD_CLOSE,
              "event bits");
static_assert(zvce::net::kReadBit == FD_READ_BIT && zvce::net::kWriteBit == FD_WRITE_BIT &&
                  zvce::net::kConnectBit == FD_CONNECT_BIT &&
                  zvce::net::kCloseBit == FD_CLOSE_BIT && zvce::net::kEventSlots == FD_MAX_EVENTS,
              "event slots");

namespace zvce {

namespace {

pthread_once_t gSigpipeOnce = PTHREAD_ONCE_INIT;
unsigned gStarts = 0;  // successful WSAStartup calls (atomic)

void ignoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

int wsaError(int e) {
  switch (e) {
  case 0: return 0;
  case EINTR: return WSAEINTR;
  case EACCES: case EPERM: return WSAEACCES;
  case EFAULT: return WSAEFAULT;
  case EINVAL: return WSAEINVAL;
  case EMFILE: case ENFILE: return WSAEMFILE;
  case EWOULDBLOCK: return WSAEWOULDBLOCK;
  case EINPROGRESS: return WSAEINPROGRESS;
  case EALREADY: return WSAEALREADY;
  case ENOTSOCK: case EBADF: return WSAENOTSOCK;
  case ENOPROTOOPT: return WSAENOPROTOOPT;
  case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
  case EADDRINUSE: return WSAEADDRINUSE;
  case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
  case ENETDOWN: return WSAENETDOWN;
  case ENETUNREACH: return WSAENETUNREACH;
  case ECONNABORTED: return WSAECONNABORTED;
  case ECONNRESET: case EPIPE: return WSAECONNRESET;
  case ENOBUFS: case ENOMEM: return WSAENOBUFS;
  case EISCONN: return WSAEISCONN;
  case ENOTCONN: return WSAENOTCONN;
  case ESHUTDOWN: return WSAESHUTDOWN;
  case ETIMEDOUT: return WSAETIMEDOUT;
  case ECONNREFUSED: return WSAECONNREFUSED;
  case EHOSTUNREACH: return WSAEHOSTUNREACH;
  default: return WSAENETDOWN;
  }
}

int fail(int wsaCode) {
  setLastError(static_cast<DWORD>(wsaCode));
  return SOCKET_ERROR;
}

// 0, or SOCKET_ERROR with the errno's code set.
int answer(int e) { return e == 0 ? 0 : fail(wsaError(e)); }

// Our sockets are descriptors; anything wider is none.
int descriptor(SOCKET s) { return s > 0x7FFFFFFF ? -1 : static_cast<int>(s); }

// One allocation: the record and its address.
struct Resolved {
  zvce_ws::addrinfo info;
  zvce_ws::sockaddr_in address;
};

}  // namespace

}  // namespace zvce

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
  pthread_once(&gSigpipeOnce, ignoreSigpipe);
  __atomic_add_fetch(&gStarts, 1u, __ATOMIC_RELAXED);
  return 0;
}

ZVCE_API int WSAGetLastError(void) { return static_cast<int>(GetLastError()); }

ZVCE_API SOCKET zvce_ws_socket(int af, int type, int protocol) {
  if (af != AF_INET) {
    fail(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM || (protocol != 0 && protocol != IPPROTO_TCP)) {
    fail(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  if (shouldFail(FAIL_SOCKET)) {
    fail(WSAEMFILE);
    return INVALID_SOCKET;
  }
  int fd;
  if (answer(net::open(fd)) != 0)
    return INVALID_SOCKET;
  return static_cast<SOCKET>(fd);
}

ZVCE_API int closesocket(SOCKET s) { return answer(net::close(descriptor(s))); }

ZVCE_API int ioctlsocket(SOCKET s, long command, u_long *argument) {
  if (command != FIONBIO)
    return fail(WSAEINVAL);
  if (!argument)
    return fail(WSAEFAULT);
  return answer(net::setNonBlocking(descriptor(s), *argument != 0));
}

ZVCE_API int zvce_ws_setsockopt(SOCKET s, int level, int name, const char *value, int length) {
  if (level != SOL_SOCKET || (name != SO_KEEPALIVE && name != SO_RCVTIMEO && name != SO_SNDTIMEO))
    return fail(WSAENOPROTOOPT);
  if (!value || length < 4)
    return fail(WSAEFAULT);
  DWORD word;  // BOOL or milliseconds
  memcpy(&word, value, sizeof word);
  const net::Option option = name == SO_KEEPALIVE  ? net::kKeepAlive
                             : name == SO_RCVTIMEO ? net::kReceiveTimeout
                                                   : net::kSendTimeout;
  return answer(net::setOption(descriptor(s), option, word));
}

ZVCE_API int zvce_ws_connect(SOCKET s, const zvce_ws::sockaddr *name, int length) {
  if (!name || length < static_cast<int>(sizeof(zvce_ws::sockaddr_in)))
    return fail(WSAEFAULT);
  zvce_ws::sockaddr_in in;
  memcpy(&in, name, sizeof in);
  if (in.sin_family != AF_INET)
    return fail(WSAEAFNOSUPPORT);
  if (shouldFail(FAIL_CONNECT))
    return fail(WSAENOBUFS);
  return answer(net::connect(descriptor(s), in.sin_addr.s_addr, in.sin_port));
}

ZVCE_API int zvce_ws_send(SOCKET s, const char *buffer, int length, int flags) {
  if (flags != 0 || length < 0 || (!buffer && length > 0))
    return fail(WSAEINVAL);
  int e;
  const long n = net::send(descriptor(s), buffer, static_cast<size_t>(length), &e);
  return n >= 0 ? static_cast<int>(n) : fail(wsaError(e));
}

ZVCE_API int zvce_ws_recv(SOCKET s, char *buffer, int length, int flags) {
  if (flags != 0 || length < 0 || (!buffer && length > 0))
    return fail(WSAEINVAL);
  int e;
  const long n = net::receive(descriptor(s), buffer, static_cast<size_t>(length), &e);
  return n >= 0 ? static_cast<int>(n) : fail(wsaError(e));
}

ZVCE_API WSAEVENT WSACreateEvent(void) {
  if (shouldFail(FAIL_WSACREATEEVENT)) {
    setLastError(WSA_NOT_ENOUGH_MEMORY);
    return WSA_INVALID_EVENT;
  }
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

ZVCE_API BOOL WSACloseEvent(WSAEVENT event) { return CloseHandle(event); }

ZVCE_API int WSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents) {
  if (networkEvents & ~static_cast<long>(FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE))
    return fail(WSAEINVAL);
  if (shouldFail(FAIL_WSAEVENTSELECT))
    return fail(WSAENETDOWN);
  // The event must be a live one: resetting it checks that.
  if (networkEvents && !EventModify(event, EVENT_RESET))
    return fail(WSAEINVAL);
  return answer(net::select(descriptor(s), networkEvents ? event : nullptr, networkEvents));
}

ZVCE_API int WSAEnumNetworkEvents(SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS events) {
  if (!events)
    return fail(WSAEFAULT);
  long recorded = 0;
  int errors[FD_MAX_EVENTS];
  if (answer(net::takeEvents(descriptor(s), &recorded, errors)) != 0)
    return SOCKET_ERROR;
  if (event)
    EventModify(event, EVENT_RESET);
  events->lNetworkEvents = recorded;
  for (int i = 0; i < FD_MAX_EVENTS; ++i)
    events->iErrorCode[i] = wsaError(errors[i]);
  return 0;
}

ZVCE_API int zvce_ws_getaddrinfo(const char *node, const char *service,
                                 const zvce_ws::addrinfo *hints, zvce_ws::addrinfo **result) {
  if (!result)
    return WSAEINVAL;
  *result = nullptr;
  if (hints && hints->ai_family != AF_UNSPEC && hints->ai_family != AF_INET)
    return WSAEAFNOSUPPORT;
  if (hints && hints->ai_socktype != 0 && hints->ai_socktype != SOCK_STREAM)
    return WSAESOCKTNOSUPPORT;
  if (shouldFail(FAIL_GETADDRINFO))
    return WSA_NOT_ENOUGH_MEMORY;
  unsigned port = 0;
  if (service) {
    if (!*service)
      return WSATYPE_NOT_FOUND;
    for (const char *p = service; *p; ++p)
      if (*p < '0' || *p > '9' || (port = port * 10 + static_cast<unsigned>(*p - '0')) > 65535)
        return WSATYPE_NOT_FOUND;
  }
  uint32_t address = 0;
  const int e = net::resolve(node, &address);
  if (e != 0)
    return e == ENOMEM ? WSA_NOT_ENOUGH_MEMORY : e == EAGAIN ? WSATRY_AGAIN : WSAHOST_NOT_FOUND;
  Resolved *r = static_cast<Resolved *>(calloc(1, sizeof(Resolved)));
  if (!r)
    return WSA_NOT_ENOUGH_MEMORY;
  r->address.sin_family = AF_INET;
  const unsigned char networkOrder[2] = {static_cast<unsigned char>(port >> 8),
                                         static_cast<unsigned char>(port)};
  memcpy(&r->address.sin_port, networkOrder, sizeof networkOrder);
  r->address.sin_addr.s_addr = address;
  r->info.ai_family = AF_INET;
  r->info.ai_socktype = SOCK_STREAM;
  r->info.ai_protocol = IPPROTO_TCP;
  r->info.ai_addrlen = sizeof r->address;
  r->info.ai_addr = reinterpret_cast<zvce_ws::sockaddr *>(&r->address);
  *result = &r->info;
  return 0;
}

ZVCE_API void zvce_ws_freeaddrinfo(zvce_ws::addrinfo *result) {
  while (result) {
    zvce_ws::addrinfo *next = result->ai_next;
    free(result);  // the record is the first member of its allocation
    result = next;
  }
}

ZVCE_API unsigned zvceTestWinsockStarts(void) { return __atomic_load_n(&gStarts, __ATOMIC_RELAXED); }

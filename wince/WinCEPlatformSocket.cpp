// Winsock client sockets; see wince/internal/WinCEPlatformSocket.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "wince/internal/WinCEPlatformSocket.h"

#include "core/ZVString.h"

#include <cstdio>
#include <cstring>

namespace zorva {

namespace {

const unsigned int kDefaultTimeout = 6000;  // ticks of 10 ms

// Winsock counts bytes in an int.
int byteCount(unsigned int n) { return n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(n); }

int failureKind() {
  return WSAGetLastError() == WSAEWOULDBLOCK ? ZVPlatformSocket::kWouldBlock
                                             : ZVPlatformSocket::kFailed;
}

}  // namespace

WinCEPlatformSocket::WinCEPlatformSocket() : m_handle(INVALID_SOCKET), m_timeout(kDefaultTimeout) {}

ZVPlatformSocket *WinCEPlatformSocket::create() {
  WinCEPlatformSocket *s = new WinCEPlatformSocket();
  if (!s)
    return nullptr;
  s->m_handle = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s->m_handle == INVALID_SOCKET) {
    delete s;
    return nullptr;
  }
  return s;
}

WinCEPlatformSocket::~WinCEPlatformSocket() { close(); }

bool WinCEPlatformSocket::connect(const ZVString &host, unsigned short port, bool asynchronous) {
  char *name = host.toCString();
  if (!name)
    return false;
  char service[32];
  _snprintf(service, sizeof service, "%u", static_cast<unsigned int>(port));
  service[sizeof service - 1] = '\0';
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const int resolved = ::getaddrinfo(name, service, &hints, &found);
  ZVString::freeCString(name);
  if (resolved != 0 || !found)
    return false;
  const BOOL on = TRUE;
  ::setsockopt(m_handle, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on),
               sizeof on);
  setTimeout(m_timeout);
  if (asynchronous) {
    u_long nonBlocking = 1;
    ioctlsocket(m_handle, FIONBIO, &nonBlocking);
  }
  const int rc = ::connect(m_handle, found->ai_addr, static_cast<int>(found->ai_addrlen));
  ::freeaddrinfo(found);
  return rc != SOCKET_ERROR || WSAGetLastError() == WSAEWOULDBLOCK;
}

void WinCEPlatformSocket::close() {
  if (m_handle == INVALID_SOCKET)
    return;
  ::closesocket(m_handle);
  m_handle = INVALID_SOCKET;
}

int WinCEPlatformSocket::write(const char *bytes, unsigned int length) {
  const int n = ::send(m_handle, bytes, byteCount(length), 0);
  return n == SOCKET_ERROR ? failureKind() : n;
}

int WinCEPlatformSocket::read(char *buffer, unsigned int size) {
  const int n = ::recv(m_handle, buffer, byteCount(size), 0);
  return n == SOCKET_ERROR ? failureKind() : n;
}

bool WinCEPlatformSocket::setTimeout(unsigned int ticks) {
  m_timeout = ticks;
  const DWORD ms = ticks > 0xFFFFFFFFu / 10 ? 0xFFFFFFFFu : ticks * 10;
  const char *value = reinterpret_cast<const char *>(&ms);
  return ::setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, value, sizeof ms) != SOCKET_ERROR &&
         ::setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, value, sizeof ms) != SOCKET_ERROR;
}

}  // namespace zorva

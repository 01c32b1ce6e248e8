// One Winsock TCP client socket: the ZVPlatformSocket of Windows CE.
//
// The handle is the Winsock SOCKET (INVALID_SOCKET, all bits set, when
// closed), kept here as an integer of its width so that this header needs
// no Winsock header.  Read and write answer SOCKET_ERROR's cases as
// ZVPlatformSocket asks: WSAEWOULDBLOCK is kWouldBlock, every other error
// kFailed.  Time-outs are stored in ticks of 10 ms and applied to the
// socket in milliseconds (SO_RCVTIMEO and SO_SNDTIMEO).  Connecting tries
// the resolver's first IPv4 address only.
#ifndef ZV_WINCE_INTERNAL_WINCEPLATFORMSOCKET_H
#define ZV_WINCE_INTERNAL_WINCEPLATFORMSOCKET_H

#include "net/ZVPlatformSocket.h"

#include <cstdint>

namespace zorva {

class WinCEPlatformSocket : public ZVPlatformSocket {
public:
  // The socket layer's factory: a new socket whose Winsock socket exists,
  // or null (socket() failed or memory ran out).
  static ZVPlatformSocket *create();

  ~WinCEPlatformSocket() override;
  bool connect(const ZVString &host, unsigned short port, bool asynchronous) override;
  void close() override;
  int write(const char *bytes, unsigned int length) override;
  int read(char *buffer, unsigned int size) override;
  bool setTimeout(unsigned int ticks) override;
  unsigned int nativeHandle() override { return static_cast<unsigned int>(m_handle); }

private:
  WinCEPlatformSocket();

  uintptr_t m_handle;      // SOCKET
  unsigned int m_timeout;  // ticks of 10 ms
};

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCEPLATFORMSOCKET_H

// One operating-system TCP client socket, as the platform layer supplies it.
//
// ZVSocket (the library's own socket) owns one of these and reaches the
// operating system only through it.  The platform layer makes them:
// createPlatformSocket answers a new object whose operating-system socket
// already exists, or null.
//
// Results of read and write: a count of bytes (read: 0 when the peer ended
// the stream), or one of two negative values, so that a caller can tell a
// socket that merely has nothing to give from one that is broken:
//   kWouldBlock  a non-blocking socket has no data pending (read) or no
//                room in its send buffer (write); try again on the next
//                readable or writable event;
//   kFailed      anything else: a reset, a time-out of a blocking socket, a
//                socket that was closed or never connected.
// A platform maps its own error codes onto these two (Winsock:
// WSAEWOULDBLOCK is kWouldBlock, every other error kFailed).
//
// Time-outs are counted in ticks of 10 ms.  Nothing here checks the host
// text beyond what the resolver does with it.
#ifndef ZV_NET_ZVPLATFORMSOCKET_H
#define ZV_NET_ZVPLATFORMSOCKET_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVString;

class ZVPlatformSocket {
public:
  ZV_MEMORY_OPERATORS

  enum { kWouldBlock = -1, kFailed = -2 };

  // Closes the operating-system socket when it is still open.
  virtual ~ZVPlatformSocket() {}
  // Resolves the host and connects to its first address.  True also when an
  // asynchronous (non-blocking) connect is under way: its outcome arrives as
  // a connected or failed event.
  virtual bool connect(const ZVString &host, unsigned short port, bool asynchronous) = 0;
  // Closes the operating-system socket; later reads and writes fail.
  virtual void close() = 0;
  // Bytes accepted, kWouldBlock or kFailed.
  virtual int write(const char *bytes, unsigned int length) = 0;
  // Bytes read, 0 when the peer ended the stream, kWouldBlock or kFailed.
  virtual int read(char *buffer, unsigned int size) = 0;
  // Send and receive time-out [ticks of 10 ms].
  virtual bool setTimeout(unsigned int ticks) = 0;
  // The operating-system handle (a descriptor, a SOCKET).
  virtual unsigned int nativeHandle() = 0;

  // A new platform socket, its operating-system socket created, or null.
  // Made by the platform layer installed with ZVSocketLayer.
  static ZVPlatformSocket *createPlatformSocket();
};

}  // namespace zorva

#endif  // ZV_NET_ZVPLATFORMSOCKET_H

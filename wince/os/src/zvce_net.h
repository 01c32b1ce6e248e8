// Between the Winsock calls (winsock.cpp, which sees the Windows headers)
// and the sockets, network monitor and resolver over POSIX (netmonitor.cpp,
// which sees the system's): plain types only, errors as errno values.
//
// Errors: 0, or a positive errno value.  EWOULDBLOCK means a non-blocking
// call would block (a non-blocking connect always answers it); ETIMEDOUT a
// blocking one ran out of time; ENOTSOCK a descriptor that is no socket of
// ours.  Event bits and the order of their error codes are Winsock's
// (winsock.cpp checks them against its header).
#ifndef ZVCE_SRC_NET_H
#define ZVCE_SRC_NET_H

#include <stddef.h>
#include <stdint.h>

namespace zvce {
namespace net {

enum : long { kRead = 0x01, kWrite = 0x02, kConnect = 0x10, kClose = 0x20 };
enum { kReadBit = 0, kWriteBit = 1, kConnectBit = 4, kCloseBit = 5, kEventSlots = 10 };
enum Option { kKeepAlive, kReceiveTimeout, kSendTimeout };

int open(int &fd);
int close(int fd);
int setNonBlocking(int fd, bool on);
// Time-outs in milliseconds (0: none).
int setOption(int fd, Option option, uint32_t value);
// address and port in network order.
int connect(int fd, uint32_t address, uint16_t port);
// Bytes moved, or -1 with *error set.
long send(int fd, const char *bytes, size_t length, int *error);
long receive(int fd, char *buffer, size_t length, int *error);
// event: the event object to set when something is recorded (null with 0).
int select(int fd, void *event, long events);
// The record and its error codes (errno values), then cleared.
int takeEvents(int fd, long *events, int errors[kEventSlots]);
// The address (network order) of a name: the test table, a numeric
// address, then the system's resolver unless the tests forbade it.
// ENOENT for no such host, ENOMEM, EAGAIN.
int resolve(const char *name, uint32_t *address);
unsigned openSockets();

}  // namespace net
}  // namespace zvce

#endif  // ZVCE_SRC_NET_H

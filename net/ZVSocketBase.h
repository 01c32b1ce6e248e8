// What the socket collection sees of a socket: the events it wants watched,
// the delivery of the events that happened, and its state.
//
// Event masks: 1 readable (data arrived or the peer closed), 2 writable,
// 4 connected, 8 connection failed.
#ifndef ZV_NET_ZVSOCKETBASE_H
#define ZV_NET_ZVSOCKETBASE_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVSocketBase {
public:
  ZV_MEMORY_OPERATORS

  enum Event : unsigned int {
    kReadable = 1,
    kWritable = 2,
    kConnected = 4,
    kConnectFailed = 8,
  };

  virtual unsigned int wantedEvents() = 0;
  virtual void handleEvents(unsigned int mask) = 0;
  virtual unsigned int nativeHandle() = 0;
  virtual bool isClosed() = 0;
  virtual bool isConnected() = 0;
  virtual bool isAsync() = 0;
  virtual ~ZVSocketBase() {}
};

}  // namespace zorva

#endif  // ZV_NET_ZVSOCKETBASE_H

// Something the host wants polled each time the platform reprograms its
// timer (registered with ZVSocketCollection::addSocketClient).  Main thread.
#ifndef ZV_NET_ZVSOCKETCLIENT_H
#define ZV_NET_ZVSOCKETCLIENT_H

namespace zorva {

class ZVSocketClient {
public:
  virtual ~ZVSocketClient() {}
  virtual void poll() = 0;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSOCKETCLIENT_H

// The process-wide watcher of asynchronous sockets, and the list of socket
// clients polled each time the platform reprograms its timer.
//
// The platform layer makes the one collection (instance(), on first use;
// it lives until the platform object that installed the layer is deleted)
// and delivers each socket's events on the main thread.  This base keeps the client list and the delivery rule shared by
// every platform:
//   deliver(socket, mask): the socket's handleEvents(mask); a socket closed
//   by that delivery is unregistered and deleted at once (its owner, told
//   through the receiver during the delivery, has dropped its pointer; see
//   ZVSocket.h for the ownership rule).
//
// Protocol: addSocket when an asynchronous socket starts connecting,
// updateSocket when its wanted events change, removeSocket when it is
// closed, unregisterSocket before it is deleted (destroySocket does both
// steps of the last).  Clients: addSocketClient / removeSocketClient at any
// time on the main thread, including from a client's poll.
#ifndef ZV_NET_ZVSOCKETCOLLECTION_H
#define ZV_NET_ZVSOCKETCOLLECTION_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"

namespace zorva {

class ZVSocketBase;
class ZVSocketClient;

class ZVSocketCollection {
public:
  ZV_MEMORY_OPERATORS

  // Starts watching an asynchronous socket; false when refused.
  virtual bool addSocket(ZVSocketBase *socket) = 0;
  // Stops watching; nothing in the base.
  virtual void removeSocket(ZVSocketBase *socket);
  // Stops watching before the socket is deleted.
  virtual void unregisterSocket(ZVSocketBase *socket) = 0;
  // Every client's poll, from the last added to the first.
  virtual void notifyClients();
  // The socket's wanted events changed.
  virtual bool updateSocket(ZVSocketBase *socket) = 0;
  virtual ~ZVSocketCollection();

  // The process-wide collection, made by the installed platform layer on
  // first use; null when that fails (the next call tries again) or when no
  // layer is installed.
  static ZVSocketCollection *instance();

  // Appends the client (the same client may be added twice); false when
  // the list cannot grow.
  bool addSocketClient(ZVSocketClient &client);
  // Removes every occurrence of the client.
  void removeSocketClient(ZVSocketClient &client);
  unsigned int getClientCount() const { return m_clients.getCount(); }

  // The collection's unregisterSocket for the socket, then deletes it.
  // Nothing for null.
  static void destroySocket(ZVSocketBase *socket);

protected:
  ZVSocketCollection() {}

  // One delivery: handleEvents(mask) when the mask is not 0, then a socket
  // that is closed now is destroyed.  True when the socket still lives.
  static bool deliver(ZVSocketBase &socket, unsigned int mask);

private:
  ZVArray<ZVSocketClient *, 1> m_clients;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSOCKETCOLLECTION_H

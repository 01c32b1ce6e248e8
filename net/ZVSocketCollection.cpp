// The collection's base: client list, the delivery rule, the installed
// platform layer.  See ZVSocketCollection.h.
#include "net/ZVSocketCollection.h"

#include "net/ZVPlatformSocket.h"
#include "net/ZVSocketBase.h"
#include "net/ZVSocketClient.h"
#include "net/internal/ZVSocketLayer.h"

namespace zorva {

namespace {

// Main thread only.
struct Layer {
  ZVSocketLayer::SocketFactory sockets;
  ZVSocketLayer::CollectionFactory collection;
  ZVSocketCollection *instance;
};

Layer gLayer = {nullptr, nullptr, nullptr};

}  // namespace

void ZVSocketLayer::install(SocketFactory sockets, CollectionFactory collection) {
  gLayer.sockets = sockets;
  gLayer.collection = collection;
}

ZVSocketCollection *ZVSocketLayer::existingCollection() { return gLayer.instance; }

ZVSocketCollection *ZVSocketLayer::takeCollection() {
  ZVSocketCollection *c = gLayer.instance;
  gLayer.instance = nullptr;
  return c;
}

ZVPlatformSocket *ZVPlatformSocket::createPlatformSocket() {
  return gLayer.sockets ? gLayer.sockets() : nullptr;
}

ZVSocketCollection *ZVSocketCollection::instance() {
  if (!gLayer.instance && gLayer.collection)
    gLayer.instance = gLayer.collection();
  return gLayer.instance;
}

ZVSocketCollection::~ZVSocketCollection() {}

void ZVSocketCollection::removeSocket(ZVSocketBase *) {}

bool ZVSocketCollection::addSocketClient(ZVSocketClient &client) {
  return m_clients.append(&client);
}

void ZVSocketCollection::removeSocketClient(ZVSocketClient &client) {
  for (unsigned int i = m_clients.getCount(); i-- > 0;)
    if (m_clients[i] == &client)
      m_clients.removeAt(i);
}

void ZVSocketCollection::notifyClients() {
  // A client may add or remove clients from its poll: each index is checked
  // against the count as it is now.
  for (unsigned int i = m_clients.getCount(); i-- > 0;)
    if (i < m_clients.getCount())
      m_clients[i]->poll();
}

void ZVSocketCollection::destroySocket(ZVSocketBase *socket) {
  if (!socket)
    return;
  if (ZVSocketCollection *c = instance())
    c->unregisterSocket(socket);
  delete socket;
}

bool ZVSocketCollection::deliver(ZVSocketBase &socket, unsigned int mask) {
  if (mask != 0)
    socket.handleEvents(mask);
  if (!socket.isClosed())
    return true;
  destroySocket(&socket);
  return false;
}

}  // namespace zorva

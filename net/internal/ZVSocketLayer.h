// Where a platform layer plugs its sockets into the networking code.
//
// ZVPlatformSocket::createPlatformSocket and ZVSocketCollection::instance
// are answered by the installed layer: the Windows CE platform object
// installs its Winsock layer when it is constructed, the tests' platform
// its POSIX one.  Main thread only; install before the first socket
// connects.
#ifndef ZV_NET_INTERNAL_ZVSOCKETLAYER_H
#define ZV_NET_INTERNAL_ZVSOCKETLAYER_H

namespace zorva {

class ZVPlatformSocket;
class ZVSocketCollection;

class ZVSocketLayer {
public:
  typedef ZVPlatformSocket *(*SocketFactory)();
  typedef ZVSocketCollection *(*CollectionFactory)();

  // Replaces the factories (null: none).  A collection already made stays
  // the instance until taken.
  static void install(SocketFactory sockets, CollectionFactory collection);
  // The collection made so far, or null; makes none.
  static ZVSocketCollection *existingCollection();
  // Hands the collection made so far to the caller (null when none) and
  // forgets it, for a platform that ends its own collection (the tests').
  static ZVSocketCollection *takeCollection();
};

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVSOCKETLAYER_H

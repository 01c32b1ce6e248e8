// The owner of a ZVSocket, told what happens to it.
//
// Calls come on the main thread, from the socket's event delivery, its
// time-out, or a blocking read the owner made.  While one runs the socket's
// isInCallback() is true: a receiver that closes the socket then must not
// delete it (ZVSocket::dispose does the right thing).
//
// Reasons given to closed: 1 the peer closed the connection or ended the
// stream, 2 failure (a reset, a read error, a time-out); 0, exchange
// complete, is the HTTP connection's own.
#ifndef ZV_NET_ZVSOCKETRECEIVER_H
#define ZV_NET_ZVSOCKETRECEIVER_H

namespace zorva {

class ZVSocketReceiver {
public:
  enum CloseReason { kComplete = 0, kPeerClosed = 1, kFailure = 2 };

  virtual ~ZVSocketReceiver() {}
  virtual void connected(bool ok) = 0;
  // The bytes live in the socket's buffer until the call returns.
  virtual void dataReceived(const char *bytes, unsigned int length) = 0;
  virtual void writable() = 0;
  virtual void closed(int reason) = 0;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSOCKETRECEIVER_H

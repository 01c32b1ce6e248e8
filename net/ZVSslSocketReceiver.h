// What the owner of a ZVSslSocket hears about the TLS layer, beside the
// socket's own ZVSocketReceiver calls.
//
// transportConnected(ok): the TCP connection came up (ok) or failed, or TLS
// could not be set up on it (false); the socket's state has not changed, so
// the owner decides what goes first (TLS at once, or a proxy's CONNECT
// exchange in clear).
// sslError(kind): a TLS operation failed; kind 1 when the server's
// certificate (or its name) did not verify, 0 for any other TLS error.  The
// failure itself follows through the operation's result or the socket's
// closed call.
//
// Calls come on the main thread with the socket's isInCallback() true.
#ifndef ZV_NET_ZVSSLSOCKETRECEIVER_H
#define ZV_NET_ZVSSLSOCKETRECEIVER_H

namespace zorva {

class ZVSslSocketReceiver {
public:
  enum ErrorKind { kOtherError = 0, kVerifyFailed = 1 };

  virtual ~ZVSslSocketReceiver() {}
  virtual void transportConnected(bool ok) = 0;
  virtual void sslError(int kind) = 0;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSSLSOCKETRECEIVER_H

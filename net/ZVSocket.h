// A client TCP socket of the library, over one ZVPlatformSocket.
//
// Two kinds:
//   asynchronous  non-blocking; watched by ZVSocketCollection::instance(),
//                 which delivers its events (handleEvents) on the main
//                 thread; its connect and its awaited data time out on a
//                 ZVTimer;
//   blocking      its owner writes (send) and reads (read) it in loops on the
//                 calling thread; the platform socket's own time-outs apply.
//
// States (getState):
//   kNew        constructed, or connecting (asynchronous, until the connected
//               or failed event);
//   kConnected  blocking: from a successful connect; asynchronous: from the
//               connected event;
//   kClosed     connection failed, peer closed, read failure, time-out or a
//               local close.  A socket never leaves this state.
//
// Events: exactly one kind is acted on per handleEvents, by priority 4
// (connected), 8 (failed), 1 (read at most one buffer of 16384 bytes), 2
// (writable); the collection re-arms the socket after each delivery, so the
// conditions left over are signalled again.  Readable and writable act only
// on a connected socket, connected and failed only on a connecting one: a
// stale event (queued for an earlier socket at the same address) changes
// nothing.  wantedEvents is 12 before the
// connection is up, then 1, or 3 while a partial write waits for room; 0
// once closed.
//
// Ownership of a closed socket (one rule for every caller):
//   - closed during a call into its receiver (isInCallback() true: a
//     delivery of the collection, the socket's time-out, or a blocking read
//     its owner made): whoever made the call deletes it when the call
//     returns: the collection after a delivery, the socket itself after a
//     time-out, the owner's read loop after read;
//   - closed at any other time: the closer deletes it.
// ZVSocket::dispose applies the rule: closers call it and drop their pointer.
//
// Time-outs (asynchronous sockets, `timeout` ticks of 10 ms, 6000 by
// default): a connect that has not completed in time fails as event 8; while
// the owner awaits data (awaitData(true)), a connected socket that receives
// nothing for that long closes with reason 2.  An idle socket whose owner
// awaits nothing (a kept-alive connection) never times out.
//
// Main thread only.  Blocking sockets are never registered with the
// collection.
#ifndef ZV_NET_ZVSOCKET_H
#define ZV_NET_ZVSOCKET_H

#include "core/ZVString.h"
#include "net/ZVSocketBase.h"
#include "platform/ZVTimer.h"

namespace zorva {

class ZVPlatformSocket;
class ZVSocketReceiver;

class ZVSocket : public ZVSocketBase, private ZVTimerListener {
public:
  enum State { kNew = 0, kConnected = 4, kClosed = 5 };
  static constexpr unsigned int kBufferSize = 16384;
  static constexpr unsigned int kDefaultTimeout = 6000;  // ticks of 10 ms

  ZVSocket(ZVSocketReceiver &receiver, const ZVString &host, unsigned short port,
           bool asynchronous);
  // Null when memory runs out.
  static ZVSocket *create(ZVSocketReceiver &receiver, const ZVString &host,
                          unsigned short port, bool asynchronous);
  // Wraps a platform socket that is already connected (owned from now on):
  // connected, asynchronous, not registered with the collection.  Null when
  // memory runs out (the platform socket is then deleted).
  static ZVSocket *create(ZVSocketReceiver &receiver, ZVPlatformSocket *socket);

  // Closes the socket and deletes it unless a call into its receiver is
  // under way (then whoever made that call deletes it).  Nothing for null.
  static void dispose(ZVSocket *socket);

  // Creates the platform socket, registers an asynchronous socket with the
  // collection and connects.  False (state unchanged, nothing registered,
  // no platform socket) when any step fails.
  bool connect();
  // Blocking write of the whole buffer through the virtual write; false on
  // a write error or when nothing could be written.
  bool send(const char *bytes, unsigned int length);
  // Stored, and handed to the platform socket when there is one.
  bool setTimeout(unsigned int ticks);
  unsigned int getTimeout() const { return m_timeout; }
  // Asynchronous sockets: while true, a connected socket that receives
  // nothing for the time-out closes with reason 2 (each arrival restarts
  // the wait).  Set it when a reply is due, clear it when the exchange is
  // over.
  void awaitData(bool awaiting);
  // True once the awaited-data time-out has closed the socket (its
  // receiver hears reason 2 as for any failure).
  bool hasTimedOut() const { return (m_flags & kTimedOut) != 0; }

  int getState() const { return m_state; }
  const ZVString &getHost() const { return m_host; }
  unsigned short getPort() const { return m_port; }
  bool isWaitingForWritable() const { return (m_flags & kWaitingForWritable) != 0; }
  // True while a call into the receiver is under way.
  bool isInCallback() const { return m_callbackDepth != 0; }

  // --- ZVSocketBase -----------------------------------------------------------
  unsigned int wantedEvents() override;
  void handleEvents(unsigned int mask) override;
  unsigned int nativeHandle() override;
  bool isClosed() override { return m_state == kClosed; }
  bool isConnected() override { return m_state == kConnected; }
  bool isAsync() override { return (m_flags & kAsynchronous) != 0; }
  ~ZVSocket() override;

  // --- Operations a TLS socket overrides ----------------------------------
  // Local close: state 5, taken out of the collection; the receiver is not
  // told.  The operating-system socket stays open until deletion.
  virtual void close();
  // One platform write.  False on an error; otherwise `written` receives
  // the count (0 when a non-blocking socket has no room) and an
  // asynchronous socket waits for writable after a partial write.
  virtual bool write(const char *bytes, unsigned int length, unsigned int &written);
  // One platform read into the buffer, handed to the receiver: true when
  // bytes arrived and the socket is still open.  The end of the stream
  // closes with reason 1, a failure with reason 2; "nothing pending" is
  // silent.  Nothing unless connected.
  virtual bool read();
  // The outcome of connecting: state 4 or 5, the collection re-arms the
  // socket, the receiver's connected(ok).  Nothing unless connecting.
  virtual void onConnected(bool ok);
  // Answers false; nothing in the library calls it.
  virtual bool reservedQuery();

protected:
  // Sets or clears waiting-for-writable (asynchronous sockets); a change
  // tells the collection, which adds or drops the writable event.
  void setWaitingForWritable(bool waiting);
  // The closing step: state 5 and the receiver's closed(reason); nothing
  // when already closed.
  void closeWithReason(int reason);
  // The read step whatever the state short of closed (read() adds the
  // check for a connected socket): a TLS socket reads a proxy's answer in
  // clear before its handshake.
  bool readPlatform();
  // Hands bytes that arrived to the receiver; the awaited-data wait starts
  // again.
  void handData(const char *bytes, unsigned int length);
  char *buffer() { return m_buffer; }
  ZVSocketReceiver &receiver() { return *m_receiver; }
  ZVPlatformSocket *platformSocket() { return m_platform; }

  // Brackets a call into the receiver (isInCallback).
  struct Callback {
    explicit Callback(ZVSocket &s) : socket(s) { ++socket.m_callbackDepth; }
    ~Callback() { --socket.m_callbackDepth; }
    ZVSocket &socket;
  };

private:
  enum Flag : unsigned char {
    kAsynchronous = 1,
    kWaitingForWritable = 2,
    kRegistered = 4,  // in the collection's table
    kAwaitingData = 8,
    kTimedOut = 16,  // closed by the awaited-data time-out
  };

  void timerFired(ZVTimer &timer, uint32_t now) override;
  void unregister();

  ZVPlatformSocket *m_platform;  // owned; null until connect
  ZVString m_host;
  unsigned short m_port;
  unsigned int m_timeout;  // ticks of 10 ms
  int m_state;
  char m_buffer[kBufferSize];
  ZVSocketReceiver *m_receiver;  // not owned
  unsigned char m_flags;
  unsigned char m_callbackDepth;
  ZVTimer m_timer;  // connect and awaited-data time-outs
};

}  // namespace zorva

#endif  // ZV_NET_ZVSOCKET_H

// One HTTP/1.1 exchange at a time over one ZVSocket.
//
// The HTTP manager makes connections and lends each to one ZVHttpRequest at a
// time; a pooled (persistent) connection uses an asynchronous socket driven
// by socket events and may stay idle for the next request to the same
// place; a private (non-persistent) one uses a blocking socket read by
// pumpBlocking and closes at the end of its exchange.
//
// States (relayed to the request, then to its receiver):
//   kNew        0  constructed, or prepared for the next request
//                  (attachRequest);
//   kConnected  1  connected or connecting: the request may be sent;
//   kWritten    2  request text and body written (the asynchronous writer);
//   kHeaders    3  response headers complete: every later byte is body;
//   kComplete   4  exchange complete; later failures change nothing;
//   kFailed     5  failed; the socket is closed.
//
// Protocol: attachRequest (reuse) -> start -> sendRequest (from the
// request, once its body is known) -> socket events or pumpBlocking.
//
// Response framing follows RFC 9112: 1xx responses are skipped; a
// Content-Length is 64-bit decimal with optional blanks, and a negative,
// malformed or second differing one fails; chunked wins over a length;
// chunk extensions and trailers are read and dropped; a chunk size beyond 32
// bits fails; bytes beyond the end of a response are not body: the
// exchange completes and the socket is not reused.  Header lines are at
// most kLineMax bytes, the header block at most kHeaderBlockMax.
//
// Deletion: any call out (to the request, and through it to its receiver)
// may delete the request and with it this connection; every such call is
// guarded (ZVDeletedCheck) and nothing is touched after a deletion.
// Sockets follow ZVSocket's ownership rule (closeSocket disposes).
//
// Main thread only.
#ifndef ZV_NET_ZVHTTPCONNECTION_H
#define ZV_NET_ZVHTTPCONNECTION_H

#include "core/ZVBufferedString.h"
#include "core/ZVDeletedCheck.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVSocketReceiver.h"
#include "net/ZVUrl.h"

#include <cstdint>

namespace zorva {

class ZVGUnzip;
class ZVHttpManager;
class ZVHttpRequest;
class ZVSocket;

class ZVHttpConnection : public ZVSocketReceiver {
public:
  ZV_MEMORY_OPERATORS

  enum State { kNew = 0, kConnected = 1, kWritten = 2, kHeaders = 3, kComplete = 4, kFailed = 5 };
  enum Flag : unsigned char {
    kViaProxy = 1,
    kPersistent = 2,
    kServerKeepAlive = 4,    // a response on this connection announced keep-alive
    kResponseKeepAlive = 8,  // the current response announced keep-alive
    kChunked = 16,
  };
  static constexpr unsigned int kLineMax = 8192;               // bytes of one header line
  static constexpr unsigned int kHeaderBlockMax = 256 * 1024;  // bytes of header lines per exchange
  static constexpr unsigned int kDefaultTimeout = 6000;        // ticks of 10 ms

  ZVHttpConnection(ZVHttpRequest *request, bool viaProxy, const ZVString &proxyHost,
                   unsigned short proxyPort, const ZVString &proxyUser,
                   const ZVString &proxyPassword);
  ~ZVHttpConnection() override;
  ZVHttpConnection(const ZVHttpConnection &) = delete;
  ZVHttpConnection &operator=(const ZVHttpConnection &) = delete;

  // Opens the socket (or reuses the open one) and reaches state 1; false
  // (and state 5) when the socket cannot be made or connected.
  bool start(const ZVString &method, bool persistent);
  // Builds the request text once per exchange and writes it and the body.
  void sendRequest(const ZVString &body);
  // Prepares an idle connection for the next request; start follows.
  void attachRequest(ZVHttpRequest *request);
  // The request gives the connection back (the manager keeps it idle).
  void detachRequest() { m_request = nullptr; }
  void setTimeout(unsigned int ticks);
  // Reads a blocking socket until the exchange ends.
  void pumpBlocking();
  // Appends the request text for a body of that length; false when memory
  // ran out (the text is then incomplete).
  bool buildRequest(unsigned int bodyLength);

  int getState() const { return m_state; }
  unsigned char getFlags() const { return m_flags; }
  bool isPersistent() const { return (m_flags & kPersistent) != 0; }
  bool isViaProxy() const { return (m_flags & kViaProxy) != 0; }
  const ZVString &getHost() const { return m_host; }
  unsigned short getPort() const { return m_port; }
  const ZVString &getProxyHost() const { return m_proxyHost; }
  unsigned short getProxyPort() const { return m_proxyPort; }
  ZVSocket *getSocket() const { return m_socket; }
  ZVHttpRequest *getRequest() const { return m_request; }
  const ZVBufferedString &getRequestText() const { return m_text; }
  unsigned int getTimeout() const { return m_timeout; }
  // Connections alive in the process.
  static int getLiveCount();

  // --- ZVSocketReceiver ------------------------------------------------------
  void connected(bool ok) override;
  void dataReceived(const char *bytes, unsigned int length) override;
  void writable() override;
  void closed(int reason) override;

  // --- Operations a TLS connection overrides --------------------------------
  virtual bool isSecure() const { return false; }
  virtual ZVSocket *createSocket(const ZVString &host, unsigned short port, bool asynchronous);
  virtual void closeSocket();
  virtual unsigned short defaultPort() const { return 80; }
  virtual bool afterConnect() { return true; }
  virtual bool writeTarget(bool viaProxy);
  virtual bool writeProxyAuthorization();
  virtual void setState(int state);
  virtual bool parseHeaderLine(const ZVSubString &line);
  virtual void onBody(const char *bytes, unsigned int length);
  // The end of a response's header block, `rest` the bytes after it in the
  // same block: state 3 and the body's start (a tunnel's CONNECT response
  // ends differently).
  virtual void endOfHeaders(const char *rest, unsigned int restLength);

  // Decoded body bytes to the request; completes the exchange when done.
  // False when processing must stop (failed, closed or deleted).
  bool deliverBody(bool done, const char *bytes, unsigned int length);

  // Link in the manager's lists.
  ZVHttpConnection *m_next;

protected:
  // setState, then whether this connection still lives and serves a request.
  bool changeState(int state);
  ZVBufferedString &requestText() { return m_text; }
  // Forgets the response read so far: the next line is a status line.
  void resetResponse();
  // The hook a subclass's guards link to (ZVDeletedCheck).
  ZVDeletedCheckHook &deletedHook() { return m_deletedHook; }

private:
  // Chunk machine states.
  enum ChunkState {
    kChunkSize = 0,       // hexadecimal size digits
    kChunkSizeLF = 1,     // after the size line's CR
    kChunkData = 2,       // chunk data
    kChunkDataCR = 3,     // after the data: CR (or a bare LF) expected
    kChunkDataLF = 4,     // LF expected
    kChunkTrailer = 5,    // after the last chunk: a trailer line or the end
    kChunkFinalLF = 6,    // final LF expected
    kChunkExtension = 7,  // an extension after the size: skipped to the line end
    kChunkTrailerLine = 8,  // a trailer line: skipped to its LF
    kChunkDone = 9,       // the body has ended
  };

  void writeBuffered();
  // Bytes to the request; false when processing must stop (refused,
  // failed or deleted).
  bool relayBody(const char *bytes, unsigned int length, const ZVDeletedCheck &guard);
  void runChunks(const char *bytes, unsigned int length);
  bool parseContentLength(const ZVSubString &value);
  bool parseStatusLine(const ZVSubString &line);
  void dropExtraBytes();
  bool isIdempotent() const;

  ZVHttpRequest *m_request;  // not owned; null while idle
  ZVBufferedString m_text;   // request line and headers
  unsigned int m_sent;       // bytes of text and body written
  ZVString m_body;           // the body being written (shares the request's)
  ZVSocket *m_socket;
  ZVString m_host;
  unsigned short m_port;
  ZVString m_proxyUser;
  ZVString m_proxyPassword;
  ZVString m_proxyHost;
  unsigned short m_proxyPort;
  unsigned char m_flags;
  bool m_textBuilt;      // this exchange's request text exists
  bool m_receivedAny;    // bytes of this exchange's response arrived
  bool m_authRefused;    // a challenge of this response could not be answered
  ZVString m_method;
  ZVUrl m_responseUrl;   // the URL the current response answers
  char m_line[kLineMax + 1];
  unsigned int m_lineLength;
  unsigned int m_headerBytes;  // header-line bytes of this exchange
  unsigned int m_lineCount;    // lines of the current response
  int m_state;
  int m_chunkState;
  short m_lineFeeds;
  bool m_chunkDigits;          // the size line has a digit
  int64_t m_contentLength;     // bytes still expected; -1 when none was announced
  unsigned int m_chunkRemaining;
  ZVGUnzip *m_gunzip;
  unsigned int m_timeout;      // ticks of 10 ms
  ZVDeletedCheckHook m_deletedHook;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPCONNECTION_H

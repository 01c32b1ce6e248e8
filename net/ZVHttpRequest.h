// One HTTP request as its owner sees it: method, URL, headers, body,
// time-out and the status of the last response.
//
// Made by ZVHttpManager::createHttpRequest.  A queued request runs on a
// pooled connection driven by socket events; any other runs on a private
// blocking connection read by receiveBlocking.  The request relays its
// connection's states to the receiver and handles what needs a new attempt:
// redirects (up to the manager's limit; 307 and 308 keep method and body),
// answered authentication challenges, and a kept-alive connection the
// server dropped (closed or reset) before answering (only idempotent methods
// are tried again; one that stayed silent for the time-out fails).
//
// Protocol: createHttpRequest -> setRequestHeader* -> setTimeout? ->
// open(method) -> send(body) (at once, or when the receiver hears state 1)
// -> receiveBlocking (not queued) -> delete.  The receiver may delete the
// request in any of its calls.
//
// Only "http" and "https" URLs are served; any other scheme fails (state 5).
// Main thread only.
#ifndef ZV_NET_ZVHTTPREQUEST_H
#define ZV_NET_ZVHTTPREQUEST_H

#include "core/ZVArray.h"
#include "core/ZVDeletedCheck.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"

namespace zorva {

class ZVHttpConnection;
class ZVHttpManager;
class ZVHttpReceiver;

class ZVHttpRequest {
public:
  ZV_MEMORY_OPERATORS

  enum Flag : unsigned char {
    kQueued = 2,
    kRetryPending = 4,  // the current response is discarded for a new attempt
    kRestarted = 8,     // a new attempt reached its connection
    kOwnUserAgent = 16,
    kBodyGiven = 32,
    kOpened = 64,       // open was called: the manager may serve it
  };
  static constexpr unsigned int kDefaultTimeout = 6000;  // ticks of 10 ms

  ZVHttpRequest(ZVHttpReceiver &receiver, ZVHttpManager *manager, const ZVUrl &url, bool queued);
  virtual ~ZVHttpRequest();
  ZVHttpRequest(const ZVHttpRequest &) = delete;
  ZVHttpRequest &operator=(const ZVHttpRequest &) = delete;

  // False for a method that is not a token (the receiver hears 5), or for
  // a request that is not queued whose connection cannot be made.
  bool open(const ZVString &method);
  void send(const ZVString &body);
  // False for a name that is not a token, a value holding CR, LF or NUL, or
  // when memory runs out.  An empty value stores nothing; Content-Length is
  // ignored (the connection writes its own).
  bool setRequestHeader(const ZVString &name, const ZVString &value);
  // False for a name that is not a token or a value holding CR, LF or NUL:
  // the pairs setRequestHeader refuses whatever the request's state.
  static bool isAcceptableHeader(const ZVString &name, const ZVString &value);
  void setTimeout(unsigned int ticks);
  // Runs the exchange of a request that is not queued.
  void receiveBlocking();

  // --- Used by the manager and the connection ------------------------------
  void attachConnection(ZVHttpConnection *connection);
  void onConnectionState(int state);
  bool deliverData(const char *bytes, unsigned int length);
  bool followRedirect(const ZVSubString &location);
  // Tells the receiver 5 (a scheme that cannot be served, no connection).
  void fail();

  const ZVUrl &getUrl() const { return m_url; }
  const ZVString &getMethod() const { return m_method; }
  const ZVString &getBody() const { return m_body; }
  unsigned int getStatus() const { return m_status; }
  const ZVString &getStatusText() const { return m_statusText; }
  unsigned int getHeaderCount() const { return m_headers.getCount() / 2; }
  const ZVString &getHeaderName(unsigned int i) const { return m_headers[2 * i]; }
  const ZVString &getHeaderValue(unsigned int i) const { return m_headers[2 * i + 1]; }
  ZVHttpManager *getManager() const { return m_manager; }
  ZVHttpConnection *getConnection() const { return m_connection; }
  ZVHttpReceiver &getReceiver() const { return *m_receiver; }
  unsigned int getTimeout() const { return m_timeout; }
  unsigned char getRedirectCount() const { return m_redirectCount; }
  unsigned int getAuthCounter() const { return m_authCounter; }
  bool isQueued() const { return (m_flags & kQueued) != 0; }

  // Links in the manager's lists (queue or running; every live request).
  ZVHttpRequest *m_next;
  ZVHttpRequest *m_allPrev;
  ZVHttpRequest *m_allNext;
  unsigned int m_serial;  // queue order: which callback pass may serve it

private:
  friend class ZVHttpConnection;
  friend class ZVHttpsConnection;
  friend class ZVHttpManager;

  void restart();
  bool openPrivate();

  unsigned char m_flags;
  unsigned char m_redirectCount;
  unsigned int m_authCounter;  // challenges met, 0 to 3
  ZVDeletedCheckHook m_deletedHook;
  ZVHttpReceiver *m_receiver;  // not owned
  ZVHttpManager *m_manager;    // null once the manager is gone
  ZVUrl m_url;
  ZVString m_method;
  ZVArray<ZVString, 2> m_headers;  // name, value, name, value ...
  ZVString m_body;
  unsigned int m_status;
  ZVString m_statusText;
  ZVHttpConnection *m_connection;
  unsigned int m_timeout;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPREQUEST_H

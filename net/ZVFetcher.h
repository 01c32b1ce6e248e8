// One fetch of the bytes behind a URL into a caller's buffer, reported to a
// ZVFetcherReceiver.
//
// Roads by scheme (any case): "http" and "https" through a request from the
// HTTP manager, "file" through the platform's file reading (a name ending
// in "gz" whose bytes start with the gzip magic arrives inflated), "data"
// through the data: decoder; any other scheme fails (state 5).
//
// Protocol: construct -> setRequestHeader* -> startFetch -> the receiver's
// calls -> delete (any time, also from inside stateChanged or dataReceived).
// An asynchronous start does its work at the next timer pass; a synchronous
// one runs the whole fetch inside startFetch and answers false when the
// receiver heard 5.  Starting again (after 4 or 5, or mid-fetch) gives the
// running request and its connection back, empties the buffer and starts
// afresh with the headers queued so far.
//
// The buffer and the receiver are the caller's and must outlive the
// fetcher.  While an HTTP body arrives the buffer's block has room beyond
// its size (it grows by doubling, so a large body is copied a few times,
// not once per piece) and is cut back to the size at the end.  Its owner
// may take bytes out meanwhile by resizing it smaller (the room is then
// forgotten), but never resizes it to the size it has.  Main thread only.  A synchronous fetch runs on the calling
// thread and blocks it until the exchange ends, but it still goes through
// the HTTP manager, the cookie and authentication stores and the platform
// object, none of which is locked: it may run on another thread only
// while the main thread uses none of them.
#ifndef ZV_NET_ZVFETCHER_H
#define ZV_NET_ZVFETCHER_H

#include "core/ZVArray.h"
#include "core/ZVDeletedCheck.h"
#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVFetcherHttpReceiver.h"
#include "net/ZVUrl.h"
#include "platform/ZVTimer.h"

#include <cstdint>

namespace zorva {

class ZVFetcherReceiver;
class ZVHttpRequest;

class ZVFetcher : public ZVTimerListener {
public:
  ZV_MEMORY_OPERATORS

  enum Flag : uint8_t {
    kSendBodyHeaders = 1,  // a POST: Content-Encoding and Content-Type go out
    kAsync = 2,
  };
  static const unsigned int kInflateStep = 16384;  // growth of an inflated file [bytes]

  // A GET.
  ZVFetcher(ZVFetcherReceiver &receiver, const ZVUrl &url,
            ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, bool async);
  // A POST of `body`.
  ZVFetcher(ZVFetcherReceiver &receiver, const ZVUrl &url,
            ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, const ZVString &contentType,
            const ZVString &body, const ZVString &contentEncoding, bool async);
  // Any method; the body headers go out when it is "POST" in any case.
  ZVFetcher(const ZVString &method, ZVFetcherReceiver &receiver, const ZVUrl &url,
            ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, const ZVString &contentType,
            const ZVString &body, const ZVString &contentEncoding, bool async);
  ~ZVFetcher() override;
  ZVFetcher(const ZVFetcher &) = delete;
  ZVFetcher &operator=(const ZVFetcher &) = delete;

  // Queues a request header; a "Content-Type" (any case) also becomes the
  // content type.  False, nothing queued, for a pair the HTTP request would
  // refuse or when memory runs out.
  bool setRequestHeader(const ZVString &name, const ZVString &value);
  // Asynchronous: arms the start for the next timer pass, true.
  // Synchronous: the whole fetch; false when it failed.
  bool startFetch();

  void timerFired(ZVTimer &timer, uint32_t now) override;

  const ZVUrl &getUrl() const { return m_url; }
  ZVFlexAnchor<char, ZVMallocFlexImplementor> &getBuffer() const { return *m_buffer; }
  uint32_t getHttpStatus() const { return m_status; }
  const ZVString &getHttpStatusText() const { return m_statusText; }
  const ZVString &getContentType() const { return m_contentType; }
  ZVHttpRequest *getRequest() const { return m_request; }
  ZVFetcherReceiver &getReceiver() const { return *m_receiver; }

private:
  friend class ZVFetcherHttpReceiver;

  void init(bool async);
  bool doFetch();
  bool sendRequest(ZVHttpRequest *request);
  bool fetchFile();
  // Tells the receiver the bytes now in the buffer, then 4 or 5 by its
  // answer (when it did not delete the fetcher); answers its answer.
  bool deliverWhole();
  // Cuts the buffer's block back to its size at the end of a body.
  void trimBuffer();
  // Every state the receiver hears goes through here: a synchronous fetch
  // learns of a 5 even when the receiver deletes the fetcher on it.
  void reportState(int state);

  ZVFetcherReceiver *m_receiver;  // not owned
  ZVUrl m_url;                    // the final URL once the headers arrived
  ZVFlexAnchor<char, ZVMallocFlexImplementor> *m_buffer;  // not owned
  ZVString m_contentType;
  ZVString m_body;
  ZVString m_contentEncoding;
  ZVString m_method;
  ZVArray<ZVString, 1> m_headers;  // name, value, name, value ...
  uint8_t m_flags;
  ZVHttpRequest *m_request;  // owned
  ZVFetcherHttpReceiver m_httpReceiver;
  uint32_t m_status;
  ZVString m_statusText;
  ZVTimer m_timer;
  ZVDeletedCheckHook m_deletedHook;
  bool *m_failedFlag;  // a synchronous fetch's own flag while it runs; else null
  // The room of the buffer's block while a body arrives: m_room bytes
  // while the block is still m_roomBlock holding m_roomSize bytes (as the
  // last piece left it), else just its size.
  const char *m_roomBlock;
  uint32_t m_room;
  uint32_t m_roomSize;
};

}  // namespace zorva

#endif  // ZV_NET_ZVFETCHER_H

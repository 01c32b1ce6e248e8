// The host's handle on one fetch: a ZVFetcher together with the buffer it
// fills, both owned by the handle.
//
// Protocol: create -> setRequestHeader* -> setCredentials? -> startFetch ->
// the receiver's calls -> getBuffer / getBufferSize / getHttpStatus ->
// destroy.  The receiver's calls name the inner ZVFetcher; a receiver that
// destroys the handle from inside stateChanged or dataReceived is safe.
// Main thread only, but for a synchronous fetch.
#ifndef ZV_NET_ZVFETCHERPUBLIC_H
#define ZV_NET_ZVFETCHERPUBLIC_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"

#include <cstdint>

namespace zorva {

class ZVFetcherReceiver;
class ZVUrl;

class ZVFetcherPublic {
public:
  ZV_MEMORY_OPERATORS

  // Null when memory runs out (nothing is left allocated).
  static ZVFetcherPublic *create(const ZVString &method, ZVFetcherReceiver &receiver,
                                 const ZVUrl &url, const ZVString &contentType,
                                 const ZVString &body, const ZVString &contentEncoding,
                                 bool async);
  // Frees the bytes, the fetcher and the handle; nothing for null.
  static void destroy(ZVFetcherPublic *handle);

  bool startFetch();
  bool setRequestHeader(const ZVString &name, const ZVString &value);
  // Stores the pair in the platform's authentication store for the URL's
  // scheme and host (any realm); false without a store or memory.
  bool setCredentials(const ZVString &user, const ZVString &password);

  uint32_t getHttpStatus() const;
  const ZVString &getHttpStatusText() const;
  const char *getBuffer() const;
  uint32_t getBufferSize() const;
  void freeBuffer();

  ZVFetcherPublic(const ZVFetcherPublic &) = delete;
  ZVFetcherPublic &operator=(const ZVFetcherPublic &) = delete;

private:
  struct Private;
  ZVFetcherPublic() : m_private(nullptr) {}
  ~ZVFetcherPublic() {}

  Private *m_private;
};

}  // namespace zorva

#endif  // ZV_NET_ZVFETCHERPUBLIC_H

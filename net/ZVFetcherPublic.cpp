// The host's fetch handle over a fetcher and its own buffer.
#include "net/ZVFetcherPublic.h"

#include "core/ZVFlexAnchor.h"
#include "net/ZVFetcher.h"
#include "net/ZVHttpAuthDB.h"

namespace zorva {

// The fetcher is made first and only keeps the buffer's address, so the
// buffer may follow it.
struct ZVFetcherPublic::Private {
  ZV_MEMORY_OPERATORS

  Private(const ZVString &method, ZVFetcherReceiver &receiver, const ZVUrl &url,
          const ZVString &contentType, const ZVString &body, const ZVString &contentEncoding,
          bool async)
      : fetcher(method, receiver, url, buffer, contentType, body, contentEncoding, async) {}

  ZVFetcher fetcher;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> buffer;
};

ZVFetcherPublic *ZVFetcherPublic::create(const ZVString &method, ZVFetcherReceiver &receiver,
                                         const ZVUrl &url, const ZVString &contentType,
                                         const ZVString &body, const ZVString &contentEncoding,
                                         bool async) {
  ZVFetcherPublic *handle = new ZVFetcherPublic;
  if (!handle)
    return nullptr;
  handle->m_private = new Private(method, receiver, url, contentType, body, contentEncoding, async);
  if (!handle->m_private) {
    delete handle;
    return nullptr;
  }
  return handle;
}

void ZVFetcherPublic::destroy(ZVFetcherPublic *handle) {
  if (!handle)
    return;
  handle->m_private->buffer.resize(0);
  delete handle->m_private;
  delete handle;
}

bool ZVFetcherPublic::startFetch() { return m_private->fetcher.startFetch(); }

bool ZVFetcherPublic::setRequestHeader(const ZVString &name, const ZVString &value) {
  return m_private->fetcher.setRequestHeader(name, value);
}

bool ZVFetcherPublic::setCredentials(const ZVString &user, const ZVString &password) {
  ZVHttpAuthDB *store = ZVHttpAuthDB::instance();
  const ZVUrl &url = m_private->fetcher.getUrl();
  return store && store->create(url.getScheme(), url.getHost(), ZVString(), user, password);
}

uint32_t ZVFetcherPublic::getHttpStatus() const { return m_private->fetcher.getHttpStatus(); }

const ZVString &ZVFetcherPublic::getHttpStatusText() const {
  return m_private->fetcher.getHttpStatusText();
}

const char *ZVFetcherPublic::getBuffer() const { return m_private->buffer.data; }

uint32_t ZVFetcherPublic::getBufferSize() const { return m_private->buffer.size; }

void ZVFetcherPublic::freeBuffer() { m_private->buffer.resize(0); }

}  // namespace zorva

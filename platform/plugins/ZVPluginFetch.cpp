// The fetch factory of plug-in streams; see internal/ZVPluginFetch.h.
#include "platform/plugins/internal/ZVPluginFetch.h"

#include "net/ZVFetcher.h"
#include "net/ZVFetcherReceiver.h"

namespace zorva {

namespace {

// A stream's fetch through the library's fetcher: an asynchronous GET, or a
// POST with an empty content type (a "Content-Type" header the plug-in
// gives replaces it) and no content encoding.  The body of a 4xx or 5xx
// answer is an error page, not the resource: it is never reported, and the
// fetch ends failed.
class FetcherPluginFetch : public ZVPluginFetch, private ZVFetcherReceiver {
public:
  FetcherPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                     ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, const ZVString *body)
      : m_receiver(receiver),
        m_fetcher(body ? new ZVFetcher(*this, url, buffer, ZVString(""), *body, ZVString(), true)
                       : new ZVFetcher(*this, url, buffer, true)) {}
  ~FetcherPluginFetch() override { delete m_fetcher; }
  bool isValid(const ZVUrl &url) const { return m_fetcher && m_fetcher->getUrl() == url; }

  void setRequestHeader(const ZVString &name, const ZVString &value) override {
    m_fetcher->setRequestHeader(name, value);
  }
  bool startFetch() override { return m_fetcher->startFetch(); }

private:
  // The stream may delete this fetch inside either call; the fetcher
  // touches nothing of itself afterwards, and neither does this object.
  void stateChanged(ZVFetcher *, int state) override { m_receiver.stateChanged(state); }
  bool dataReceived(ZVFetcher *fetcher, uint32_t) override {
    const uint32_t status = fetcher->getHttpStatus();
    return (status >= 400 && status <= 599) || m_receiver.dataReceived();
  }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override {}

  ZVPluginFetchReceiver &m_receiver;
  ZVFetcher *m_fetcher;  // owned
};

ZVPluginFetch *createFetcherPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                                        ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                        const ZVString *body) {
  FetcherPluginFetch *fetch = new FetcherPluginFetch(receiver, url, buffer, body);
  if (fetch && !fetch->isValid(url)) {
    delete fetch;
    return nullptr;
  }
  return fetch;
}

// Main thread only, like the streams.
ZVPluginFetchFactory gFactory = createFetcherPluginFetch;

}  // namespace

ZVPluginFetch *zv_createPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                                    ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                    const ZVString *body) {
  return gFactory ? gFactory(receiver, url, buffer, body) : nullptr;
}

ZVPluginFetchFactory zv_setPluginFetchFactory(ZVPluginFetchFactory factory) {
  ZVPluginFetchFactory previous = gFactory;
  gFactory = factory;
  return previous;
}

ZVPluginFetchFactory zv_libraryPluginFetchFactory() { return createFetcherPluginFetch; }

}  // namespace zorva

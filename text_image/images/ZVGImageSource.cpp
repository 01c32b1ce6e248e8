// The image sources: the factory hook and the built-in ones (a fetcher for
// whole files, a queued HTTP GET for streams).
#include "text_image/images/ZVGImageSource.h"

#include "net/ZVFetcher.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVUrl.h"

namespace zorva {

namespace {

ZVGImageSource::Factory s_factory = nullptr;

// A whole file of any URL the fetcher serves ("http", "https", "file",
// "data"), through an asynchronous GET that starts at the next timer pass.
class FetcherSource : public ZVGImageSource, private ZVFetcherReceiver {
public:
  FetcherSource(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer)
      : m_receiver(receiver), m_fetcher(new ZVFetcher(*this, url, buffer, true)) {}
  ~FetcherSource() override { delete m_fetcher; }
  // False when the fetcher or its copy of the URL could not be made.
  bool start(const ZVUrl &url) {
    return m_fetcher != nullptr && m_fetcher->getUrl() == url && m_fetcher->startFetch();
  }

private:
  void stateChanged(ZVFetcher *, int state) override { m_receiver.sourceStateChanged(state); }
  bool dataReceived(ZVFetcher *, uint32_t total) override {
    return m_receiver.sourceDataReceived(total);
  }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override {}

  ZVGImageSourceReceiver &m_receiver;
  ZVFetcher *m_fetcher;  // owned
};

// The body of an open HTTP GET handed on block by block: a queued request
// whose states and header lines matter to nobody.
class StreamSource : public ZVGImageSource, private ZVHttpReceiver {
public:
  StreamSource(ZVGImageSourceReceiver &receiver, ZVHttpManager &manager, const ZVUrl &url)
      : m_receiver(receiver), m_request(manager.createHttpRequest(*this, url, true)) {}
  ~StreamSource() override { delete m_request; }
  bool start() {
    if (m_request == nullptr) return false;
    m_request->send(ZVString(""));
    return m_request->open(ZVString("GET"));
  }

private:
  void stateChanged(int state) override { m_receiver.sourceStateChanged(state); }
  bool headerLine(const ZVSubString &) override { return true; }
  void restarted() override {}
  bool dataReceived(const char *bytes, unsigned int length) override {
    return m_receiver.sourceBodyReceived(bytes, length);
  }

  ZVGImageSourceReceiver &m_receiver;
  ZVHttpRequest *m_request;  // owned
};

}  // namespace

ZVGImageSource *ZVGImageSource::create(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                                       ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                       bool stream) {
  return s_factory != nullptr ? s_factory(receiver, url, buffer, stream)
                              : createBuiltIn(receiver, url, buffer, stream);
}

void ZVGImageSource::setFactory(Factory factory) { s_factory = factory; }

ZVGImageSource *ZVGImageSource::createBuiltIn(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
                                              ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                              bool stream) {
  const ZVString &scheme = url.getScheme();
  if (stream) {
    ZVHttpManager *manager = ZVHttpManager::instance();
    if (manager == nullptr || !scheme.equalsNoCase("http")) return nullptr;
    StreamSource *source = new StreamSource(receiver, *manager, url);
    if (source != nullptr && !source->start()) {
      delete source;
      return nullptr;
    }
    return source;
  }
  if (!scheme.equalsNoCase("http") && !scheme.equalsNoCase("https") &&
      !scheme.equalsNoCase("file") && !scheme.equalsNoCase("data"))
    return nullptr;
  FetcherSource *source = new FetcherSource(receiver, url, buffer);
  if (source != nullptr && !source->start(url)) {
    delete source;
    return nullptr;
  }
  return source;
}

}  // namespace zorva

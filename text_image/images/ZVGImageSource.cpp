// The image sources: the factory hook and the built-in local sources.
#include "text_image/images/ZVGImageSource.h"

#include "net/ZVDataUrl.h"
#include "net/ZVUrl.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVTimer.h"

namespace zorva {

namespace {

ZVGImageSource::Factory s_factory = nullptr;

// A "file" or "data" URL read whole at the first timer pass after creation.
class LocalSource : public ZVGImageSource, private ZVTimerListener {
public:
  LocalSource(ZVGImageSourceReceiver &receiver, const ZVUrl &url,
              ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer)
      : m_receiver(receiver), m_url(url), m_buffer(buffer), m_timer(*this) {
    m_timer.triggerIn(1);
  }
  bool isValid(const ZVUrl &url) const { return m_url == url; }

private:
  void timerFired(ZVTimer &, uint32_t) override {
    m_buffer.resize(0);
    if (!read()) {
      m_buffer.resize(0);
      m_receiver.sourceStateChanged(5);
      return;
    }
    // The receiver empties the buffer when it takes the bytes.
    const bool taken = m_receiver.sourceDataReceived(m_buffer.size);
    m_receiver.sourceStateChanged(taken ? 4 : 5);
  }

  bool read() {
    if (m_url.getScheme().equalsNoCase("data")) return zv_decodeDataUrl(m_url, m_buffer);
    ZVPlatform *platform = ZVPlatform::instance();
    const ZVString path = m_url.toPlatformFilename();
    return platform != nullptr && !path.isEmpty() && platform->readFile(path, m_buffer);
  }

  ZVGImageSourceReceiver &m_receiver;
  ZVUrl m_url;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> &m_buffer;
  ZVTimer m_timer;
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
  // TODO(network): "http" and "https" files through ZVFetcher, streams
  // through ZVHttpManager::createHttpRequest ("GET", empty body).
  if (stream) return nullptr;
  if (!url.getScheme().equalsNoCase("file") && !url.getScheme().equalsNoCase("data")) return nullptr;
  LocalSource *source = new LocalSource(receiver, url, buffer);
  if (source != nullptr && !source->isValid(url)) {
    delete source;
    return nullptr;
  }
  return source;
}

}  // namespace zorva

// The fetched image: format recognition, feeding the decoder, the result.
#include "text_image/images/ZVGFetcherImage.h"

#include "core/ZVConfigDB.h"
#include "graphics/ZVPixMap.h"
#include "text_image/images/ZVJpegDecoder.h"
#include "text_image/images/ZVPngDecoder.h"

namespace zorva {

namespace {

// The four "svg.image.accelerate.*" flags by image type, read once.
bool s_configured = false;
bool s_accelerate[ZVGImage::TYPE_GIF + 1];

void readConfiguration() {
  if (s_configured) return;
  s_configured = true;
  const struct {
    const char *key;
    ZVGImage::Type type;
  } keys[] = {
      {"svg.image.accelerate.jpeg", ZVGImage::TYPE_JPEG},
      {"svg.image.accelerate.png", ZVGImage::TYPE_PNG},
      {"svg.image.accelerate.gif", ZVGImage::TYPE_GIF},
      {"svg.image.accelerate.bmp", ZVGImage::TYPE_BMP},
  };
  ZVConfigDB *config = ZVConfigDB::instance();
  for (const auto &k : keys) {
    bool value = false;
    s_accelerate[k.type] = config != nullptr && config->get(k.key, value) && value;
  }
}

}  // namespace

ZVGFetcherImage *ZVGFetcherImage::make(const ZVUrl &url, uint32_t budget, bool accelerated,
                                       uint8_t depth) {
  return new ZVGFetcherImage(url, budget, accelerated, depth);
}

ZVGFetcherImage::ZVGFetcherImage(const ZVUrl &url, uint32_t budget, bool accelerated, uint8_t depth)
    : ZVGImage(url, accelerated, depth), m_budget(budget) {
  if (getUrl() == url) m_source = ZVGImageSource::create(*this, url, m_buffer, false);
}

void ZVGFetcherImage::forgetConfiguration() { s_configured = false; }

void ZVGFetcherImage::fail() {
  if (m_failed) return;
  m_failed = true;
  notifyReceivers(ZVGImageReceiver::STATE_FAILED);
}

bool ZVGFetcherImage::sourceDataReceived(uint32_t) {
  Busy busy(*this);
  if (m_failed) return false;
  if (m_decoder == nullptr) {
    if (m_buffer.size < kSniffBytes) return true;
    readConfiguration();
    const char *head = m_buffer.data;
    if (isJpeg(head, m_buffer.size)) {
      m_type = TYPE_JPEG;
    } else if (isPng(head, m_buffer.size)) {
      m_type = TYPE_PNG;
    } else if (isGif(head, m_buffer.size)) {
      m_type = TYPE_GIF;
    } else if (isBmp(head, m_buffer.size)) {
      m_type = TYPE_BMP;
    }
    if (s_accelerate[m_type]) m_accelerated = true;
    if (m_type == TYPE_JPEG)
      m_decoder = ZVJpegDecoder::createStub(m_budget, m_accelerated, m_depth, this);
    else if (m_type == TYPE_PNG)
      m_decoder = ZVPngDecoder::createStub(m_budget, m_accelerated, m_depth, this);
    if (m_decoder == nullptr) {
      m_buffer.resize(0);
      fail();
      return false;
    }
  }
  if (!m_decoder->appendData(m_buffer.data, m_buffer.size)) {
    fail();
    return false;
  }
  m_buffer.resize(0);
  return true;
}

void ZVGFetcherImage::sourceStateChanged(int state) {
  if (state != 4 && state != 5) return;
  Busy busy(*this);
  retireSource();
  if (m_failed) return;
  if (state == 4 && m_decoder != nullptr)
    m_decoder->decode();
  else
    fail();
}

void ZVGFetcherImage::decoded(ZVPixMap *pixmap, const ZVRect<uint16_t> &, uint32_t) {
  Busy busy(*this);
  delete m_decoder;
  m_decoder = nullptr;
  m_buffer.resize(0);
  if (pixmap == nullptr) {
    fail();
    return;
  }
  delete m_pixmap;
  m_pixmap = pixmap;
  pixmap->setImageType(m_type);
  bookPixMap(pixmap);
  logAddition();
  notifyReceivers(ZVGImageReceiver::STATE_DECODED);
}

}  // namespace zorva

// The stream image: frames from the splitter to the JPEG decoder and on to
// the receivers.
#include "text_image/images/ZVGStreamImage.h"

#include "graphics/ZVPixMap.h"
#include "text_image/images/ZVJpegDecoder.h"

namespace zorva {

ZVGStreamImage *ZVGStreamImage::make(const ZVUrl &url, bool accelerated, uint8_t depth) {
  return new ZVGStreamImage(url, accelerated, depth);
}

ZVGStreamImage::ZVGStreamImage(const ZVUrl &url, bool accelerated, uint8_t depth)
    : ZVGImage(url, accelerated, depth), m_splitter(*this) {
  if (getUrl() == url) m_source = ZVGImageSource::create(*this, url, m_buffer, true);
}

bool ZVGStreamImage::sourceBodyReceived(const char *bytes, uint32_t length) {
  Busy busy(*this);
  if (m_source == nullptr) return false;
  if (m_splitter.feed(bytes, length)) return true;
  retireSource();
  return false;
}

void ZVGStreamImage::frameReady(const char *bytes, uint32_t length) {
  delete m_decoder;  // with any result it still holds
  m_decoder = ZVJpegDecoder::createStub(0, m_accelerated, m_depth, this);
  if (m_decoder == nullptr) return;  // no memory: the frame is skipped
  if (m_decoder->appendData(bytes, length)) m_decoder->decode();
}

void ZVGStreamImage::decoded(ZVPixMap *pixmap, const ZVRect<uint16_t> &, uint32_t) {
  Busy busy(*this);
  delete m_decoder;
  m_decoder = nullptr;
  if (pixmap == nullptr) {
    m_failed = true;
    m_heard = 0;
    notifyReceivers(ZVGImageReceiver::STATE_FAILED);
    return;
  }
  m_failed = false;
  delete m_pixmap;
  m_pixmap = pixmap;
  bookPixMap(pixmap);
  m_heard = receivers().getCount();
  notifyReceivers(ZVGImageReceiver::STATE_NEW_FRAME);
}

void ZVGStreamImage::tellLateReceivers() {
  const uint32_t count = receivers().getCount();
  if (m_heard >= count) return;
  if (m_pixmap == nullptr) {
    if (m_failed) {
      m_heard = 0;
      notifyReceivers(ZVGImageReceiver::STATE_FAILED);
    }
    return;
  }
  // The joiners hear the current frame and stay for the next ones.
  ZVArray<ZVGImageReceiver *, 1> told;
  for (uint32_t i = m_heard; i < count; ++i)
    if (!told.append(receivers()[i])) return;  // no memory: they hear the next frame
  m_heard = count;
  tell(told, ZVGImageReceiver::STATE_DECODED);
}

}  // namespace zorva

// The decoders' shared buffer and timer hand-over.
#include "text_image/images/ZVBufferedImageDecoder.h"

#include <cstring>

#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"

namespace zorva {

ZVBufferedImageDecoder::ZVBufferedImageDecoder(uint32_t budget, bool accelerated, uint8_t depth,
                                               ZVImageDecoderReceiver *receiver)
    : m_receiver(receiver),
      m_timer(*this),
      m_budget(budget),
      m_accelerated(accelerated),
      m_depth(depth == 0 ? 32 : depth) {}

ZVBufferedImageDecoder::~ZVBufferedImageDecoder() {
  m_timer.disable();
  delete m_result;
}

bool ZVBufferedImageDecoder::appendData(const char *bytes, uint32_t length) {
  if (length == 0) return true;
  const uint64_t total = static_cast<uint64_t>(m_buffer.size) + length;
  if (total > 0xFFFFFFFFu) return false;
  const uint32_t old = m_buffer.size;
  if (!m_buffer.resize(static_cast<unsigned>(total))) return false;
  memcpy(m_buffer.data + old, bytes, length);
  return true;
}

void ZVBufferedImageDecoder::decode() {
  ZVPixMap *result = decodeBuffer(reinterpret_cast<const uint8_t *>(m_buffer.data), m_buffer.size);
  delete m_result;
  m_result = result;
  m_timer.triggerIn(1);
}

void ZVBufferedImageDecoder::timerFired(ZVTimer &, uint32_t) {
  ZVPixMap *result = m_result;
  m_result = nullptr;
  ZVRect<uint16_t> area;
  if (result != nullptr)
    area = ZVRect<uint16_t>(0, 0, static_cast<uint16_t>(result->getWidth()),
                            static_cast<uint16_t>(result->getHeight()));
  // The receiver may delete this decoder: nothing of it is touched after.
  if (m_receiver != nullptr)
    m_receiver->decoded(result, area, 1);
  else
    delete result;
}

ZVPixMap *ZVBufferedImageDecoder::createPixMap(bool accelerated, uint32_t width, uint32_t height,
                                               uint32_t depth) {
  ZVPlatform *platform = ZVPlatform::instance();
  if (platform == nullptr || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
    return nullptr;
  return accelerated ? platform->createAcceleratedPixMap(width, height, depth)
                     : platform->createPixMap(width, height, depth);
}

ZVPixMap *ZVBufferedImageDecoder::createLockedPixMap(bool accelerated, uint32_t width,
                                                     uint32_t height, uint32_t depth,
                                                     uint8_t *&pixels) {
  ZVPixMap *pixmap = createPixMap(accelerated, width, height, depth);
  if (pixmap == nullptr) return nullptr;
  pixels = nullptr;
  if (pixmap->lock(ZVPixMap::LOCK_DRAW, &pixels) != ZVPixMap::LOCK_SUCCESS || pixels == nullptr) {
    pixmap->unlock();
    delete pixmap;
    return nullptr;
  }
  return pixmap;
}

ZVPixMap *ZVBufferedImageDecoder::finishPixMap(ZVPixMap *&held, bool opaque) {
  ZVPixMap *pixmap = held;
  held = nullptr;
  pixmap->setOpaque(opaque);
  pixmap->unlock();
  return pixmap;
}

}  // namespace zorva

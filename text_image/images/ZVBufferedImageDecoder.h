// The part the decoders share: the buffer of the file's bytes, the pending
// result and its hand-over to the receiver through a one-tick timer.
//
// A concrete decoder supplies decodeBuffer, which turns the buffered bytes
// into a pixmap (or null) synchronously; decode runs it, keeps the result
// and arms the timer for the next pass, so the receiver is never called
// from inside decode.  Decoding again before the hand-over replaces the
// pending result (the older one is deleted).
//
// Ownership: the decoder owns its buffer and the pending result until the
// timer hands the result over; the destructor disarms the timer, deletes a
// result never handed over and frees the buffer.  The receiver is not owned.
//
// Settings every decoder takes at creation: a byte budget (0: none), the
// accelerated flag (pixmaps from ZVPlatform::createAcceleratedPixMap) and
// the target depth (16, 24 or 32 bits per pixel; 0 means 32).  Other depths
// are outside the contract and fail the decode.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVBUFFEREDIMAGEDECODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVBUFFEREDIMAGEDECODER_H

#include <cstdint>

#include "core/ZVFlexAnchor.h"
#include "platform/ZVTimer.h"
#include "text_image/images/ZVImageDecoder.h"
#include "text_image/images/ZVImageDecoderReceiver.h"

namespace zorva {

class ZVPixMap;

class ZVBufferedImageDecoder : public ZVImageDecoder, private ZVTimerListener {
public:
  ~ZVBufferedImageDecoder() override;

  bool appendData(const char *bytes, uint32_t length) override;
  void decode() override;

  // The bytes appended so far [bytes].
  uint32_t getBufferSize() const { return m_buffer.size; }
  // A result (a pixmap or null) is waiting for the timer.
  bool hasPendingResult() const { return m_timer.isEnabled(); }

  uint32_t getBudget() const { return m_budget; }
  bool isAccelerated() const { return m_accelerated; }
  // The asked depth, 32 for 0.
  uint8_t getDepth() const { return m_depth; }

  // A pixmap of the settings' kind (accelerated or not) and the size; null
  // for a size of 0 or above 65535 on either side, and when the platform
  // makes none.
  static ZVPixMap *createPixMap(bool accelerated, uint32_t width, uint32_t height, uint32_t depth);
  // The same, locked for drawing (pixels receives row 0); null, with nothing
  // left, when either fails.
  static ZVPixMap *createLockedPixMap(bool accelerated, uint32_t width, uint32_t height,
                                      uint32_t depth, uint8_t *&pixels);
  // The finished picture held by a decoding: marked opaque or not, unlocked,
  // no longer held.
  static ZVPixMap *finishPixMap(ZVPixMap *&held, bool opaque);
  // The 5-6-5 word of a colour: the top 5, 6 and 5 bits of red, green, blue.
  static uint16_t pack565(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
  }

protected:
  ZVBufferedImageDecoder(uint32_t budget, bool accelerated, uint8_t depth,
                         ZVImageDecoderReceiver *receiver);

  // The picture of the whole buffer, or null.
  virtual ZVPixMap *decodeBuffer(const uint8_t *bytes, uint32_t size) = 0;

private:
  void timerFired(ZVTimer &timer, uint32_t now) override;

  ZVImageDecoderReceiver *m_receiver;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> m_buffer;
  ZVPixMap *m_result = nullptr;  // pending while the timer is armed
  ZVTimer m_timer;
  uint32_t m_budget;  // [bytes] of the decoded picture; 0: no limit
  bool m_accelerated;
  uint8_t m_depth;  // [bits per pixel]: 16, 24 or 32
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVBUFFEREDIMAGEDECODER_H

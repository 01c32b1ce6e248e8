// JPEG decoding through libjpeg, from memory into a platform pixmap, with
// down-scaling inside libjpeg to meet a byte budget.
//
// Budget: with size = depth / 8 x width x height [bytes] (computed in 64
// bits) above a non-zero budget, the picture is decoded at 1/2 when budget
// > size / 4, at 1/4 when size / 16 < budget <= size / 4, and at 1/8
// otherwise; libjpeg scales while it decodes, so the full-size picture never
// exists.  Output: 32 bits 0xFFRRGGBB, 24 bits bytes B, G, R, 16 bits 5-6-5;
// grey pictures have equal channels.  The pixmap is marked opaque.
//
// Sources: grey, YCbCr and RGB JPEGs, baseline or progressive.  CMYK, YCCK
// and other colour spaces fail.  A truncated file decodes to the rows its
// data reaches (libjpeg fills the rest from the coefficients it has); a
// corrupt one fails.  Every failure gives a null result.
//
// libjpeg's errors return through a jump buffer; its messages go to the
// platform's log at level 1 (warnings are not printed).  libjpeg allocates
// through its own memory manager, which Debian's build gives no hook: its
// working memory is capped (kWorkingMemory) instead, as is the number of
// progressive scans (kMaxScans), so that hostile files end quickly.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVJPEGDECODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVJPEGDECODER_H

#include <cstdint>

#include "text_image/images/ZVBufferedImageDecoder.h"

namespace zorva {

class ZVJpegDecoder : public ZVBufferedImageDecoder {
public:
  // libjpeg's working memory [bytes] and progressive scans per file.
  static const long kWorkingMemory = 256l << 20;
  static const int kMaxScans = 1000;

  // Null when allocation fails.
  static ZVJpegDecoder *create(uint32_t budget, bool accelerated, uint8_t depth,
                               ZVImageDecoderReceiver *receiver);
  static ZVImageDecoder *createStub(uint32_t budget, bool accelerated, uint8_t depth,
                                    ZVImageDecoderReceiver *receiver) {
    return create(budget, accelerated, depth, receiver);
  }

  // The picture of size bytes of a JPEG file, decoded synchronously; null
  // on any failure.  depth 0 means 32.
  static ZVPixMap *decode(const uint8_t *bytes, uint32_t size, uint32_t budget, bool accelerated,
                          uint8_t depth);
  // The scale denominator (1, 2, 4 or 8) for a picture of the size at the
  // depth under the budget.
  static uint32_t scaleFor(uint32_t width, uint32_t height, uint32_t depth, uint32_t budget);

  using ZVBufferedImageDecoder::decode;

protected:
  ZVPixMap *decodeBuffer(const uint8_t *bytes, uint32_t size) override;

private:
  ZVJpegDecoder(uint32_t budget, bool accelerated, uint8_t depth, ZVImageDecoderReceiver *receiver)
      : ZVBufferedImageDecoder(budget, accelerated, depth, receiver) {}
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVJPEGDECODER_H

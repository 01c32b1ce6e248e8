// PNG decoding through libpng, from memory into a platform pixmap of
// premultiplied 0xAARRGGBB words (or 24-bit B, G, R, or 16-bit 5-6-5).
//
// Every PNG is brought to 8 bits per channel, palette and grey to RGB, a
// tRNS chunk to alpha; 32-bit targets get 0xFF filled in where the file has
// no alpha, 24-bit targets drop the alpha; pixels with alpha below 255 are
// premultiplied.  A gAMA chunk whose value differs from sRGB's is corrected
// for a screen gamma of 2.0; sRGB and untagged files keep their stored
// values.  16-bit targets are decoded at 32 bits and packed to 5-6-5 at the
// end (a transparent pixel becomes 0).  The pixmap is opaque exactly when
// no pixel has alpha below 255.
//
// Refused, with a null result and nothing allocated for the picture: a
// width or height of 0 or above 65535, a decoded size (target depth / 8 x
// width x height [bytes], in 64 bits) above a non-zero budget, data that
// ends early ("Read Error"), bad CRCs and every other libpng error.  A
// chunk may not make libpng allocate more than 8 MiB (longer ancillary
// chunks are skipped), and at most 1000 ancillary chunks are kept.  libpng
// allocates through the library allocator; its error messages go to the
// platform's log at level 1, its warnings nowhere.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVPNGDECODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVPNGDECODER_H

#include <cstdint>

#include "text_image/images/ZVBufferedImageDecoder.h"

namespace zorva {

class ZVPngDecoder : public ZVBufferedImageDecoder {
public:
  // Null when allocation fails.
  static ZVPngDecoder *create(uint32_t budget, bool accelerated, uint8_t depth,
                              ZVImageDecoderReceiver *receiver);
  static ZVImageDecoder *createStub(uint32_t budget, bool accelerated, uint8_t depth,
                                    ZVImageDecoderReceiver *receiver) {
    return create(budget, accelerated, depth, receiver);
  }

  // The picture of size bytes of a PNG file, decoded synchronously; null on
  // any failure.  depth 0 means 32.
  static ZVPixMap *decode(const uint8_t *bytes, uint32_t size, uint32_t budget, bool accelerated,
                          uint8_t depth);
  // A 16-bit copy of a 32-bit premultiplied pixmap (alpha 0 gives 0, any
  // other word its 5-6-5 colour), of the same kind, with the same opaque
  // flag; null when it cannot be made.  The source is left as it is.
  static ZVPixMap *convertTo565(ZVPixMap *source, bool accelerated);

  using ZVBufferedImageDecoder::decode;

protected:
  ZVPixMap *decodeBuffer(const uint8_t *bytes, uint32_t size) override;

private:
  ZVPngDecoder(uint32_t budget, bool accelerated, uint8_t depth, ZVImageDecoderReceiver *receiver)
      : ZVBufferedImageDecoder(budget, accelerated, depth, receiver) {}
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVPNGDECODER_H

// What an image decoder hands its result to: implemented by the image that
// owns the decoder.
//
// Protocol: decoded is called once per decode, from the decoder's timer (one
// pass after ZVImageDecoder::decode), never from inside decode.  The receiver
// owns the pixmap from then on and may delete the decoder inside the call.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODERRECEIVER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODERRECEIVER_H

#include <cstdint>

#include "core/ZVRect.h"

namespace zorva {

class ZVPixMap;

class ZVImageDecoderReceiver {
public:
  virtual ~ZVImageDecoderReceiver() {}
  // pixmap: the picture, or null when decoding failed.  area: (0, 0, width,
  // height) of the picture [px], all 0 without one.  done: 1 (the whole
  // picture).
  virtual void decoded(ZVPixMap *pixmap, const ZVRect<uint16_t> &area, uint32_t done) = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODERRECEIVER_H

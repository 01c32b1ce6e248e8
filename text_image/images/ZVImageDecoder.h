// The interface of the image decoders (ZVJpegDecoder, ZVPngDecoder).
//
// Protocol: the image appends the file's bytes as they arrive (appendData,
// any number of times), then calls decode once: the decoder decodes the
// whole buffer synchronously and hands the result to its receiver one timer
// pass later.  Deleting the decoder at any point is allowed: a result that
// was never handed over is deleted with it.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODER_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

class ZVImageDecoder {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVImageDecoder() {}
  // Appends length bytes; false when memory ran out (the buffer unchanged).
  virtual bool appendData(const char *bytes, uint32_t length) = 0;
  // Decodes what was appended; the receiver hears of it from the timer.
  virtual void decode() = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVIMAGEDECODER_H

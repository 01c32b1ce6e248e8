// PNG encoding of a rectangle of a 32-bit pixmap, into memory, through
// libpng.
//
// The pixmap holds premultiplied colour; PNG defines straight colour, so each
// pixel is un-premultiplied on the way out (c * 255 / alpha, rounded to the
// nearest; a transparent pixel is written as 0, 0, 0, 0).  A round trip
// through a PNG reader therefore gives back the pixels within rounding.
// Output is 8-bit RGBA, not interlaced, default compression and filters.
//
// Every buffer handed out stays with the encoder until release() or the
// encoder's destruction.  libpng allocates through the library allocator;
// its errors come back through its jump buffer and give a null result, with
// nothing left behind.  Not checked: the pixmap is not changed while it is
// being encoded (it is locked for reading for that time).
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVPNGENCODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVPNGENCODER_H

#include <cstdint>

#include "core/ZVArray.h"
#include "core/ZVFlexAnchor.h"
#include "text_image/images/ZVPixMapEncoder.h"

namespace zorva {

class ZVPngEncoder : public ZVPixMapEncoder {
public:
  // setting is kept and not used (the drawing context passes 0x45).  Null
  // when allocation fails.
  static ZVPngEncoder *create(uint32_t setting);
  static ZVPixMapEncoder *createStub(uint32_t setting) { return create(setting); }
  ~ZVPngEncoder() override;

  // Null for a null pixmap, one that is not 32-bit, a rectangle that is empty
  // or reaches outside the pixmap, a refused lock, or any libpng failure.
  const char *encode(ZVPixMap *pixmap, const ZVRect<int> &rect, uint32_t &size) override;
  const char *encodeAll(ZVPixMap *pixmap, uint32_t &size) override;
  void release(const char *bytes) override;

  // The setting word the encoder was created with (0x45 for pixmap export).
  uint32_t getSetting() const { return m_setting; }

  // Buffers handed out and not yet released.
  uint32_t getOutputCount() const { return m_outputs.getCount(); }

  // One encoded file.  bytes grows by doubling while libpng writes and is
  // cut to length at the end.
  struct Output {
    ZV_MEMORY_OPERATORS
    ZVFlexAnchor<char, ZVMallocFlexImplementor> bytes;
    uint32_t length = 0;  // [bytes] written
  };

private:
  explicit ZVPngEncoder(uint32_t setting) : m_setting(setting) {}
  ZVPngEncoder(const ZVPngEncoder &) = delete;
  ZVPngEncoder &operator=(const ZVPngEncoder &) = delete;

  uint32_t m_setting;
  ZVArray<Output *, 1> m_outputs;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVPNGENCODER_H

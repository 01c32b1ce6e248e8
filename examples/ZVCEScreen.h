// What the Windows CE example hosts share: the stand-in's screen, or any
// pixmap, written as a PNG file through the library's encoder.  Hosts over
// the stand-in only.
#ifndef ZV_EXAMPLES_ZVCESCREEN_H
#define ZV_EXAMPLES_ZVCESCREEN_H

#include <zvce/test.h>

#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"
#include "text_image/images/ZVPngEncoder.h"

#include <cstdint>
#include <cstdio>

namespace zorva {

// The pixmap encoded as PNG into the file at path; false when it cannot be
// encoded or written.
inline bool zvceWritePixMap(ZVPixMap *pixmap, const char *path) {
  ZVPngEncoder *encoder = ZVPngEncoder::create(0x45);
  bool ok = false;
  uint32_t size = 0;
  const char *png = encoder ? encoder->encodeAll(pixmap, size) : nullptr;
  FILE *f = png ? std::fopen(path, "wb") : nullptr;
  if (f) {
    ok = std::fwrite(png, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
  }
  if (png)
    encoder->release(png);
  delete encoder;
  return ok;
}

// The screen (0x..RRGGBB words) as an opaque pixmap of the platform's,
// encoded as PNG into the file at path; false when it cannot be made or
// written.
inline bool zvceWriteScreen(ZVPlatform &platform, const char *path) {
  int w = 0, h = 0;
  const uint32_t *screen = zvceTestScreen(&w, &h);
  ZVPixMap *copy = platform.createPixMap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 32);
  bool ok = false;
  uint8_t *pixels = nullptr;
  if (screen && copy && copy->lock(ZVPixMap::LOCK_READ_WRITE, &pixels) == ZVPixMap::LOCK_SUCCESS) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<uint32_t *>(pixels + y * copy->getStride())[x] =
            0xFF000000u | screen[y * w + x];
    copy->unlock();
    ok = zvceWritePixMap(copy, path);
  }
  delete copy;
  return ok;
}

}  // namespace zorva

#endif  // ZV_EXAMPLES_ZVCESCREEN_H

// An image whose whole file is fetched once (see ZVGImage).
//
// Life: created (fetch queued) -> receiving (bytes buffered until 13 are
// there, then the format is recognised and the bytes go to the decoder as
// they come) -> decoding (after the fetch is done) -> decoded (pixmap;
// receivers told 0) or failed (receivers told 2).  GIF, BMP, unknown
// formats, fewer than 13 bytes, fetch errors and decoding failures all end
// in failed; the image stays shared, failed, until its last release.
//
// Configuration: the booleans "svg.image.accelerate.jpeg", ".png", ".gif"
// and ".bmp" (false when absent) are read from ZVConfigDB when the first
// image of the process recognises its format, and kept; a format whose key
// is true is decoded into video memory whatever the creator asked.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGFETCHERIMAGE_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGFETCHERIMAGE_H

#include <cstdint>

#include "text_image/images/ZVGImage.h"

namespace zorva {

class ZVGFetcherImage : public ZVGImage {
public:
  // A new image fetching url, or null when memory ran out.
  static ZVGFetcherImage *make(const ZVUrl &url, uint32_t budget, bool accelerated, uint8_t depth);

  // The next image to recognise its format reads the four keys again.
  static void forgetConfiguration();

protected:
  void sourceStateChanged(int state) override;
  bool sourceDataReceived(uint32_t total) override;
  bool sourceBodyReceived(const char *, uint32_t) override { return false; }
  void decoded(ZVPixMap *pixmap, const ZVRect<uint16_t> &area, uint32_t done) override;

private:
  ZVGFetcherImage(const ZVUrl &url, uint32_t budget, bool accelerated, uint8_t depth);
  // Tells the receivers 2, once.
  void fail();

  uint32_t m_budget;  // [bytes] of the decoded picture; 0: none
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGFETCHERIMAGE_H

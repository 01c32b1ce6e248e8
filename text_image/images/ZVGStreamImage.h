// A motion-JPEG image: an HTTP GET kept open on a stream of JPEG frames,
// each decoded into a new pixmap (see ZVGImage).
//
// The body is cut into frames (ZVGMotionJpegSplitter); every complete frame
// replaces any decoding still pending and is decoded into a JPEG pixmap of
// the image's depth, at full size, in the memory the accelerated flag asks
// for.  A decoded frame replaces the previous pixmap and every receiver
// hears 1; a frame that fails to decode tells every receiver 2 and empties
// the list.  A receiver that joins hears 0 for the current frame at the next
// timer pass and every frame after, without silencing the others.  When
// memory runs out while collecting a frame the request is dropped and the
// image stays silent.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGSTREAMIMAGE_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGSTREAMIMAGE_H

#include <cstdint>

#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGMotionJpegSplitter.h"

namespace zorva {

class ZVGStreamImage : public ZVGImage, private ZVGMotionJpegSplitter::Listener {
public:
  // A new image on url (an "http" URL), or null when memory ran out.
  static ZVGStreamImage *make(const ZVUrl &url, bool accelerated, uint8_t depth);

  bool isStream() const override { return true; }
  // The splitter's state (0 while looking for a frame).
  uint32_t getSplitterState() const { return m_splitter.getState(); }

protected:
  void sourceStateChanged(int) override {}
  bool sourceDataReceived(uint32_t) override { return true; }
  bool sourceBodyReceived(const char *bytes, uint32_t length) override;
  void decoded(ZVPixMap *pixmap, const ZVRect<uint16_t> &area, uint32_t done) override;
  void tellLateReceivers() override;
  void receiverRemoved(uint32_t index) override {
    if (index < m_heard) --m_heard;
  }

private:
  ZVGStreamImage(const ZVUrl &url, bool accelerated, uint8_t depth);
  void frameReady(const char *bytes, uint32_t length) override;

  ZVGMotionJpegSplitter m_splitter;
  // The receivers before this index have heard the current frame; the
  // later ones joined since and hear it from the timer.
  uint32_t m_heard = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGSTREAMIMAGE_H

// What an image tells the host object that asked for it (ZVGImage::create).
//
// Protocol: a fetched image tells each receiver one final state, 0 decoded
// or 2 failed; a stream image tells every receiver 1 for every new frame
// until a frame fails (2, final).  The receiver keeps its own pointer to the
// image and may release it, or create other images, inside the call.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVGIMAGERECEIVER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVGIMAGERECEIVER_H

namespace zorva {

class ZVGImageReceiver {
public:
  enum State {
    STATE_DECODED = 0,    // the pixmap is there
    STATE_NEW_FRAME = 1,  // a stream image has a new pixmap
    STATE_FAILED = 2,     // there will be no (further) pixmap
  };
  virtual ~ZVGImageReceiver() {}
  virtual void imageStateChanged(int state) = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVGIMAGERECEIVER_H

// A platform that counts the pixmaps asked of it, and a decoder receiver
// that records what it is handed, for the decoder and image tests.
#ifndef ZV_TESTS_TEXT_IMAGE_DECODERTESTSUPPORT_H
#define ZV_TESTS_TEXT_IMAGE_DECODERTESTSUPPORT_H

#include <functional>
#include <memory>

#include "graphics/ZVPixMap.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/images/ZVImageDecoderReceiver.h"

namespace zv_test {

class CountingPlatform : public zorva::ZVTestPlatform {
public:
  zorva::ZVPixMap *createPixMap(uint32_t width, uint32_t height, uint32_t bits) override {
    ++pixmaps;
    return ZVTestPlatform::createPixMap(width, height, bits);
  }
  zorva::ZVPixMap *createAcceleratedPixMap(uint32_t width, uint32_t height, uint32_t bits) override {
    ++accelerated;
    return ZVTestPlatform::createPixMap(width, height, bits);
  }
  int pixmaps = 0, accelerated = 0;
};

struct PixMapDeleter {
  void operator()(zorva::ZVPixMap *p) const { delete p; }
};
using PixMapPtr = std::unique_ptr<zorva::ZVPixMap, PixMapDeleter>;

class RecordingReceiver : public zorva::ZVImageDecoderReceiver {
public:
  void decoded(zorva::ZVPixMap *pixmap, const zorva::ZVRect<uint16_t> &a, uint32_t d) override {
    ++calls;
    result.reset(pixmap);
    area = a;
    done = d;
    if (then) then();
  }
  int calls = 0;
  PixMapPtr result;
  zorva::ZVRect<uint16_t> area;
  uint32_t done = 0;
  std::function<void()> then;  // runs inside the call
};

}  // namespace zv_test

#endif  // ZV_TESTS_TEXT_IMAGE_DECODERTESTSUPPORT_H

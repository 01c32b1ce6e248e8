// PNG encoding of pixmaps, read back through libpng's own reader.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVHeapPixMap.h"
#include "text_image/images/ZVPngEncoder.h"

using namespace zorva;

namespace {

struct Deleter {
  void operator()(ZVPixMap *p) const { delete p; }
  void operator()(ZVPngEncoder *e) const { delete e; }
};

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool decode(const char *bytes, uint32_t size, Decoded &out) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

}  // namespace

TEST(PngEncoder, WritesStraightEightBitRgba) {
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(2, 2, 32));
  const uint32_t pixels[4] = {0xFF102030, 0x80400000, 0x00000000, 0x40202020};
  for (int i = 0; i < 4; ++i) pm->setPixel(i % 2, i / 2, pixels[i]);
  std::unique_ptr<ZVPngEncoder, Deleter> enc(ZVPngEncoder::create(0x45));
  uint32_t size = 0;
  const char *bytes = enc->encodeAll(pm.get(), size);
  ASSERT_NE(bytes, nullptr);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(memcmp(bytes, "\x89PNG\r\n\x1a\n", 8), 0);
  // IHDR: width 2, height 2, depth 8, colour type 6.
  EXPECT_EQ(memcmp(bytes + 16, "\0\0\0\2\0\0\0\2\x08\x06", 10), 0);
  Decoded d;
  ASSERT_TRUE(decode(bytes, size, d));
  const uint8_t expect[16] = {0x10, 0x20, 0x30, 0xFF, 0x80, 0, 0, 0x80, 0, 0, 0, 0, 0x80, 0x80, 0x80, 0x40};
  EXPECT_EQ(std::vector<uint8_t>(expect, expect + 16), d.rgba);
  EXPECT_FALSE(pm->isLocked());
}

TEST(PngEncoder, RoundTripGivesThePixelsBackWithinRounding) {
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(64, 64, 32));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t a = (x * 4 + y) & 255;
      const uint32_t r = (x * 3) % (a + 1), g = (y * 5) % (a + 1), b = a / 2;
      pm->setPixel(x, y, (a << 24) | (r << 16) | (g << 8) | b);
    }
  std::unique_ptr<ZVPngEncoder, Deleter> enc(ZVPngEncoder::create(0));
  uint32_t size;
  const char *bytes = enc->encodeAll(pm.get(), size);
  ASSERT_NE(bytes, nullptr);
  Decoded d;
  ASSERT_TRUE(decode(bytes, size, d));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = pm->getPixel(x, y);
      const uint8_t *q = &d.rgba[(y * 64 + x) * 4];
      const uint32_t a = p >> 24;
      ASSERT_EQ(q[3], a);
      for (int i = 0; i < 3; ++i) {
        // Premultiplying the written straight colour again gives the stored one.
        const uint32_t stored = (p >> (16 - 8 * i)) & 255;
        const uint32_t again = (q[i] * a + 127) / 255;
        ASSERT_LE(again > stored ? again - stored : stored - again, 1u) << x << "," << y;
      }
    }
}

TEST(PngEncoder, EncodesARectangleAndRefusesOnesOutside) {
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(4, 4, 32));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pm->setPixel(x, y, 0xFF000000u | (x << 16) | (y << 8));
  std::unique_ptr<ZVPngEncoder, Deleter> enc(ZVPngEncoder::create(0));
  uint32_t size;
  const char *bytes = enc->encode(pm.get(), ZVRect<int>(1, 1, 3, 2), size);
  ASSERT_NE(bytes, nullptr);
  Decoded d;
  ASSERT_TRUE(decode(bytes, size, d));
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.height, 1u);
  const uint8_t expect[8] = {1, 1, 0, 255, 2, 1, 0, 255};
  EXPECT_EQ(std::vector<uint8_t>(expect, expect + 8), d.rgba);

  const ZVRect<int> bad[] = {{-1, 0, 2, 2}, {0, 0, 5, 4}, {0, 0, 4, 5}, {2, 2, 2, 3}, {3, 3, 1, 1}};
  for (const ZVRect<int> &r : bad) EXPECT_EQ(enc->encode(pm.get(), r, size), nullptr);
  EXPECT_EQ(enc->getOutputCount(), 1u);
}

TEST(PngEncoder, RefusesWhatItCannotEncode) {
  std::unique_ptr<ZVPngEncoder, Deleter> enc(ZVPngEncoder::create(0));
  uint32_t size = 7;
  EXPECT_EQ(enc->encodeAll(nullptr, size), nullptr);
  std::unique_ptr<ZVHeapPixMap, Deleter> p16(ZVHeapPixMap::create(4, 4, 16));
  EXPECT_EQ(enc->encodeAll(p16.get(), size), nullptr);
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(4, 4, 32));
  pm->refuseLocks = true;
  EXPECT_EQ(enc->encodeAll(pm.get(), size), nullptr);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(enc->getOutputCount(), 0u);
}

TEST(PngEncoder, KeepsBuffersUntilReleased) {
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(8, 8, 32));
  const long live = ZVMemoryTestSeam::liveBlocks();
  ZVPngEncoder *enc = ZVPngEncoder::create(0);
  uint32_t size;
  const char *a = enc->encodeAll(pm.get(), size);
  const char *b = enc->encodeAll(pm.get(), size);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(enc->getOutputCount(), 2u);
  enc->release(b);
  enc->release("not ours");
  enc->release(a);
  EXPECT_EQ(enc->getOutputCount(), 0u);
  // Deleting with buffers outstanding frees them.
  enc->encodeAll(pm.get(), size);
  delete enc;
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(PngEncoder, FailedAllocationsGiveNullAndLeakNothing) {
  std::unique_ptr<ZVHeapPixMap, Deleter> pm(ZVHeapPixMap::create(40, 30, 32));
  pm->clear(0x80402010);
  long allocations = zv_test::sweepAllocations([&] {
    ZVPngEncoder *enc = ZVPngEncoder::create(0);
    if (enc == nullptr) return;
    uint32_t size = 0;
    const char *bytes = enc->encodeAll(pm.get(), size);
    if (bytes != nullptr) {
      Decoded d;
      EXPECT_TRUE(decode(bytes, size, d));
      EXPECT_EQ(enc->getOutputCount(), 1u);
    } else {
      EXPECT_EQ(enc->getOutputCount(), 0u);
    }
    EXPECT_FALSE(pm->isLocked());
    delete enc;
  });
  EXPECT_GT(allocations, 3);
}

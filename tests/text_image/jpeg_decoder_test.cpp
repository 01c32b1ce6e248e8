// The JPEG decoder against libjpeg called directly and against djpeg's
// scaled output, its budget scaling, and its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/internal/ZVMemoryTestSeam.h"
#include "tests/support/AllocationSweep.h"
#include "tests/text_image/DecoderTestSupport.h"
#include "tests/text_image/ImageTestSupport.h"
#include "text_image/images/ZVJpegDecoder.h"

using namespace zorva;
using namespace zv_test;

namespace {

PixMapPtr decodeJpeg(const std::vector<uint8_t> &file, uint8_t depth, uint32_t budget = 0) {
  return PixMapPtr(ZVJpegDecoder::decode(file.data(), static_cast<uint32_t>(file.size()), budget, false, depth));
}

const char *const kJpegs[] = {
    "go/video-001.jpeg",          "go/video-001.progressive.jpeg", "go/video-001.q50.410.jpeg",
    "go/video-001.q50.411.jpeg",  "go/video-001.q50.420.jpeg",     "go/video-001.q50.422.jpeg",
    "go/video-001.q50.440.jpeg",  "go/video-001.q50.444.jpeg",     "go/video-001.q50.420.progressive.jpeg",
    "go/video-001.rgb.jpeg",      "go/video-001.221212.jpeg",      "go/video-005.gray.jpeg",
    "go/video-005.gray.q50.progressive.jpeg", "go/video-001.progressive.truncated.jpeg",
};

// djpeg's binary PPM (P6) or PGM (P5) of a file at 1/scale, as a picture.
bool djpeg(const std::vector<uint8_t> &file, uint32_t scale, Picture &out) {
  char path[] = "/tmp/zv_djpeg_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  FILE *f = fdopen(fd, "wb");
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  const std::string command = "djpeg -scale 1/" + std::to_string(scale) + " " + path + " 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  std::vector<uint8_t> pnm;
  if (p != nullptr) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) pnm.insert(pnm.end(), buf, buf + n);
    pclose(p);
  }
  remove(path);
  unsigned w = 0, h = 0, max = 0;
  char kind = 0;
  int consumed = 0;
  if (pnm.size() < 16 ||
      sscanf(reinterpret_cast<const char *>(pnm.data()), "P%c %u %u %u%n", &kind, &w, &h, &max, &consumed) != 4)
    return false;
  const size_t channels = kind == '6' ? 3 : 1;
  const uint8_t *s = pnm.data() + consumed + 1;
  out.width = w;
  out.height = h;
  out.bits = 32;
  out.bytes.assign(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i, s += channels)
    putPixel(out, i, s[0], s[channels == 3 ? 1 : 0], s[channels == 3 ? 2 : 0], 255);
  return true;
}

}  // namespace

TEST(JpegDecoder, EveryTestImageAtEveryDepthEqualsTheDirectDecode) {
  ZVTestPlatform platform;
  for (const char *name : kJpegs) {
    const std::vector<uint8_t> file = readImage(name);
    ASSERT_FALSE(file.empty()) << name;
    for (uint8_t depth : {0, 16, 24, 32}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(depth));
      Picture expected;
      ASSERT_TRUE(referenceJpeg(file, 1, depth == 0 ? 32 : depth, expected));
      PixMapPtr pm = decodeJpeg(file, depth);
      ASSERT_NE(pm, nullptr);
      const Picture got = pictureOf(pm.get());
      EXPECT_TRUE(got == expected);
      EXPECT_TRUE(got.opaque);
      EXPECT_FALSE(pm->isLocked());
    }
  }
}

TEST(JpegDecoder, BudgetPicksTheScaleInsideLibjpeg) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = makeJpeg(1000, 1000, false);
  struct {
    uint32_t budget, size, scale;
  } cases[] = {
      {0, 1000, 1},         {4000000, 1000, 1}, {3999999, 500, 2}, {1500000, 500, 2}, {1000001, 500, 2},
      {1000000, 250, 4},    {500000, 250, 4},   {250001, 250, 4},  {250000, 125, 8},  {200000, 125, 8},
      {1, 125, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.budget);
    EXPECT_EQ(ZVJpegDecoder::scaleFor(1000, 1000, 32, c.budget), c.scale);
    PixMapPtr pm = decodeJpeg(file, 32, c.budget);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->getWidth(), c.size);
    EXPECT_EQ(pm->getHeight(), c.size);
    Picture expected;
    ASSERT_TRUE(referenceJpeg(file, c.scale, 32, expected));
    EXPECT_TRUE(pictureOf(pm.get()) == expected);
  }
  // Sizes that would wrap 32 bits still choose the smallest scale.
  EXPECT_EQ(ZVJpegDecoder::scaleFor(65535, 65535, 32, 1000000), 8u);
  EXPECT_EQ(ZVJpegDecoder::scaleFor(65535, 65535, 16, 0xFFFFFFFFu), 2u);
}

TEST(JpegDecoder, ScaledPicturesEqualDjpeg) {
  if (system("command -v djpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) missing";
  ZVTestPlatform platform;
  for (const char *name : {"go/video-001.jpeg", "go/video-001.q50.422.jpeg", "go/video-005.gray.jpeg",
                           "go/video-001.progressive.jpeg"}) {
    const std::vector<uint8_t> file = readImage(name);
    Picture full;
    ASSERT_TRUE(djpeg(file, 1, full));
    const uint64_t size = 4ull * full.width * full.height;
    for (uint32_t scale : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(std::string(name) + " at 1/" + std::to_string(scale));
      const uint32_t budget = scale == 1 ? 0 : scale == 2 ? static_cast<uint32_t>(size / 3)
                                           : scale == 4 ? static_cast<uint32_t>(size / 8)
                                                        : static_cast<uint32_t>(size / 64);
      Picture expected;
      ASSERT_TRUE(djpeg(file, scale, expected));
      PixMapPtr pm = decodeJpeg(file, 32, budget);
      ASSERT_NE(pm, nullptr);
      EXPECT_TRUE(pictureOf(pm.get()) == expected);
    }
  }
}

TEST(JpegDecoder, GreyAtSixteenBitsHasEqualWeightChannels) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = makeJpeg(64, 8, true);
  PixMapPtr pm = decodeJpeg(file, 16);
  ASSERT_NE(pm, nullptr);
  EXPECT_TRUE(pm->getFlags() & ZVPixMap::FLAG_OPAQUE);
  Picture grey;
  ASSERT_TRUE(referenceJpeg(file, 1, 32, grey));
  const Picture p = pictureOf(pm.get());
  for (uint32_t x = 0; x < 64; ++x) {
    const uint32_t v = grey.word(x, 3) & 255;
    EXPECT_EQ(p.word(x, 3), static_cast<uint32_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3)));
  }
}

TEST(JpegDecoder, TruncatedFileEndsWithTheRowsItReaches) {
  ZVTestPlatform platform;
  std::vector<uint8_t> file = readImage("go/video-001.jpeg");
  file.resize(file.size() / 2);
  PixMapPtr pm = decodeJpeg(file, 32);
  ASSERT_NE(pm, nullptr);
  Picture whole;
  ASSERT_TRUE(referenceJpeg(readImage("go/video-001.jpeg"), 1, 32, whole));
  const Picture p = pictureOf(pm.get());
  EXPECT_EQ(p.width, whole.width);
  // The first rows are intact.
  EXPECT_TRUE(std::equal(p.bytes.begin(), p.bytes.begin() + 4 * p.width * 8, whole.bytes.begin()));
}

TEST(JpegDecoder, UnsupportedAndBrokenFilesFail) {
  std::vector<uint8_t> corrupt = readImage("go/video-001.jpeg");
  for (size_t i = 2; i < 200; ++i) corrupt[i] = static_cast<uint8_t>(i * 37);
  std::vector<uint8_t> twelve = readImage("go/video-001.jpeg");
  twelve.resize(12);
  struct {
    const char *what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"CMYK", readImage("go/video-001.cmyk.jpeg")},
      {"corrupt header", corrupt},
      {"twelve bytes", twelve},
      {"a PNG", readImage("pngsuite/basn2c08.png")},
      {"nothing", {}},
      {"start of image only", {0xFF, 0xD8}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    CountingPlatform platform;
    const long live = ZVMemoryTestSeam::liveBlocks();
    for (uint8_t depth : {16, 24, 32}) EXPECT_EQ(decodeJpeg(c.file, depth), nullptr);
    EXPECT_EQ(platform.pixmaps, 0);
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
  }
  ZVTestPlatform platform;
  EXPECT_EQ(decodeJpeg(readImage("go/video-001.jpeg"), 8), nullptr);  // not a depth
}

TEST(JpegDecoder, PlatformRefusalsFailCleanly) {
  const std::vector<uint8_t> file = readImage("go/video-001.jpeg");
  ZVTestPlatform platform;
  platform.failNextPixMap = true;
  EXPECT_EQ(decodeJpeg(file, 32), nullptr);
}

TEST(JpegDecoder, HandOverThroughTheTimerWithTheSettings) {
  CountingPlatform platform;
  RecordingReceiver receiver;
  ZVJpegDecoder *decoder = ZVJpegDecoder::create(30000, true, 0, &receiver);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->getDepth(), 32);
  const std::vector<uint8_t> file = readImage("go/video-001.jpeg");  // 150 x 103
  ASSERT_TRUE(decoder->appendData(reinterpret_cast<const char *>(file.data()), 1000));
  ASSERT_TRUE(decoder->appendData(reinterpret_cast<const char *>(file.data()) + 1000,
                                  static_cast<uint32_t>(file.size() - 1000)));
  decoder->decode();
  EXPECT_EQ(receiver.calls, 0);
  EXPECT_EQ(platform.accelerated, 1);
  platform.runFor(1);
  ASSERT_EQ(receiver.calls, 1);
  ASSERT_NE(receiver.result, nullptr);
  EXPECT_EQ(receiver.area.right, 75);  // 61800 bytes, 30000 > 61800 / 4: half
  EXPECT_EQ(receiver.area.bottom, 52);
  delete decoder;
}

TEST(JpegDecoder, AllocationFailuresGiveNullAndLeakNothing) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = readImage("go/video-001.q50.420.jpeg");
  for (uint8_t depth : {16, 32}) {
    sweepAllocations([&] {
      RecordingReceiver receiver;
      ZVJpegDecoder *decoder = ZVJpegDecoder::create(0, false, depth, &receiver);
      if (decoder == nullptr) return;
      if (decoder->appendData(reinterpret_cast<const char *>(file.data()), static_cast<uint32_t>(file.size()))) {
        decoder->decode();
        platform.runFor(1);
        EXPECT_EQ(receiver.calls, 1);
        receiver.result.reset();
      }
      delete decoder;
    });
  }
}

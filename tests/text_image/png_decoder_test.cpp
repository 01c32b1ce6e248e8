// The PNG decoder against libpng called directly, its refusals of bad and
// oversized files, and the timer hand-over it shares with the JPEG decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/internal/ZVMemoryTestSeam.h"
#include "tests/support/AllocationSweep.h"
#include "tests/text_image/DecoderTestSupport.h"
#include "tests/text_image/ImageTestSupport.h"
#include "text_image/images/ZVPngDecoder.h"

using namespace zorva;
using namespace zv_test;

namespace {

PixMapPtr decodePng(const std::vector<uint8_t> &file, uint8_t depth, uint32_t budget = 0) {
  return PixMapPtr(ZVPngDecoder::decode(file.data(), static_cast<uint32_t>(file.size()), budget, false, depth));
}

const char *const kSuite[] = {
    "pngsuite/basn0g01.png",      "pngsuite/basn0g02.png", "pngsuite/basn0g04.png",
    "pngsuite/basn0g08.png",      "pngsuite/basn0g16.png", "pngsuite/basn2c08.png",
    "pngsuite/basn2c16.png",      "pngsuite/basn3p01.png", "pngsuite/basn3p02.png",
    "pngsuite/basn3p04.png",      "pngsuite/basn3p08.png", "pngsuite/basn3p08-trns.png",
    "pngsuite/basn4a08.png",      "pngsuite/basn4a16.png", "pngsuite/basn6a08.png",
    "pngsuite/basn6a16.png",      "pngsuite/basn0g01-30.png", "pngsuite/ftbbn3p08.png",
    "pngsuite/ftbwn0g16.png",     "pngsuite/ftbrn2c08.png", "pngsuite/ftbbn0g04.png",
    "pngsuite/ftp0n3p08.png",     "go/gray-gradient.png",  "go/gray-gradient.interlaced.png",
    "go/benchRGB-interlace.png",  "go/video-001.png",
};

}  // namespace

TEST(PngDecoder, EveryTestImageAtEveryDepthEqualsTheDirectDecode) {
  ZVTestPlatform platform;
  for (const char *name : kSuite) {
    const std::vector<uint8_t> file = readImage(name);
    ASSERT_FALSE(file.empty()) << name;
    for (uint8_t depth : {0, 16, 24, 32}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(depth));
      Picture expected;
      ASSERT_TRUE(referencePng(file, depth == 0 ? 32 : depth, expected));
      PixMapPtr pm = decodePng(file, depth);
      ASSERT_NE(pm, nullptr);
      const Picture got = pictureOf(pm.get());
      EXPECT_TRUE(got == expected);
      EXPECT_EQ(got.opaque, expected.opaque);
      EXPECT_FALSE(pm->isLocked());
    }
  }
}

TEST(PngDecoder, TransparentPalettePremultipliesAndClearsOpaque) {
  ZVTestPlatform platform;
  PixMapPtr pm = decodePng(readImage("pngsuite/basn3p08-trns.png"), 32);
  ASSERT_NE(pm, nullptr);
  EXPECT_FALSE(pm->getFlags() & ZVPixMap::FLAG_OPAQUE);
  const Picture p = pictureOf(pm.get());
  bool translucent = false;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t w = p.word(x, y), a = w >> 24;
      translucent |= a < 255;
      EXPECT_LE((w >> 16) & 255, a);
      EXPECT_LE((w >> 8) & 255, a);
      EXPECT_LE(w & 255, a);
    }
  EXPECT_TRUE(translucent);
}

TEST(PngDecoder, GreyWithoutTransparencyIsOpaqueEqualChannels) {
  ZVTestPlatform platform;
  PixMapPtr pm = decodePng(readImage("go/gray-gradient.png"), 32);
  ASSERT_NE(pm, nullptr);
  EXPECT_TRUE(pm->getFlags() & ZVPixMap::FLAG_OPAQUE);
  const Picture p = pictureOf(pm.get());
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t w = p.word(x, y), v = w & 255;
      EXPECT_EQ(w, 0xFF000000u | v << 16 | v << 8 | v);
    }
}

TEST(PngDecoder, SixteenBitTargetBlacksOutTransparentAndDropsAlpha) {
  ZVTestPlatform platform;
  // 2 x 1 RGBA: transparent red, half-transparent white.
  const std::vector<uint8_t> file = makePng(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, {255, 0, 0, 0, 255, 255, 255, 128});
  PixMapPtr pm = decodePng(file, 16);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->getBitsPerPixel(), 16u);
  EXPECT_FALSE(pm->getFlags() & ZVPixMap::FLAG_OPAQUE);
  const Picture p = pictureOf(pm.get());
  EXPECT_EQ(p.word(0, 0), 0u);
  const uint32_t c = scaleByte(255, 128);  // 128
  EXPECT_EQ(p.word(1, 0), pack565(c, c, c));
}

TEST(PngDecoder, AlphaIntoTwentyFourBitsIsStrippedWithinTheRow) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = makePng(3, 1, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 255});
  PixMapPtr pm = decodePng(file, 24);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pictureOf(pm.get()).bytes, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 10, 9, 8}));
  EXPECT_TRUE(pm->getFlags() & ZVPixMap::FLAG_OPAQUE);
}

TEST(PngDecoder, BadAndOversizedFilesAreRefusedBeforeAnyPixmap) {
  std::vector<uint8_t> truncated = readImage("pngsuite/basn2c08.png");
  truncated.resize(truncated.size() / 2);
  std::vector<uint8_t> gif = readImage("go/video-001.gif");
  // A tEXt chunk announcing 0x40000000 bytes after a valid header.
  static const uint8_t hugeText[] =
      "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x10\x04\0\0\0\x01\x40\x03\x97\xfc\x40\0\0\0tEXtoe";
  std::vector<uint8_t> twelve = readImage("pngsuite/basn2c08.png");
  twelve.resize(12);
  struct Case {
    const char *what;
    std::vector<uint8_t> file;
    uint32_t budget;
    const char *message;  // in the error log, or null
  } cases[] = {
      {"ends early", truncated, 0, "Read Error"},
      {"bad CRC", readImage("go/invalid-crc32.png"), 0, nullptr},
      {"bad CRC everywhere", makeRawPng(16, 16, PNG_COLOR_TYPE_RGB, 16 * 49, true), 0, nullptr},
      {"bad zlib", readImage("go/invalid-zlib.png"), 0, nullptr},
      {"zero width", makeRawPng(0, 16, PNG_COLOR_TYPE_RGB), 0, nullptr},
      {"70000 wide", makeRawPng(70000, 1, PNG_COLOR_TYPE_RGB), 0, nullptr},
      {"60000 x 60000", makeRawPng(60000, 60000, PNG_COLOR_TYPE_RGB_ALPHA), 0, nullptr},
      {"over the budget", makeRawPng(100, 100, PNG_COLOR_TYPE_RGB), 19999, nullptr},
      {"twelve bytes", twelve, 0, nullptr},
      {"a 1 GiB text chunk", std::vector<uint8_t>(hugeText, hugeText + sizeof hugeText - 1), 0, nullptr},
      {"a GIF", gif, 0, nullptr},
      {"nothing", {}, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CountingPlatform platform;
    const long live = ZVMemoryTestSeam::liveBlocks();
    for (uint8_t depth : {16, 24, 32}) EXPECT_EQ(decodePng(c.file, depth, c.budget), nullptr);
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
    if (c.message != nullptr) {
      EXPECT_NE(platform.output(LOG_ERROR).find(c.message), std::string::npos);
    }
    // Damage inside the pixel data is found once the pixmap exists.
    const std::string what = c.what;
    if (what != "bad zlib" && what != "ends early") {
      EXPECT_EQ(platform.pixmaps, 0);
    }
  }
}

TEST(PngDecoder, BudgetAdmitsExactlyTheDecodedSize) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = makeRawPng(100, 100, PNG_COLOR_TYPE_RGB, 100 * 301);
  EXPECT_NE(decodePng(file, 32, 40000), nullptr);
  EXPECT_EQ(decodePng(file, 32, 39999), nullptr);
  EXPECT_NE(decodePng(file, 16, 20000), nullptr);  // counted at the target depth
  EXPECT_EQ(decodePng(file, 24, 29999), nullptr);
}

TEST(PngDecoder, GammaAppliesOnlyToNonSrgbGama) {
  ZVTestPlatform platform;
  // basn0g08 carries gAMA 1.0: corrected; the same pixels without it: stored values.
  PixMapPtr tagged = decodePng(readImage("pngsuite/basn0g08.png"), 32);
  ASSERT_NE(tagged, nullptr);
  const std::vector<uint8_t> grey = [] {
    std::vector<uint8_t> s(32 * 32);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i);
    return s;
  }();
  PixMapPtr plain = decodePng(makePng(32, 32, PNG_COLOR_TYPE_GRAY, grey), 32);
  ASSERT_NE(plain, nullptr);
  const Picture p = pictureOf(plain.get());
  for (uint32_t i = 0; i < 32 * 32; ++i) ASSERT_EQ(p.word(i % 32, i / 32) & 255, i & 255);
  const Picture t = pictureOf(tagged.get());
  Picture ref;
  ASSERT_TRUE(referencePng(readImage("pngsuite/basn0g08.png"), 32, ref));
  EXPECT_TRUE(t == ref);
}

TEST(PngDecoder, HandsTheResultOverOnlyFromItsTimer) {
  ZVTestPlatform platform;
  RecordingReceiver receiver;
  ZVPngDecoder *decoder = ZVPngDecoder::create(0, false, 0, &receiver);
  ASSERT_NE(decoder, nullptr);
  const std::vector<uint8_t> file = readImage("pngsuite/basn6a08.png");
  for (size_t at = 0; at < file.size(); at += 100)
    ASSERT_TRUE(decoder->appendData(reinterpret_cast<const char *>(file.data() + at),
                                    static_cast<uint32_t>(std::min<size_t>(100, file.size() - at))));
  EXPECT_EQ(decoder->getBufferSize(), file.size());
  decoder->decode();
  EXPECT_EQ(receiver.calls, 0);
  EXPECT_TRUE(decoder->hasPendingResult());
  receiver.then = [&] { delete decoder; };  // the receiver may delete the decoder
  platform.runFor(1);
  ASSERT_EQ(receiver.calls, 1);
  ASSERT_NE(receiver.result, nullptr);
  EXPECT_EQ(receiver.result->getBitsPerPixel(), 32u);
  EXPECT_EQ(receiver.area.right, 32);
  EXPECT_EQ(receiver.area.bottom, 32);
  EXPECT_EQ(receiver.done, 1u);
}

TEST(PngDecoder, AFailureArrivesAsNullWithAnEmptyArea) {
  ZVTestPlatform platform;
  RecordingReceiver receiver;
  ZVPngDecoder *decoder = ZVPngDecoder::create(0, true, 24, &receiver);
  ASSERT_TRUE(decoder->appendData("\x89PNG\r\n\x1a\n", 8));
  decoder->decode();
  platform.runFor(1);
  EXPECT_EQ(receiver.calls, 1);
  EXPECT_EQ(receiver.result, nullptr);
  EXPECT_EQ(receiver.area.right, 0);
  delete decoder;
}

TEST(PngDecoder, DeletingBeforeTheHandOverFreesTheResult) {
  CountingPlatform platform;
  RecordingReceiver receiver;
  const long live = ZVMemoryTestSeam::liveBlocks();
  ZVPngDecoder *decoder = ZVPngDecoder::create(0, true, 32, &receiver);
  const std::vector<uint8_t> file = readImage("pngsuite/basn2c08.png");
  ASSERT_TRUE(decoder->appendData(reinterpret_cast<const char *>(file.data()), static_cast<uint32_t>(file.size())));
  decoder->decode();
  EXPECT_EQ(platform.accelerated, 1);
  delete decoder;
  platform.runFor(2);
  EXPECT_EQ(receiver.calls, 0);
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(PngDecoder, AllocationFailuresGiveNullAndLeakNothing) {
  ZVTestPlatform platform;
  const std::vector<uint8_t> file = readImage("pngsuite/basn3p08-trns.png");
  for (uint8_t depth : {16, 32}) {
    const long n = sweepAllocations([&] {
      RecordingReceiver receiver;
      ZVPngDecoder *decoder = ZVPngDecoder::create(0, false, depth, &receiver);
      if (decoder == nullptr) return;
      if (decoder->appendData(reinterpret_cast<const char *>(file.data()), static_cast<uint32_t>(file.size()))) {
        decoder->decode();
        platform.runFor(1);
        EXPECT_EQ(receiver.calls, 1);
        if (receiver.result) {
          Picture ref;
          ASSERT_TRUE(referencePng(file, depth, ref));
          EXPECT_TRUE(pictureOf(receiver.result.get()) == ref);
        }
        receiver.result.reset();
      }
      delete decoder;
    });
    EXPECT_GT(n, 4);
  }
}

// Colour arithmetic against a plain per-channel model, blending against exact
// cases, the text form and colour names.
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVColour.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace zorva;

namespace {

// The model: apply a per-channel rule to each of the four bytes.
template <typename Rule>
uint32_t perChannel(uint32_t x, uint32_t y, Rule rule) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8)
    out |= (static_cast<uint32_t>(rule((x >> s) & 0xFF, (y >> s) & 0xFF)) & 0xFF) << s;
  return out;
}

int scaleByte(int x, int a) {
  int t = x * a;
  return (t + (t >> 8) + 128) >> 8;
}

std::string text(const ZVString &s) { return std::string(s.getChars(), s.getLength()); }

const int kRandomCases = 200000;

}  // namespace

TEST(ColourArithmetic, TableOfCases) {
  EXPECT_EQ((ZVColour(0x80FF8000) + ZVColour(0x80018001)).value, 0xFFFFFF01u);
  EXPECT_EQ((ZVColour(0xFFFFFFFF) * static_cast<unsigned char>(128)).value, 0x80808080u);
  EXPECT_EQ((ZVColour(0xFFFFFFFF) * static_cast<unsigned char>(255)).value, 0xFFFFFFFFu);
  EXPECT_EQ((ZVColour(0xFFFFFFFF) * static_cast<unsigned char>(0)).value, 0u);
  // The shift form, not exact rounding: 229 x 152 / 255 = 136.52 rounds to 137, scales to 136.
  EXPECT_EQ((ZVColour(0xE5E5E5E5) * static_cast<unsigned char>(152)).value, 0x88888888u);
  EXPECT_EQ(ZVColour(0xFF000000).interpolate(ZVColour(0xFFFFFFFF), ZVUnit32<16>(0x8000)).value,
            0xFF7F7F7Fu);
  EXPECT_EQ(ZVColour(0xFF0000FF).blend(ZVColour(0x80800000)).value, 0xFF80007Fu);
  EXPECT_EQ(ZVColour(0x80FF4020).premultiply().value, 0x80802010u);
  EXPECT_EQ((ZVColour(0x10FF8001) * ZVUnit32<8>(384)).value, 0x18FFC001u);  // x 1.5, saturating
  EXPECT_EQ((ZVColour(0x10FF8001) * ZVUnit32<8>(-256)).value, 0u);        // negative: clamped
  EXPECT_EQ((ZVColour(0x10FF8001) * ZVUnit32<8>(INT32_MAX)).value, 0xFFFFFFFFu);
  EXPECT_EQ(ZVColour(0xFF000000).interpolate(ZVColour(0xFFFFFFFF), ZVUnit32<16>(-1)).value,
            0xFFFFFFFFu);  // -1/65536 of 255 rounds to -1: wraps to 255
  ZVColour c(0x12345678);
  c *= 255;
  EXPECT_EQ(c.value, 0x12345678u);
}

TEST(ColourArithmetic, MatchesThePerChannelModel) {
  std::mt19937_64 gen(7);
  for (int i = 0; i < kRandomCases; ++i) {
    uint32_t x = static_cast<uint32_t>(gen()), y = static_cast<uint32_t>(gen());
    int a = static_cast<int>(gen() % 256);
    int32_t f = static_cast<int32_t>(gen() % 65537);         // 0 to 256.0
    int32_t t = static_cast<int32_t>(gen() % 0x20001) - 0x10000;  // -1.0 to 1.0

    ASSERT_EQ((ZVColour(x) + ZVColour(y)).value,
              perChannel(x, y, [](int p, int q) { return std::min(255, p + q); }));
    ASSERT_EQ((ZVColour(x) * static_cast<unsigned char>(a)).value,
              perChannel(x, 0, [a](int p, int) { return scaleByte(p, a); }));
    ZVColour scaled(x);
    scaled *= static_cast<unsigned char>(a);
    ASSERT_EQ(scaled, ZVColour(x) * static_cast<unsigned char>(a));
    ASSERT_EQ((ZVColour(x) * ZVUnit32<8>(f)).value,
              perChannel(x, 0, [f](int p, int) { return std::min<int64_t>(255, int64_t(p) * f / 256); }));
    ASSERT_EQ(ZVColour(x).interpolate(ZVColour(y), ZVUnit32<16>(t)).value,
              perChannel(x, y, [t](int p, int q) {
                return static_cast<int>(p + ((int64_t(q - p) * t) >> 16));
              }));
    int alpha = static_cast<int>(x >> 24);
    ASSERT_EQ(ZVColour(x).premultiply().value,
              (x & 0xFF000000) |
                  (perChannel(x, 0, [alpha](int p, int) { return scaleByte(p, alpha); }) & 0xFFFFFF));
    int inv = 255 - static_cast<int>(y >> 24);
    uint32_t over = perChannel(y, x, [inv](int s, int d) { return s + scaleByte(d, inv); });
    ASSERT_EQ(ZVColour(x).blend(ZVColour(y)).value, over);
    uint32_t pixel = x;
    ZVColour(y).blendOnto(pixel);
    ASSERT_EQ(pixel, over);
  }
}

// The 64-bit lanes give the pairs' arithmetic: every byte in every channel
// scaled by every factor, and random blends.
TEST(ColourArithmetic, LanesMatchThePairs) {
  for (uint32_t x = 0; x < 256; ++x)
    for (uint32_t a = 0; a < 256; ++a) {
      const uint32_t c = x | ((255 - x) << 8) | (((x * 7) & 255) << 16) | (x << 24);
      ASSERT_EQ(ZVColour::fromLanes(ZVColour::scaleLanes(ZVColour::toLanes(c), a)),
                (ZVColour(c) * static_cast<unsigned char>(a)).value)
          << x << " " << a;
    }
  std::mt19937_64 gen(11);
  for (int i = 0; i < kRandomCases; ++i) {
    const uint32_t s = static_cast<uint32_t>(gen()), d = static_cast<uint32_t>(gen());
    ASSERT_EQ(ZVColour::fromLanes(ZVColour::toLanes(s)), s);
    uint32_t pixel = d;
    ZVColour(s).blendOnto(pixel);
    ASSERT_EQ(ZVColour::overLanes(ZVColour::toLanes(s), d), pixel);
  }
  for (const uint32_t s : {0u, 0xFFFFFFFFu, 0x01FFFFFFu, 0xFF000000u})
    for (const uint32_t d : {0u, 0xFFFFFFFFu, 0x00FF00FFu, 0xFF00FF00u}) {
      uint32_t pixel = d;
      ZVColour(s).blendOnto(pixel);
      ASSERT_EQ(ZVColour::overLanes(ZVColour::toLanes(s), d), pixel);
    }
}

TEST(ColourBlending, ExactCases) {
  // The scaling is within one of exact x a / 255 and exact at a = 0 and 255.
  for (int x = 0; x < 256; ++x) {
    for (int a = 0; a < 256; ++a) {
      int got = (ZVColour(static_cast<uint32_t>(x)) * static_cast<unsigned char>(a)).value;
      ASSERT_LE(std::abs(got - static_cast<int>(std::lround(x * a / 255.0))), 1) << x << " " << a;
    }
    ASSERT_EQ((ZVColour(static_cast<uint32_t>(x)) * static_cast<unsigned char>(255)).value,
              static_cast<uint32_t>(x));
  }
  struct Case {
    uint32_t src, dst, out;
  } cases[] = {
      {0xFF123456, 0x80FFFFFF, 0xFF123456},  // opaque source replaces
      {0x00000000, 0x87654321, 0x87654321},  // transparent black leaves the pixel
      {0x80000000, 0xFFFFFFFF, 0xFF7F7F7F},  // half black over white
      {0x80808080, 0x00000000, 0x80808080},  // onto transparent: the source
      {0x40404040, 0x80808080, 0xA0A0A0A0},  // 64 + 128 x 191/255 = 64 + 96
  };
  for (const Case &c : cases) {
    uint32_t pixel = c.dst;
    ZVColour(c.src).blendOnto(pixel);
    EXPECT_EQ(pixel, c.out) << std::hex << c.src << " over " << c.dst;
  }
}

TEST(ColourText, IsHashAndSixLowerCaseDigits) {
  EXPECT_EQ(text(ZVColour(0x12ABCDEF).toString()), "#abcdef");
  EXPECT_EQ(text(ZVColour(0xFF000000).toString()), "#000000");
  EXPECT_EQ(text(ZVColour(0x00FF8000).toString()), "#ff8000");
  ZVMemoryTestSeam::failAfter(0);
  ZVString failed = ZVColour(0x12ABCDEF).toString();
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(failed.getChars(), nullptr);
}

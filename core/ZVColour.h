// The library's 32-bit colour, 0xAARRGGBB, and its per-channel arithmetic.
//
// Alpha is bits 24-31, red 16-23, green 8-15, blue 0-7 (in memory on a
// little-endian processor: B, G, R, A).  Wherever colours are blended they
// are premultiplied; nothing here premultiplies by itself except
// premultiply().
//
// Every operation treats the four channels alike and independently: no
// channel ever carries into its neighbour.  Scaling a byte x by an 8-bit
// factor a is (t + (t >> 8) + 128) >> 8 with t = x a, the library's one
// approximation of x a / 255 (exact at a = 0 and 255, off by one from exact
// rounding for a few products).  The pixel routines call these per pixel, so
// they work on two channels at once in 16-bit lanes of a 32-bit word;
// integer multiplies, shifts and adds only.
//
// Colour names (the constructor from a name) consult the platform object and
// so belong to the main thread.
#ifndef ZV_CORE_ZVCOLOUR_H
#define ZV_CORE_ZVCOLOUR_H

#include "core/ZVMemory.h"
#include "core/ZVUnit32.h"

#include <cstdint>

namespace zorva {

class ZVString;
class ZVSubString;
struct ZVNamedColour;

class ZVColour {
public:
  ZV_MEMORY_OPERATORS

  uint32_t value;  // 0xAARRGGBB

  ZVColour() : value(0) {}
  explicit ZVColour(uint32_t argb) : value(argb) {}
  // The colour of a name: the platform's system colours (or the built-in
  // ones) exactly as stored, else a named colour made opaque, else opaque
  // black.  Names match exactly, case included.
  explicit ZVColour(const ZVSubString &name);

  static ZVColour fromChannels(unsigned a, unsigned r, unsigned g, unsigned b) {
    return ZVColour(((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
  }
  unsigned getAlpha() const { return value >> 24; }
  unsigned getRed() const { return (value >> 16) & 0xFF; }
  unsigned getGreen() const { return (value >> 8) & 0xFF; }
  unsigned getBlue() const { return value & 0xFF; }

  // Per channel min(255, x + c).
  ZVColour operator+(ZVColour c) const;
  ZVColour &operator+=(ZVColour c) { *this = *this + c; return *this; }

  // The library's division by 255, (t + (t >> 8) + 128) >> 8: for t = x a
  // with bytes x and a it is the byte scaling every channel operation here
  // uses; formulas that sum several products divide the sum by it.  A
  // signed t shifts arithmetically.
  template <typename T>
  static constexpr T divide255(T t) {
    return (t + (t >> 8) + 128) >> 8;
  }
  // One byte x scaled by a byte a: divide255(x a).
  static constexpr uint32_t scaleByte(uint32_t x, uint32_t a) { return divide255(x * a); }

  // Per channel, all four: x scaled by a, (t + (t >> 8) + 128) >> 8.
  ZVColour operator*(unsigned char a) const { return ZVColour(scaleChannels(value, a)); }
  // The same in place; a = 255 leaves the colour as it is.
  ZVColour &operator*=(unsigned char a) {
    if (a != 255)
      value = scaleChannels(value, a);
    return *this;
  }
  // Per channel (x f) / 256 truncated, at most 255; for f from 0 to 256.0.
  // Factors outside that range clamp each channel to 0..255.
  ZVColour operator*(const ZVUnit32<8> &f) const;

  // Red, green and blue scaled by alpha (as operator*); alpha unchanged.
  ZVColour &premultiply() {
    value = (scaleChannels(value, static_cast<unsigned char>(value >> 24)) & 0x00FFFFFF) |
            (value & 0xFF000000);
    return *this;
  }

  // Moves toward c by t (16.16, 0 to 1.0): per channel
  // x + (((c - x) t) >> 16), the shift arithmetic, kept to 8 bits.
  ZVColour &interpolate(ZVColour c, const ZVUnit32<16> &t);

  // Source-over of the premultiplied src onto this colour: per channel
  // src + scale(x, 255 - src alpha), kept to 8 bits.
  ZVColour &blend(ZVColour src) {
    value = sourceOver(src.value, value);
    return *this;
  }
  // Source-over of this premultiplied colour onto the pixel d.  A colour
  // with alpha 0 and all channels 0 leaves d exactly as it is.
  void blendOnto(uint32_t &d) const { d = sourceOver(value, d); }

  // The same arithmetic on all four channels at once, each in a 16-bit
  // lane of a 64-bit word (blue, red, green, alpha from the low end), for
  // a painter that scales and blends one colour pixel by pixel: the colour
  // is spread once, each scaling is one multiply.  Bounds as for the pairs.
  static uint64_t toLanes(uint32_t c) {
    return (c & 0x00FF00FFu) | (static_cast<uint64_t>((c >> 8) & 0x00FF00FFu) << 32);
  }
  static uint32_t fromLanes(uint64_t lanes) {
    return static_cast<uint32_t>(lanes) | (static_cast<uint32_t>(lanes >> 32) << 8);
  }
  // Every lane scaled by a, as operator*.
  static uint64_t scaleLanes(uint64_t lanes, uint32_t a) {
    const uint64_t t = lanes * a;
    return ((t + ((t >> 8) & kByteLanes) + 0x0080008000800080u) >> 8) & kByteLanes;
  }
  // Source-over of the premultiplied colour in lanes s onto the pixel d, as
  // blendOnto.
  static uint32_t overLanes(uint64_t s, uint32_t d) {
    return fromLanes((s + scaleLanes(toLanes(d), 255 - static_cast<uint32_t>(s >> 48))) & kByteLanes);
  }

  // "#rrggbb" in lower-case hexadecimal; alpha is dropped.
  ZVString toString() const;

  // The row of a table sorted by name (ZVSubString::compare order) whose
  // name equals name, or null.
  static const ZVNamedColour *findNamedEntry(const ZVSubString &name, const ZVNamedColour *table,
                                             unsigned int count);
  // The built-in tables the name lookup uses: the 28 system colours (used
  // when the platform supplies none) and the 21 named colours (stored with
  // alpha 0).  Each is sorted by name.
  static const ZVNamedColour *builtInSystemColours(unsigned int &count);
  static const ZVNamedColour *namedColours(unsigned int &count);

  bool operator==(ZVColour o) const { return value == o.value; }
  bool operator!=(ZVColour o) const { return value != o.value; }

private:
  static const uint64_t kByteLanes = 0x00FF00FF00FF00FFu;

  // The channels work in two lane pairs of a 32-bit word, red and blue
  // (c & 0x00FF00FF) and alpha and green ((c >> 8) & 0x00FF00FF): one byte
  // in the low half of each 16-bit lane, so that a byte product (at most
  // 65025) with its rounding terms, or a sum of two bytes, never reaches the
  // next lane.  Compilers can vectorise this over rows of pixels.
  static uint32_t scalePair(uint32_t lanes, uint32_t a) {
    uint32_t t = lanes * a;
    return ((t + ((t >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
  }
  static uint32_t scaleChannels(uint32_t c, unsigned char a) {
    return scalePair(c & 0x00FF00FF, a) | (scalePair((c >> 8) & 0x00FF00FF, a) << 8);
  }
  static uint32_t sourceOver(uint32_t s, uint32_t d) {
    uint32_t inv = 255 - (s >> 24);
    uint32_t rb = ((s & 0x00FF00FF) + scalePair(d & 0x00FF00FF, inv)) & 0x00FF00FF;
    uint32_t ag = (((s >> 8) & 0x00FF00FF) + scalePair((d >> 8) & 0x00FF00FF, inv)) & 0x00FF00FF;
    return rb | (ag << 8);
  }
  // Lane sums of at most 510; a lane that reached 256 becomes 255.
  static uint32_t saturatedPair(uint32_t x, uint32_t y) {
    uint32_t sum = x + y;
    uint32_t over = (sum >> 8) & 0x00010001;
    return (sum | (over * 0xFF)) & 0x00FF00FF;
  }
};

}  // namespace zorva

#endif  // ZV_CORE_ZVCOLOUR_H

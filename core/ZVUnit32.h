// 32-bit fixed-point numbers: ZVUnit32<8> (24.8) and ZVUnit32<16> (16.16).
//
// The graphics engine keeps coordinates and lengths in 24.8 (256 subpixels
// per pixel) and matrix factors in 16.16.  A ZVUnit32<F> is nothing but its
// raw signed word: value = raw / 2^F.  The constructor takes that raw word;
// fromInt and fromDouble take values.
//
// Arithmetic rules, the same everywhere in the library:
//   - sums and differences wrap in 32 bits (no overflow test, no UB);
//   - a product of two fixed-point words is the signed 64-bit product shifted
//     right arithmetically by the second operand's fraction bits and kept to
//     32 bits (zvFixedMul), so 24.8 x 16.16 gives 24.8;
//   - conversions from floating point go through double, multiply by 2^F and
//     truncate toward zero; values beyond the 32-bit range saturate and NaN
//     gives 0 (zvFixedFromDouble).
// Only integer multiplies and shifts are used; nothing here touches floats
// except the conversions.
//
// The exported constants at the end are raw words that hosts link against.
#ifndef ZV_CORE_ZVUNIT32_H
#define ZV_CORE_ZVUNIT32_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

// Wrap a wider integer to 32 bits (two's complement).
constexpr int32_t zvWrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A wider integer kept inside the 32-bit range (saturating).
constexpr int32_t zvSaturate32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v));
}

// 32-bit saturating sum, for pixel coordinates moved by an offset.
constexpr int32_t zvSaturatingAdd(int32_t a, int32_t b) {
  return zvSaturate32(static_cast<int64_t>(a) + b);
}

// 32-bit wrapping sum and difference.
constexpr int32_t zvWrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t zvWrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The fixed-point product before it is kept to 32 bits: (a x b) >> shift in
// signed 64 bits, for sums that must not wrap.
constexpr int64_t zvFixedMulWide(int32_t a, int32_t b, int shift) {
  return (static_cast<int64_t>(a) * b) >> shift;
}

// The fixed-point product: (a x b) >> shift in signed 64 bits, kept to 32 bits.
constexpr int32_t zvFixedMul(int32_t a, int32_t b, int shift) {
  return zvWrap32(zvFixedMulWide(a, b, shift));
}

// trunc(v x scale) as a 32-bit word, saturating outside the range; NaN gives 0.
inline int32_t zvFixedFromDouble(double v, double scale) {
  double s = v * scale;
  if (s != s)
    return 0;
  if (s >= 2147483648.0)
    return INT32_MAX;
  if (s <= -2147483649.0)
    return INT32_MIN;
  return static_cast<int32_t>(s);
}

// trunc(v x scale) as a 64-bit integer, saturating outside the range; NaN
// gives 0.  For wide fixed point (48.16) and wide time units (100 ns).
inline int64_t zvInt64FromDouble(double v, double scale) {
  double s = v * scale;
  if (s != s)
    return 0;
  if (s >= 9223372036854775808.0)
    return INT64_MAX;
  if (s <= -9223372036854775808.0)
    return INT64_MIN;
  return static_cast<int64_t>(s);
}

template <int F>
class ZVUnit32 {
public:
  static_assert(F > 0 && F < 31, "fraction bits out of range");
  ZV_MEMORY_OPERATORS

  static constexpr int kFractionBits = F;
  static constexpr int32_t kOne = int32_t(1) << F;  // raw word of 1.0

  int32_t raw;  // value = raw / 2^F

  ZVUnit32() = default;  // uninitialised, like int; ZVUnit32<F>() is zero
  constexpr explicit ZVUnit32(int32_t rawWord) : raw(rawWord) {}

  // v x 2^F, wrapping in 32 bits.
  static constexpr ZVUnit32 fromInt(int v) {
    return ZVUnit32(zvWrap32(static_cast<int64_t>(v) * kOne));
  }
  static ZVUnit32 fromDouble(double v) {
    return ZVUnit32(zvFixedFromDouble(v, kOne));
  }
  // Through double, as every float conversion of the library.
  static ZVUnit32 fromFloat(float v) { return fromDouble(static_cast<double>(v)); }

  // The integer part, rounded toward minus infinity.
  constexpr int toInt() const { return raw >> F; }
  // Rounded to the nearest integer, halves up.
  constexpr int toIntRound() const {
    return static_cast<int>((static_cast<int64_t>(raw) + (kOne >> 1)) >> F);
  }
  double toDouble() const { return raw * (1.0 / kOne); }
  float toFloat() const { return static_cast<float>(toDouble()); }

  // The same value in another format: shifted left (wrapping) or right
  // (arithmetically, toward minus infinity).
  template <int G>
  constexpr ZVUnit32<G> toFormat() const {
    if constexpr (G >= F)
      return ZVUnit32<G>(zvWrap32(static_cast<int64_t>(raw) * (int64_t(1) << (G - F))));
    else
      return ZVUnit32<G>(raw >> (F - G));
  }

  constexpr ZVUnit32 operator+(ZVUnit32 o) const { return ZVUnit32(zvWrapAdd(raw, o.raw)); }
  constexpr ZVUnit32 operator-(ZVUnit32 o) const { return ZVUnit32(zvWrapSub(raw, o.raw)); }
  constexpr ZVUnit32 operator-() const { return ZVUnit32(zvWrapSub(0, raw)); }
  ZVUnit32 &operator+=(ZVUnit32 o) { raw = zvWrapAdd(raw, o.raw); return *this; }
  ZVUnit32 &operator-=(ZVUnit32 o) { raw = zvWrapSub(raw, o.raw); return *this; }

  // Fixed-point product in this format: (raw x m.raw) >> G.
  template <int G>
  constexpr ZVUnit32 operator*(ZVUnit32<G> m) const { return ZVUnit32(zvFixedMul(raw, m.raw, G)); }
  template <int G>
  ZVUnit32 &operator*=(ZVUnit32<G> m) { raw = zvFixedMul(raw, m.raw, G); return *this; }
  // Scaling by a plain integer, wrapping.
  constexpr ZVUnit32 operator*(int n) const { return ZVUnit32(zvWrap32(static_cast<int64_t>(raw) * n)); }

  // Fixed-point quotient in this format: (raw << G) / d.raw in 64 bits,
  // truncating toward zero.  A zero divisor gives the extreme of the
  // dividend's sign (0 for 0) instead of a trap.
  template <int G>
  constexpr ZVUnit32 operator/(ZVUnit32<G> d) const {
    if (d.raw == 0)
      return ZVUnit32(raw > 0 ? INT32_MAX : raw < 0 ? INT32_MIN : 0);
    return ZVUnit32(zvWrap32(static_cast<int64_t>(raw) * (int64_t(1) << G) / d.raw));
  }
  // Division by a plain integer, truncating toward zero; n = 0 as above.
  constexpr ZVUnit32 operator/(int n) const {
    if (n == 0)
      return ZVUnit32(raw > 0 ? INT32_MAX : raw < 0 ? INT32_MIN : 0);
    return ZVUnit32(zvWrap32(static_cast<int64_t>(raw) / n));
  }

  // Shifts of the raw word: right is arithmetic, left wraps.
  constexpr ZVUnit32 operator>>(int n) const { return ZVUnit32(raw >> n); }
  constexpr ZVUnit32 operator<<(int n) const {
    return ZVUnit32(static_cast<int32_t>(static_cast<uint32_t>(raw) << n));
  }

  constexpr bool operator==(ZVUnit32 o) const { return raw == o.raw; }
  constexpr bool operator!=(ZVUnit32 o) const { return raw != o.raw; }
  constexpr bool operator<(ZVUnit32 o) const { return raw < o.raw; }
  constexpr bool operator<=(ZVUnit32 o) const { return raw <= o.raw; }
  constexpr bool operator>(ZVUnit32 o) const { return raw > o.raw; }
  constexpr bool operator>=(ZVUnit32 o) const { return raw >= o.raw; }
};

static_assert(sizeof(ZVUnit32<8>) == 4, "a unit is one word");

// Exported constants, as raw words.
extern const ZVUnit32<16> ZVUnit1616_PI;         // 0x3243F: 3.14158630
extern const ZVUnit32<16> ZVUnit1616_CM;         // 0x1C58B1: 28.3464508 points per centimetre
// 0x11B76ED: 283.4645538, which is ten times ZVUnit1616_CM, i.e. points per
// decimetre, not points per millimetre as the name says.  Hosts rely on the
// word as it is, so it stays; the library itself never reads it.
extern const ZVUnit32<16> ZVUnit1616_MM;
extern const ZVUnit32<16> ZVUnit1616_HALF;       // 0x8000: 0.5
extern const ZVUnit32<16> ZVUnit1616_SIXTEENTH;  // 0x1000: 0.0625
// 141: 0.55078125, the control-point factor for circular arcs drawn as cubics.
extern const ZVUnit32<8> ZVUnit2408_BEZIER_K;
extern const ZVUnit32<8> ZVUnit2408_MIN_NEGATIVE;  // 0x80000000: most negative 24.8 value
extern const ZVUnit32<8> ZVUnit2408_MAX_POSITIVE;  // 0x7FFFFFFF: largest 24.8 value
extern const ZVUnit32<8> ZVUnit2408_HALF;          // 128: 0.5

}  // namespace zorva

#endif  // ZV_CORE_ZVUNIT32_H

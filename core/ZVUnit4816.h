// 48.16 fixed point: squared lengths and other wide intermediate values.
//
// value = raw / 65536 with a signed 64-bit raw word.  Its square root is the
// one integer square root of the library: sqrt(v) is the 48.16 square root of
// a 48.16 v, exact and rounded to nearest: a floating-point estimate put
// right with integer arithmetic, so no machine rounding reaches the result.
#ifndef ZV_CORE_ZVUNIT4816_H
#define ZV_CORE_ZVUNIT4816_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

class ZVSubString;

class ZVUnit4816 {
public:
  ZV_MEMORY_OPERATORS

  int64_t raw;  // value = raw / 65536

  ZVUnit4816() = default;  // uninitialised, like int
  constexpr explicit ZVUnit4816(int64_t rawWord) : raw(rawWord) {}

  // Reads a number from the start of text (ZVSubString::toFloat) and stores
  // it through double x 65536, truncated toward zero (saturating beyond 64
  // bits).  consumed, when not null, receives the bytes read.
  ZVUnit4816(const ZVSubString &text, unsigned int *consumed);

  static ZVUnit4816 fromDouble(double v);

  // The integer nearest to the square root of v x 65536, so the 48.16 square
  // root of a 48.16 v.  v is read as an unsigned 64-bit number and the
  // product is formed in 128 bits, so every argument gets its exact root
  // (v from 0 up to 2^48 is the range the rest of the library passes).
  static ZVUnit4816 sqrt(long long v);

  constexpr bool operator==(ZVUnit4816 o) const { return raw == o.raw; }
  constexpr bool operator!=(ZVUnit4816 o) const { return raw != o.raw; }
};

}  // namespace zorva

#endif  // ZV_CORE_ZVUNIT4816_H

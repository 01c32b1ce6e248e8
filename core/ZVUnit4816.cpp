// 48.16 fixed point and the rounded integer square root.
#include "core/ZVUnit4816.h"

#include "core/ZVSubString.h"

namespace zorva {

namespace {

// Digit-by-digit square root: floor(sqrt(x)) and the remainder x - root^2.
// One result bit per step, starting from the highest power of four <= x.
template <typename U>
U isqrtRounded(U x, int highBit) {
  U bit = U(1) << (highBit & ~1);
  U root = 0;
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  // x now holds the remainder; the root rounds up when the remainder exceeds
  // the root, that is when the radicand lies beyond (root + 1/2)^2.
  if (x > root)
    ++root;
  return root;
}

}  // namespace

ZVUnit4816 ZVUnit4816::fromDouble(double v) {
  double s = v * 65536.0;
  if (s != s)
    return ZVUnit4816(0);
  if (s >= 9223372036854775808.0)
    return ZVUnit4816(INT64_MAX);
  if (s <= -9223372036854775808.0)
    return ZVUnit4816(INT64_MIN);
  return ZVUnit4816(static_cast<int64_t>(s));
}

ZVUnit4816::ZVUnit4816(const ZVSubString &text, unsigned int *consumed) {
  unsigned int n = 0;
  float v = text.toFloat(n);
  if (consumed)
    *consumed = n;
  raw = fromDouble(static_cast<double>(v)).raw;
}

ZVUnit4816 ZVUnit4816::sqrt(long long v) {
  uint64_t u = static_cast<uint64_t>(v);
  if (u == 0)
    return ZVUnit4816(0);
  if (u < (uint64_t(1) << 48)) {
    uint64_t x = u << 16;
    return ZVUnit4816(static_cast<int64_t>(isqrtRounded<uint64_t>(x, 63 - __builtin_clzll(x))));
  }
  // Beyond 2^48 the radicand needs more than 64 bits; the root (below 2^40)
  // still fits.
  unsigned __int128 x = static_cast<unsigned __int128>(u) << 16;
  return ZVUnit4816(static_cast<int64_t>(isqrtRounded<unsigned __int128>(x, 79 - __builtin_clzll(u))));
}

}  // namespace zorva

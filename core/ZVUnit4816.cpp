// 48.16 fixed point and the rounded integer square root.
#include "core/ZVUnit4816.h"

#include "core/ZVUnit32.h"

#include <cmath>

#include "core/ZVSubString.h"

namespace zorva {

namespace {

// The integer nearest to sqrt(x) for x = u x 65536, exact for every 64-bit u.
// sqrt(u) x 256 in double is within a few units in the last place of the
// true root (below 2^40), so the estimate is off by at most one; the
// correction compares against the rounding bounds in 128 bits.  r is the
// nearest integer exactly when r^2 - r < x <= r^2 + r (the midpoints
// (r -+ 1/2)^2 are never integers).
uint64_t isqrtRounded(uint64_t u) {
  const unsigned __int128 x = static_cast<unsigned __int128>(u) << 16;
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(u)) * 256.0 + 0.5);
  for (;;) {
    const unsigned __int128 r2 = static_cast<unsigned __int128>(r) * r;
    if (x > r2 + r)
      ++r;
    else if (r != 0 && x <= r2 - r)
      --r;
    else
      return r;
  }
}

}  // namespace

ZVUnit4816 ZVUnit4816::fromDouble(double v) { return ZVUnit4816(zvInt64FromDouble(v, 65536.0)); }

ZVUnit4816::ZVUnit4816(const ZVSubString &text, unsigned int *consumed) {
  unsigned int n = 0;
  float v = text.toFloat(n);
  if (consumed)
    *consumed = n;
  raw = fromDouble(static_cast<double>(v)).raw;
}

ZVUnit4816 ZVUnit4816::sqrt(long long v) {
  return ZVUnit4816(static_cast<int64_t>(isqrtRounded(static_cast<uint64_t>(v))));
}

}  // namespace zorva

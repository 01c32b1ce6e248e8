// Colour arithmetic that is not per-pixel hot, and the text form.
#include "core/ZVColour.h"

#include "core/ZVString.h"

#include <cstdio>

namespace zorva {

ZVColour ZVColour::operator+(ZVColour c) const {
  return ZVColour(saturatedPair(value & 0x00FF00FF, c.value & 0x00FF00FF) |
                  (saturatedPair((value >> 8) & 0x00FF00FF, (c.value >> 8) & 0x00FF00FF) << 8));
}

ZVColour ZVColour::operator*(const ZVUnit32<8> &f) const {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int64_t q = static_cast<int64_t>((value >> shift) & 0xFF) * f.raw / 256;
    uint32_t ch = q < 0 ? 0 : q > 255 ? 255 : static_cast<uint32_t>(q);
    out |= ch << shift;
  }
  return ZVColour(out);
}

ZVColour &ZVColour::interpolate(ZVColour c, const ZVUnit32<16> &t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int32_t x = static_cast<int32_t>((value >> shift) & 0xFF);
    int32_t y = static_cast<int32_t>((c.value >> shift) & 0xFF);
    int64_t step = zvFixedMulWide(y - x, t.raw, 16);
    out |= (static_cast<uint32_t>(x + step) & 0xFF) << shift;
  }
  value = out;
  return *this;
}

ZVString ZVColour::toString() const {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", getRed(), getGreen(), getBlue());
  return ZVString(text, 7);
}

}  // namespace zorva

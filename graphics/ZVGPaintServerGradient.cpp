// Gradient colour tables.  See ZVGPaintServerGradient.h.
#include "graphics/ZVGPaintServerGradient.h"

#include <cstring>

namespace zorva {

namespace {

const int32_t kNoStop = int32_t(0xFFFF0000u);  // -1.0 in 16.16

// Table index of an offset (16.16, already 0..1.0): 0..256.
inline int tableIndex(int32_t offset) { return int((int64_t(offset) * 256) / 65536); }

// Entries i0 .. i1 - 1 from `from` toward `to`, entry i0 + j at
// t = j x 1.0 / (i1 - i0) truncated (16.16): the interpolation of
// ZVColour::interpolate, per channel x + ((y - x) t >> 16) kept to 8 bits.
// t is stepped by the quotient with the remainder carried, so each entry
// gets the truncated quotient without a division of its own.
void ramp(uint32_t *table, int i0, int i1, uint32_t from, uint32_t to) {
  const int32_t n = i1 - i0;
  if (n <= 0)
    return;
  const int32_t q = 0x10000 / n, r = 0x10000 % n;
  int32_t x[4], d[4];
  for (int c = 0; c < 4; ++c) {
    x[c] = static_cast<int32_t>((from >> (8 * c)) & 255);
    d[c] = static_cast<int32_t>((to >> (8 * c)) & 255) - x[c];
  }
  int32_t t = 0, carried = 0;
  for (int k = i0; k < i1; ++k) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
      out |= (static_cast<uint32_t>(x[c] + ((d[c] * t) >> 16)) & 255u) << (8 * c);
    table[k] = out;
    t += q;
    carried += r;
    if (carried >= n) {
      ++t;
      carried -= n;
    }
  }
}

}  // namespace

ZVGPaintServerGradient::ZVGPaintServerGradient()
    : m_lastColour(0), m_lastOffset(kNoStop), m_flags(FlagNotOpaque | FlagNoStops) {
  for (uint32_t &entry : m_table)
    entry = 0xFF000000u;
}

ZVGPaintServerGradient &ZVGPaintServerGradient::operator=(const ZVGPaintServerGradient &o) {
  m_p0 = o.m_p0;
  m_p1 = o.m_p1;
  m_lastColour = o.m_lastColour;
  m_lastOffset = o.m_lastOffset;
  memcpy(m_table, o.m_table, sizeof m_table);
  m_sourceSerial = o.m_sourceSerial;
  m_sourceStops = o.m_sourceStops;
  m_flags = static_cast<uint8_t>((m_flags & ~7u) | (o.m_flags & 7u));
  return *this;
}

void ZVGPaintServerGradient::reset() {
  m_sourceSerial = 0;
  m_flags |= FlagNotOpaque | FlagNoStops;
  m_lastColour = ZVColour(0);
  m_lastOffset = ZVUnit32<16>(kNoStop);
}

void ZVGPaintServerGradient::addStop(ZVUnit32<16> offset, ZVColour colour) {
  m_sourceSerial = 0;
  colour.premultiply();
  int32_t o = offset.raw > m_lastOffset.raw ? offset.raw : m_lastOffset.raw;
  o = o < 0 ? 0 : (o > 0x10000 ? 0x10000 : o);
  const bool first = m_lastOffset.raw == kNoStop;
  m_flags &= ~FlagNoStops;
  const int i1 = tableIndex(o);
  if (first) {
    const int last = i1 < kTableSize - 1 ? i1 : kTableSize - 1;
    for (int k = 0; k <= last; ++k)
      m_table[k] = colour.value;
    m_flags = colour.getAlpha() < 255 ? (m_flags | FlagNotOpaque) : (m_flags & ~FlagNotOpaque);
  } else {
    const int i0 = tableIndex(m_lastOffset.raw);
    // i1 may be 256: the stop's own entry is written by the next stop (its
    // t = 0) or by created().
    ramp(m_table, i0, i1, m_lastColour.value, colour.value);
    if (m_lastColour.getAlpha() != colour.getAlpha())
      m_flags |= FlagNotOpaque;
  }
  m_lastOffset = ZVUnit32<16>(o);
  m_lastColour = colour;
}

void ZVGPaintServerGradient::created() {
  int i = tableIndex(m_lastOffset.raw);
  if (i < 0)
    i = 0;
  for (int k = i; k < kTableSize; ++k)
    m_table[k] = m_lastColour.value;
}

}  // namespace zorva

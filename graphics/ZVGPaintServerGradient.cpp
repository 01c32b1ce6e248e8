// Gradient colour tables.  See ZVGPaintServerGradient.h.
#include "graphics/ZVGPaintServerGradient.h"

#include <cstring>

namespace zorva {

namespace {

const int32_t kNoStop = int32_t(0xFFFF0000u);  // -1.0 in 16.16

// Table index of an offset (16.16, already 0..1.0): 0..256.
inline int tableIndex(int32_t offset) { return int((int64_t(offset) * 256) / 65536); }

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
  m_flags = static_cast<uint8_t>((m_flags & ~7u) | (o.m_flags & 7u));
  return *this;
}

void ZVGPaintServerGradient::reset() {
  m_flags |= FlagNotOpaque | FlagNoStops;
  m_lastColour = ZVColour(0);
  m_lastOffset = ZVUnit32<16>(kNoStop);
}

void ZVGPaintServerGradient::addStop(ZVUnit32<16> offset, ZVColour colour) {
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
    for (int k = i0; k < i1; ++k) {
      ZVUnit32<16> t(int32_t((int64_t(k - i0) * 0x10000) / (i1 - i0)));
      m_table[k] = interpolate(m_lastColour, colour, t).value;
    }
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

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
    : mLastColour(0), mLastOffset(kNoStop), mFlags(FlagNotOpaque | FlagNoStops) {
  for (uint32_t &entry : mTable)
    entry = 0xFF000000u;
}

ZVGPaintServerGradient &ZVGPaintServerGradient::operator=(const ZVGPaintServerGradient &o) {
  mP0 = o.mP0;
  mP1 = o.mP1;
  mLastColour = o.mLastColour;
  mLastOffset = o.mLastOffset;
  memcpy(mTable, o.mTable, sizeof mTable);
  mFlags = static_cast<uint8_t>((mFlags & ~7u) | (o.mFlags & 7u));
  return *this;
}

void ZVGPaintServerGradient::reset() {
  mFlags |= FlagNotOpaque | FlagNoStops;
  mLastColour = ZVColour(0);
  mLastOffset = ZVUnit32<16>(kNoStop);
}

void ZVGPaintServerGradient::addStop(ZVUnit32<16> offset, ZVColour colour) {
  colour.premultiply();
  int32_t o = offset.raw > mLastOffset.raw ? offset.raw : mLastOffset.raw;
  o = o < 0 ? 0 : (o > 0x10000 ? 0x10000 : o);
  const bool first = mLastOffset.raw == kNoStop;
  mFlags &= ~FlagNoStops;
  const int i1 = tableIndex(o);
  if (first) {
    const int last = i1 < kTableSize - 1 ? i1 : kTableSize - 1;
    for (int k = 0; k <= last; ++k)
      mTable[k] = colour.value;
    mFlags = colour.getAlpha() < 255 ? (mFlags | FlagNotOpaque) : (mFlags & ~FlagNotOpaque);
  } else {
    const int i0 = tableIndex(mLastOffset.raw);
    // i1 may be 256: the stop's own entry is written by the next stop (its
    // t = 0) or by created().
    for (int k = i0; k < i1; ++k) {
      ZVUnit32<16> t(int32_t((int64_t(k - i0) * 0x10000) / (i1 - i0)));
      mTable[k] = interpolate(mLastColour, colour, t).value;
    }
    if (mLastColour.getAlpha() != colour.getAlpha())
      mFlags |= FlagNotOpaque;
  }
  mLastOffset = ZVUnit32<16>(o);
  mLastColour = colour;
}

void ZVGPaintServerGradient::created() {
  int i = tableIndex(mLastOffset.raw);
  if (i < 0)
    i = 0;
  for (int k = i; k < kTableSize; ++k)
    mTable[k] = mLastColour.value;
}

}  // namespace zorva

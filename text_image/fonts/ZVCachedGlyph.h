// One cached glyph bitmap of one font instance: its coverage as a scanline
// holder, in pixels relative to the glyph origin (rows relative to the
// baseline, y down), with the glyph's advance.
//
// Cost charged to the cache: (rows + span slots + 14) x 4 bytes, from the
// count that sized the holder (14 words stand for the entry itself); a blank
// entry (a glyph without inked pixels, such as a space) costs 56 bytes.
//
// Protocol: create() sizes the holder from a finished counting pass; the
// maker then writes the same spans into getCoverage(), sets the right edge
// and the advance, and adds the entry to its index, which owns it from then
// on together with the cache list.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVCACHEDGLYPH_H
#define ZV_TEXT_IMAGE_FONTS_ZVCACHEDGLYPH_H

#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVPoint.h"
#include "core/ZVRect.h"
#include "graphics/ZVGScanlineHolder.h"

namespace zorva {

class ZVGlyphCacheIndex;

class ZVCachedGlyph {
public:
  ZV_MEMORY_OPERATORS

  static const uint32_t kBlankCost = 56;

  // Null, with everything freed, when the entry or the holder's span
  // storage cannot be had.
  static ZVCachedGlyph *create(ZVGSpanCounter &counter, ZVGlyphCacheIndex *index, uint32_t glyph);
  static ZVCachedGlyph *createEmpty(ZVGlyphCacheIndex *index, uint32_t glyph);
  ZVCachedGlyph(const ZVCachedGlyph &) = delete;
  ZVCachedGlyph &operator=(const ZVCachedGlyph &) = delete;

  // The pixel bounds of the glyph with its origin at `origin` (24.8) moved
  // to the nearest whole pixel, halves away from zero; a blank entry is
  // empty {0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000000}.
  ZVRect<int> getBounds(const ZVPoint &origin) const;
  // One 24.8 coordinate to the nearest whole pixel, halves away from zero.
  static int roundToPixel(int32_t v) { return v >= 0 ? (v + 128) / 256 : (v - 128) / 256; }

  ZVGScanlineHolder &getCoverage() { return m_coverage; }
  const ZVGScanlineHolder &getCoverage() const { return m_coverage; }
  ZVGlyphCacheIndex *getIndex() const { return m_index; }
  uint32_t getGlyph() const { return m_glyph; }
  uint32_t getCost() const { return m_cost; }
  bool isBlank() const { return m_blank != 0; }
  int16_t getRight() const { return m_right; }
  void setRight(int16_t right) { m_right = right; }
  const ZVPoint &getAdvance() const { return m_advance; }
  void setAdvance(const ZVPoint &advance) { m_advance = advance; }
  ZVCachedGlyph *getNewer() const { return m_newer; }
  ZVCachedGlyph *getOlder() const { return m_older; }

private:
  friend class ZVGlyphCache;

  ZVCachedGlyph(ZVGlyphCacheIndex *index, uint32_t glyph, uint32_t cost);
  ZVCachedGlyph(ZVGSpanCounter &counter, ZVGlyphCacheIndex *index, uint32_t glyph, uint32_t cost);

  ZVGScanlineHolder m_coverage;
  ZVGlyphCacheIndex *m_index;
  uint32_t m_glyph;
  uint32_t m_cost;     // [bytes]
  int16_t m_right;     // bitmap left + width, relative to the origin [px]
  uint8_t m_blank;     // 1: no pixels
  ZVPoint m_advance;   // 24.8, untransformed
  ZVCachedGlyph *m_newer = nullptr;  // toward the most recent end
  ZVCachedGlyph *m_older = nullptr;  // toward the least recent end
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVCACHEDGLYPH_H

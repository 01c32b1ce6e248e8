// Run-length coverage image: for each row, a list of spans of equal coverage.
//
// A holder serves as a clip region (ZVGClipRegion: installed on a drawing
// state and on its pixmap as the clip mask, where every painted coverage is
// multiplied by it) and as a cached glyph bitmap.  This header fixes the
// storage that readers walk:
//
//   - a span is 4 bytes {x: i16 first column; length: u8 1..255;
//     coverage: u8 1..255}; a span of coverage 0 ends a row, its other bytes
//     carry nothing.  A span covers columns x .. x + length - 1;
//   - spans of a row are in increasing x and do not overlap; touching spans
//     may have equal coverage;
//   - the row table holds one span pointer per row from firstRow() to
//     endRow() - 1, pointing at the row's first span; a null entry is a row
//     without spans;
//   - a holder without a span array is empty and restricts nothing.
//
// Units: rows and columns are pixels, taken as 16-bit signed values by every
// reader (a holder lies within -32768..32767).  Coverage is 0..255.
//
// The holder owns both arrays (library allocator) and frees them when it
// dies.  Readers do not check a row pointer beyond its terminator.
#ifndef ZV_GRAPHICS_ZVGSCANLINEHOLDER_H
#define ZV_GRAPHICS_ZVGSCANLINEHOLDER_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

// One run of equal coverage; coverage 0 marks the end of a row.
struct ZVGSpan {
  int16_t x;         // first column [px]
  uint8_t length;    // columns covered, 1..255
  uint8_t coverage;  // 1..255; 0 ends the row
};
static_assert(sizeof(ZVGSpan) == 4, "spans are stored as 4-byte records");

class ZVGScanlineHolder {
public:
  ZV_MEMORY_OPERATORS

  ZVGScanlineHolder() = default;
  ~ZVGScanlineHolder() {
    zvfree(m_spans);
    zvfree(m_rowTable);
  }
  ZVGScanlineHolder(const ZVGScanlineHolder &) = delete;
  ZVGScanlineHolder &operator=(const ZVGScanlineHolder &) = delete;

  // True when the holder has a span array (an empty holder restricts nothing).
  bool hasSpans() const { return m_spans != nullptr; }
  // First row [px] and one past the last row [px].
  int firstRow() const { return m_firstRow; }
  int endRow() const { return m_endRow; }
  // Smallest column [px] written into the holder.
  int xOrigin() const { return m_xOrigin; }

  // The first span of row y, or null when the row lies outside the holder,
  // has no entry, or holds only its terminator.
  const ZVGSpan *row(int y) const {
    if (m_rowTable == nullptr || y < m_firstRow || y >= m_endRow) return nullptr;
    const ZVGSpan *s = m_rowTable[y - m_firstRow];
    return (s != nullptr && s->coverage != 0) ? s : nullptr;
  }

protected:
  int32_t m_endRow = 0;         // while writing: row being written; then one past the last row
  uint32_t m_spansWritten = 0;  // spans written so far (writing only)
  int32_t m_xOrigin = 0;        // smallest x counted [px]
  int32_t m_firstRow = 0;       // [px]
  ZVGSpan **m_rowTable = nullptr;  // (endRow - firstRow) entries, null for rows without spans
  ZVGSpan *m_spans = nullptr;      // all rows' spans, each row ended by a terminator
};

// The same type in its role as a clip region or clip mask.
typedef ZVGScanlineHolder ZVGClipRegion;

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGSCANLINEHOLDER_H

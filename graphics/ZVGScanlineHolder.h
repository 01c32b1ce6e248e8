// Run-length coverage images: clip regions and cached glyph bitmaps.
//
// A holder keeps, for each pixel row, a list of spans of equal coverage.  It
// is built in two identical passes over the same source (a rasteriser sweep
// or a glyph-bitmap walker):
//   1. a ZVGSpanCounter sees beginRow / addSpan for every row, then end();
//   2. the holder is sized once from the counted extent (allocate, or the
//      constructor taking the counter): one allocation per array;
//   3. the holder sees exactly the same beginRow / addSpan calls, then end().
// Afterwards it is only read, copied and destroyed.
//
// Layout and invariants:
//   - a span is 4 bytes {x (i16), length (u8, 1..255), coverage (u8, 1..255)};
//     a span of coverage 0 ends a row;
//   - spans of a row are in increasing x and never overlap (touching spans
//     may carry equal coverage); runs longer than 255 pixels are split;
//   - the row table holds one native span pointer per row from the first row
//     to the end row - 1; a null entry is a row without spans;
//   - rows, columns and the x origin lie within -32768..32767.
//
// An empty holder (no span array) has no coverage anywhere.  Used as a clip
// region it therefore hides everything it clips: a clip path that produced no
// spans, or a region whose storage could not be had, never leaves drawing
// unclipped.
//
// What is not checked: that the writing pass repeats the counting pass (a
// writer that strays is stopped at the counted capacity and the row range,
// never beyond them) and that callers pass non-empty spans of coverage > 0.
#ifndef ZV_GRAPHICS_ZVGSCANLINEHOLDER_H
#define ZV_GRAPHICS_ZVGSCANLINEHOLDER_H

#include "core/ZVMemory.h"
#include "graphics/ZVGClipRegion.h"

#include <cstdint>

namespace zorva {

class ZVGPath;
class ZVGPaintServer;
class ZVGPaintSpanFiller;
class ZVGSolidSpanFiller;
class ZVPixMap;
class ZVTransform;

// One run of equal coverage; coverage 0 marks the end of a row.
struct ZVGSpan {
  int16_t x;         // first column [pixels]
  uint8_t length;    // pixels covered, 1..255
  uint8_t coverage;  // 1..255; 0 = row terminator
};
static_assert(sizeof(ZVGSpan) == 4, "spans are four bytes");

// The paint a font instance keeps for painting a cached glyph holder.
struct ZVGHolderPaint {
  uint8_t hasPaintServer;       // non-zero: paint with the server
  uint32_t colour;              // 0xAARRGGBB; its alpha is the paint's opacity
  ZVGPaintServer *paintServer;  // not owned
};

// Measures what a writing pass will need: the row range, the smallest
// column and the number of span slots (terminators included).
class ZVGSpanCounter {
public:
  ZVGSpanCounter() = default;

  void beginRow(int y);
  void addSpan(int x1, int x2, uint8_t coverage);
  void end() { ++m_spans; }  // the final terminator

  // The counted extent (the largest column is not reported).
  void getExtent(int &minX, int &firstRow, int &endRow,
                 unsigned int &spans) const;

private:
  int32_t m_minX = 0x7FFFFFFF;
  int32_t m_firstRow = 0x7FFFFFFF;
  int32_t m_maxX = INT32_MIN;
  int32_t m_endRow = INT32_MIN;
  uint32_t m_spans = 0;
};

class ZVGScanlineHolder {
public:
  ZV_MEMORY_OPERATORS

  // Empty: no arrays, no rows.
  ZVGScanlineHolder() = default;
  // Sized from a finished counting pass; on failure the holder stays empty.
  explicit ZVGScanlineHolder(ZVGSpanCounter &counter);
  // Deep copy, trimmed after the last row with spans.  When there is nothing
  // to copy or the storage cannot be had, the copy takes the failure values
  // (no arrays, first row 32767, end row 32768): it covers nothing.
  ZVGScanlineHolder(const ZVGScanlineHolder &other);
  ZVGScanlineHolder &operator=(const ZVGScanlineHolder &) = delete;
  ~ZVGScanlineHolder();

  // Frees both arrays: the holder covers nothing.
  void clear();
  // Makes both arrays (any previous ones are freed first); false when either
  // cannot be had, leaving the holder without arrays.
  bool allocate(int xOrigin, int firstRow, int endRow, unsigned int spanCount);

  // Writing pass: rows in increasing order, spans in increasing x.
  void beginRow(int y);
  void addSpan(int x1, int x2, uint8_t coverage);
  void end();

  // Replaces the holder's coverage with the fill of a path (fill rule 0
  // non-zero, 1 even-odd).  True also when the path covers nothing; the
  // holder is then left without a span array.
  bool fillPath(const ZVGPath &path, const ZVTransform &transform,
                uint32_t fillRule);
  // A new clip region filled from the path; null only when the holder
  // itself cannot be allocated (callers must then clip everything away).
  // When filling fails the region has no spans and hides everything;
  // `filled` (when given) receives whether the fill succeeded.
  static ZVGScanlineHolder *create(const ZVGPath &path,
                                   const ZVTransform &transform,
                                   uint32_t fillRule, bool *filled = nullptr);

  // Paints the holder into the pixmap at the pixel offset (dx, dy), with
  // the paint's colour (premultiplied) or server.  The pixmap's clip
  // rectangle and clip mask both apply.  False when the pixmap cannot be
  // locked.
  bool render(ZVPixMap *pixmap, int dx, int dy, const ZVGHolderPaint &paint,
              const ZVTransform &paintTransform) const {
    return render(pixmap, dx, dy, paint, &paintTransform);
  }
  // The same; without a paint transform a server keeps the transform it was
  // last prepared with.
  bool render(ZVPixMap *pixmap, int dx, int dy, const ZVGHolderPaint &paint,
              const ZVTransform *paintTransform) const;
  // Walk the holder's rows into a painter whose pixmap is locked: solid,
  // linear by the server's spread, or radial.
  static void renderSolid(ZVGSolidSpanFiller &painter,
                          const ZVGScanlineHolder &holder, int dx, int dy);
  static void renderLinear(ZVGPaintSpanFiller &filler,
                           const ZVGScanlineHolder &holder, int dx, int dy);
  static void renderPaintServer(ZVGPaintSpanFiller &filler,
                                const ZVGScanlineHolder &holder, int dx, int dy);

  // Readers.
  // True when the holder has a span array; without one it covers nothing.
  bool hasSpans() const { return m_spans != nullptr; }
  // First row [px] and one past the last row [px].
  int firstRow() const { return m_firstRow; }
  int endRow() const { return m_endRow; }
  // Smallest column [px] written into the holder.
  int xOrigin() const { return m_xOrigin; }
  // The first span of row y, or null when the row lies outside the holder,
  // has no entry, or holds only its terminator.  A row's spans run up to a
  // span of coverage 0.
  const ZVGSpan *row(int y) const {
    if (m_rowTable == nullptr || y < m_firstRow || y >= m_endRow)
      return nullptr;
    const ZVGSpan *s = m_rowTable[y - m_firstRow];
    return (s != nullptr && s->coverage != 0) ? s : nullptr;
  }

private:
  template <class Paint>
  static void renderGradient(ZVGPaintSpanFiller &filler,
                             const ZVGScanlineHolder &holder, int dx, int dy);
  void setFailureValues();
  void put(int x, int length, uint8_t coverage);

protected:
  int32_t m_endRow = 0;         // while writing: row being written; then one past the last row
  uint32_t m_spansWritten = 0;  // spans written so far (writing only)
  int32_t m_xOrigin = 0;        // smallest x counted [px]
  int32_t m_firstRow = 0;       // [px]
  ZVGSpan **m_rowTable = nullptr;  // (endRow - firstRow) native pointers, null for rows without spans
  ZVGSpan *m_spans = nullptr;      // all rows' spans, each row ended by a terminator
  uint32_t m_capacity = 0;      // span slots in m_spans
  uint32_t m_tableRows = 0;     // entries in m_rows
  bool m_rowBegun = false;      // the row being written lies in the table
  bool m_anyRow = false;        // some row has been begun in this pass
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGSCANLINEHOLDER_H

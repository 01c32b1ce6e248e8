// The anti-aliased cell rasteriser: straight segments in, coverage out.
//
// Method: signed-area cells.  Every pixel an edge passes through gets a cell
// holding the edge's signed vertical extent inside the pixel (cover) and the
// area the edge cuts off (area, twice the x fractions summed times the
// extent).  Once all edges are in, the cells are sorted by row and column;
// walking a row left to right with a running sum of covers gives every
// pixel's coverage.  Everything is integer arithmetic, bit for bit the same
// on every machine.
//
// Units: coordinates are 24.8 fixed point (256 subpixels per pixel each
// way); cell columns and rows are pixels; cover is in subpixels (one pixel
// row is 256), area in subpixels squared times 2; coverage is 0..255.
//
// Protocol (one pass):
//   1. beginDraw / beginHitTest / beginHolder: choose the use, the fill rule
//      and the drawn rows; this resets the pass (cell blocks are kept);
//   2. addPathOp: ZVGPath::OpMove, OpLine and OpClose operations, 24.8
//      device coordinates;
//   3. finish: closes an open subpath and sorts the cells; false when
//      nothing can be painted (or a cell could not be stored);
//   4. one walk over the sorted cells: a sweep (graphics/internal/ZVGSweep.h)
//      into a span painter or a holder writer, or the hit test.
// The sorted cells stay valid until the next pass begins.
//
// Invariants and bounds:
//   - cells are stored only for the drawn rows [clip top, clip bottom); a
//     segment wholly above or below them is dropped before any cell work,
//     and a longer one is walked in closed form through the rows it skips;
//   - cell columns are kept to [clip left - 1, clip right]: every cell left
//     of the drawn columns folds its cover into column clip left - 1 (only
//     its cover reaches the drawn pixels) and every cell at or right of them
//     goes to column clip right (never painted).  So an edge far outside the
//     pixmap costs a few cells per row, not one per column;
//   - at most 1024 blocks of 256 cells (262,144 cells) per pass; a store
//     beyond that fails the pass, which is logged at level 1;
//   - the row range spans only rows that hold cells or segment ends inside
//     the drawn rows, so the row arrays are sized by the drawn rows.
//
// Not checked: the caller keeps the target alive and unchanged (origin, clip)
// for the pass; curves must already be flattened (OpQuadratic and OpCubic draw
// nothing).
//
// The sorts (sortCells, sortByColumns, sortRow) are defined in
// ZVGCellSort.cpp.
#ifndef ZV_GRAPHICS_ZVGRASTERISER_H
#define ZV_GRAPHICS_ZVGRASTERISER_H

#include <cstddef>
#include <cstdint>

#include "core/ZVMemory.h"
#include "graphics/ZVGClipRegion.h"
#include "graphics/ZVGPath.h"

namespace zorva {

class ZVPixMap;
class ZVGSolidSpanFiller;

// One pixel's accumulated edge contributions.  Plain data on purpose: cells
// are copied and sorted as raw records.
struct ZVGCell {
  // Sums wrap in 32 bits (zvWrapAdd) rather than overflow: only a path
  // built to overflow them (tens of thousands of edges inside one pixel) gets
  // there, and that must not be undefined behaviour.
  int32_t x;      // pixel column
  int32_t y;      // pixel row
  int32_t area;   // sum of (x fraction at start + at end) * vertical extent
  int32_t cover;  // sum of vertical extents [subpixels]
};
static_assert(sizeof(ZVGCell) == 16, "a block of 256 cells is 4096 bytes");

class ZVGRasteriser {
public:
  ZV_MEMORY_OPERATORS

  static const unsigned kCellsPerBlock = 256;
  static const unsigned kMaxBlocks = 1024;

  ZVGRasteriser();
  ~ZVGRasteriser();
  ZVGRasteriser(const ZVGRasteriser &) = delete;
  ZVGRasteriser &operator=(const ZVGRasteriser &) = delete;

  // --- pass set-up -------------------------------------------------------
  // Drawing into target: its drawing origin is added to every point, its clip
  // rows and columns bound the cells, its clip mask (may be null) is kept for
  // the sweeps.  evenOdd: 0 non-zero, 1 even-odd.
  void beginDraw(ZVPixMap *target, uint32_t evenOdd);
  // Hit test of row y: no target, no mask, rows [y, y + 1).
  void beginHitTest(int y, uint32_t evenOdd);
  // Filling a scanline holder: no target, no mask, rows [0, 32768) and the
  // holder's column range.
  void beginHolder(uint32_t evenOdd);

  // --- input -------------------------------------------------------------
  // One path operation (a ZVGPath::Op) at (x, y) [24.8].  False only when a
  // cell could not be stored; the pass is then failed and finish() answers false.
  bool addPathOp(uint32_t op, int32_t x, int32_t y);
  // Whether a segment with both ends' y in [y1, y2] (24.8, y1 <= y2, before
  // the drawing origin) would reach a drawn row.  Closed geometry that cannot
  // adds no coverage, so a caller may leave it out of the pass.
  bool reachesRows(int32_t y1, int32_t y2) const;

  // Closes an open subpath, stores the current cell and sorts.  False when no
  // cell holds coverage, or the pass failed (cell budget or memory).
  bool finish();

  // Answers whether pixel (x, clip top row) has coverage above 127.  Runs
  // finish() first.
  bool hitTestNonZero(int x) { return hitTest<false>(x); }
  bool hitTestEvenOdd(int x) { return hitTest<true>(x); }

  // --- the coverage formulas (running cover [subpixels], area sum) --------
  static inline uint32_t coverageNonZero(int32_t cover, int32_t area);
  static inline uint32_t coverageNonZeroSpan(int32_t cover);
  static inline uint32_t coverageEvenOdd(int32_t cover, int32_t area);
  static inline uint32_t coverageEvenOddSpan(int32_t cover);

  // --- sweeps (templates in graphics/internal/ZVGSweep.h) -------------------
  // Paints the sorted cells through a span painter over the target; chooses
  // the fill rule and the clip-mask form once.  Painter protocol:
  //   void beginRow(int y);                       row set-up for pixmap row y
  //   void addSpan(int16_t x1, int16_t x2, uint8_t coverage);  [x1, x2)
  //   void endRow();                              flush what is pending
  // Spans handed over lie inside the target's clip columns.  Paints nothing
  // for a target too large for 16-bit columns and rows.
  template <class Painter> void sweepPaint(Painter &painter) const;
  // Records the sorted cells into a holder writer or span counter, spans not
  // merged, rows from the first to the last row with cells.  Sink protocol:
  //   void beginRow(int y);  void addSpan(int x1, int x2, uint8_t coverage);
  template <class Sink> void sweepRecord(Sink &sink) const;

  // The solid-colour sweep (a sweepPaint instance).
  void sweepSolid(ZVGSolidSpanFiller &painter) const;

  // --- what a pass produced ----------------------------------------------
  // First and last row (inclusive) of the row range; first > last when empty.
  int firstRow() const { return m_firstRow; }
  int lastRow() const { return m_lastRow; }
  // Cells of row y sorted by x, and their count (0 outside the row range).
  // A column may hold several cells, or (after a small pass's sort) one
  // holding the column's sums.
  const ZVGCell *rowCells(int y, uint32_t *count) const {
    if (y < m_firstRow || y > m_lastRow || m_rowCounts == nullptr) {
      *count = 0;
      return nullptr;
    }
    *count = m_rowCounts[y - m_firstRow];
    return m_sorted + m_rowStarts[y - m_firstRow];
  }
  uint32_t cellCount() const {
    return m_blocksInUse * kCellsPerBlock - static_cast<uint32_t>(m_writeEnd - m_write);
  }
  // True once this pass could not store a cell or sort them (and logged it).
  bool failed() const { return m_failed; }
  ZVPixMap *target() const { return m_target; }
  const ZVGClipRegion *clipMask() const { return m_clipMask; }
  uint32_t evenOdd() const { return m_evenOdd; }
  int clipTop() const { return m_clipTop; }
  int clipBottom() const { return m_clipBottom; }

  // Sorts one row's cells by x (the order among equal x is left open); a
  // pure function of the cells, open so that it can be checked on its own.
  static void sortRow(ZVGCell *cells, uint32_t n);

private:
  void resetPass(int clipTop, int clipBottom, int clipLeft, int clipRight);
  bool addCell(int32_t x, int32_t y, int32_t area, int32_t cover);
  bool storeCurrent();
  bool allocateCellBlock();
  bool setCurrentCell(int32_t ex, int32_t ey);
  bool renderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool renderHLine(int32_t x1, int32_t x2, int32_t ey, int32_t dy);
  bool renderHLineCells(int32_t x1, int32_t x2, int32_t ey, int32_t dy);
  bool renderWholeCells(int32_t firstColumn, int32_t n, int32_t dir, int32_t ey, int32_t step);
  bool renderVLine(int32_t x, int32_t y1, int32_t y2);
  bool renderLineDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool renderLineUp(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool renderSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Sorts the stored cells by row and column (finish stores the current cell
  // first); false, the pass failed, when the sorted arrays cannot be had.
  bool sortCells();
  bool sortByColumns(int32_t firstColumn, uint32_t columns);
  bool sortSmallPass(uint32_t rows);
  bool fail();
  template <bool EvenOdd> bool hitTest(int x);
  int32_t clampColumn(int32_t ex) const {
    return ex < m_clipLeft ? m_clipLeft - 1 : (ex > m_clipRight ? m_clipRight : ex);
  }
  bool rowDrawn(int32_t ey) const { return ey >= m_clipTop && ey < m_clipBottom; }

  // Cell storage: blocks of 256 cells, kept across passes.
  uint32_t m_blocksAllocated = 0;
  uint32_t m_blocksInUse = 0;
  uint32_t m_cellCount = 0;      // cells stored, counted when the pass finishes
  ZVGCell **m_blocks = nullptr;  // m_blockTableSize entries
  uint32_t m_blockTableSize = 0;
  ZVGCell *m_write = nullptr;    // next free cell of the current block
  ZVGCell *m_writeEnd = nullptr; // end of the current block

  // Sorted cells: each row's cells contiguous and ordered by x.
  ZVGCell *m_sorted = nullptr;
  uint32_t m_sortedSize = 0;     // capacity [cells]
  uint32_t *m_rowStarts = nullptr;  // index into m_sorted per row of the range
  uint32_t *m_rowCounts = nullptr;  // cells per row of the range
  uint32_t m_rowArraySize = 0;      // capacity [rows] of both row arrays
  // The column-first sort (sortByColumns): cells ordered by column, and the
  // start of each column of the range; kept across passes.
  ZVGCell *m_byColumn = nullptr;
  uint32_t m_byColumnSize = 0;        // capacity [cells]
  uint32_t *m_columnStarts = nullptr;
  uint32_t m_columnArraySize = 0;     // capacity [columns]

  ZVGCell m_current;             // accumulates until the walk leaves its pixel
  int32_t m_firstRow;
  int32_t m_lastRow;

  ZVPixMap *m_target = nullptr;
  const ZVGClipRegion *m_clipMask = nullptr;
  uint32_t m_evenOdd = 0;
  uint32_t m_lastOp = ZVGPath::OpMove;
  int32_t m_curX = 0, m_curY = 0;      // current point [24.8]
  int32_t m_startX = 0, m_startY = 0;  // subpath start [24.8]
  int32_t m_clipTop = 0, m_clipBottom = 0;    // drawn rows [px], bottom exclusive
  int32_t m_clipLeft = 0, m_clipRight = 0;    // drawn columns [px], right exclusive
  int32_t m_originX = 0, m_originY = 0;       // target's drawing origin [px]
  bool m_failed = false;                      // a store failed in this pass
};

// --- coverage formulas ---------------------------------------------------
// One full winding is a cover of 256; cell coverage subtracts the part of the
// pixel left of the edge (area / 512).  Computed in 64 bits so that extreme
// sums cannot overflow.

inline uint32_t ZVGRasteriser::coverageNonZero(int32_t cover, int32_t area) {
  int64_t v = static_cast<int64_t>(area >> 9) - cover;
  if (v < 0) v = -v;
  return v > 255 ? 255u : static_cast<uint32_t>(v);
}

inline uint32_t ZVGRasteriser::coverageNonZeroSpan(int32_t cover) {
  int64_t v = cover;
  if (v < 0) v = -v;
  return v > 255 ? 255u : static_cast<uint32_t>(v);
}

inline uint32_t ZVGRasteriser::coverageEvenOddSpan(int32_t cover) {
  int64_t v = cover;
  if (v < 0) v = -v;
  v &= 511;
  if (v > 256) v = 512 - v;
  return v > 255 ? 255u : static_cast<uint32_t>(v);
}

inline uint32_t ZVGRasteriser::coverageEvenOdd(int32_t cover, int32_t area) {
  int64_t v = static_cast<int64_t>(area >> 9) - cover;
  if (v < 0) v = -v;
  v &= 511;
  if (v > 256) v = 512 - v;
  return v > 255 ? 255u : static_cast<uint32_t>(v);
}

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGRASTERISER_H

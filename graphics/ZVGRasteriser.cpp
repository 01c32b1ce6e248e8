// The cell rasteriser: cell storage, the line walkers, the path-operation
// sink and the hit test (the sorts are in ZVGCellSort.cpp).  See
// ZVGRasteriser.h for the method, the units (24.8 in, pixels and subpixels in
// the cells) and the bounds.
//
// The walkers follow one exact integer recipe, so the same segments always
// give the same cells.  Two things are added to it, neither of which changes
// a drawn pixel: rows outside the drawn rows are walked in closed form (no
// cells), and columns outside the drawn columns fold onto the two columns
// just outside them.
#include "graphics/ZVGRasteriser.h"

#include <algorithm>
#include <cstring>

#include "core/ZVUnit32.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVGSweep.h"
#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// Width from which a line is halved before walking: the walkers multiply a
// row fraction (at most 256) by dx in 32 bits.
const int64_t kMaxLineWidth = 0x400000;  // [24.8], 16384 px

// Height from which a line is halved before walking: the row steps keep 8
// fraction bits of a subpixel, so each row may leave x up to 1/256 subpixel
// behind; over millions of rows an edge would drift by whole pixels (and a
// line drawn there and back would no longer cancel).  Pieces of at most
// 512 rows drift by at most 2 subpixels.
const int64_t kMaxLineHeight = 0x20000;  // [24.8], 512 px

// The first row's x crossing, d * dx / dy with d at most 256 and |dx|, dy
// inside the bounds above, is exact in 32 bits (the same quotient as in 64).
static_assert(256 * kMaxLineWidth <= INT32_MAX && kMaxLineHeight <= INT32_MAX,
              "the first crossing of a walked line fits 32 bits");

// Columns for uses without a target: wide enough for any 24.8 coordinate,
// small enough that column - 1 and column + 1 cannot overflow.
const int32_t kUnboundedLeft = -(1 << 24);
const int32_t kUnboundedRight = 1 << 24;

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

ZVGRasteriser::ZVGRasteriser() { resetPass(0, 0, 0, 0); }

ZVGRasteriser::~ZVGRasteriser() {
  // A rasteriser that never stored a cell has nothing to give back (one
  // lent storage, as processors over a context's are, never does).
  if (m_blocks == nullptr) return;
  for (uint32_t i = 0; i < m_blocksAllocated; ++i) zvfree(m_blocks[i]);
  zvfree(m_blocks);
  zvfree(m_sorted);
  zvfree(m_rowStarts);
  zvfree(m_rowCounts);
  zvfree(m_byColumn);
  zvfree(m_columnStarts);
}

// --- pass set-up ------------------------------------------------------------

void ZVGRasteriser::resetPass(int clipTop, int clipBottom, int clipLeft, int clipRight) {
  m_blocksInUse = 0;
  m_cellCount = 0;
  m_write = m_writeEnd = nullptr;
  m_current.x = 0x7FFFFFFF;
  m_current.y = 0x7FFFFFFF;
  m_current.area = 0;
  m_current.cover = 0;
  m_firstRow = 0x7FFFFFFF;
  m_lastRow = INT32_MIN;
  m_clipTop = clipTop;
  m_clipBottom = clipBottom;
  m_clipLeft = clipLeft;
  m_clipRight = clipRight;
  m_failed = false;
  // A pass starts a fresh path: an open subpath of an earlier (perhaps failed)
  // pass must not be closed into this one.
  m_lastOp = ZVGPath::OpMove;
  m_curX = m_curY = m_startX = m_startY = 0;
}

void ZVGRasteriser::beginDraw(ZVPixMap *target, uint32_t evenOdd) {
  m_target = target;
  m_clipMask = target != nullptr ? target->getClipMask() : nullptr;
  m_evenOdd = evenOdd;
  if (target == nullptr) {
    m_originX = m_originY = 0;
    resetPass(0, 0, 0, 0);
    return;
  }
  const ZVRect<int> &clip = target->getClipRect();
  m_originX = target->getDrawingOriginX();
  m_originY = target->getDrawingOriginY();
  // An empty clip may end before it starts (at INT32_MIN, say): its end is
  // pulled up to its start so that no bound arithmetic can wrap.
  resetPass(clip.top, std::max(clip.top, clip.bottom), clip.left, std::max(clip.left, clip.right));
}

void ZVGRasteriser::beginHitTest(int y, uint32_t evenOdd) {
  m_target = nullptr;
  m_clipMask = nullptr;
  m_evenOdd = evenOdd;
  m_originX = m_originY = 0;
  int bottom = y < INT32_MAX ? y + 1 : y;
  resetPass(y, bottom, kUnboundedLeft, kUnboundedRight);
}

void ZVGRasteriser::beginHolder(uint32_t evenOdd) {
  m_target = nullptr;
  m_clipMask = nullptr;
  m_evenOdd = evenOdd;
  m_originX = m_originY = 0;
  // A holder stores 16-bit columns.
  resetPass(0, 32768, -32767, 32767);
}

// --- cell storage -----------------------------------------------------------
// The per-cell helpers are inline: called once per cell, they must not cost
// a call through the library's symbol table each.

bool ZVGRasteriser::allocateCellBlock() {
  if (m_blocksInUse < m_blocksAllocated) {
    m_write = m_blocks[m_blocksInUse++];
    m_writeEnd = m_write + kCellsPerBlock;
    return true;
  }
  if (m_blocksInUse >= kMaxBlocks) return false;
  if (m_blocksAllocated == m_blockTableSize) {
    uint32_t grown = m_blockTableSize + 256;
    void *table = zvrealloc(m_blocks, grown * static_cast<unsigned>(sizeof(ZVGCell *)));
    if (table == nullptr) return false;
    m_blocks = static_cast<ZVGCell **>(table);
    memset(m_blocks + m_blockTableSize, 0, 256 * sizeof(ZVGCell *));
    m_blockTableSize = grown;
  }
  void *block = zvmalloc(kCellsPerBlock * sizeof(ZVGCell));
  if (block == nullptr) return false;
  m_blocks[m_blocksAllocated++] = static_cast<ZVGCell *>(block);
  m_write = m_blocks[m_blocksInUse++];
  m_writeEnd = m_write + kCellsPerBlock;
  return true;
}

bool ZVGRasteriser::fail() {
  if (!m_failed) {
    m_failed = true;
    ZVPlatform::prettyPrint(LOG_ERROR, "Drawing failed: no cell storage left after %u cells\n",
                            cellCount());
  }
  return false;
}

inline bool ZVGRasteriser::addCell(int32_t x, int32_t y, int32_t area, int32_t cover) {
  if (m_write == m_writeEnd && !allocateCellBlock()) return fail();
  ZVGCell *c = m_write++;
  c->x = x;
  c->y = y;
  c->area = area;
  c->cover = cover;
  return true;
}

// Stores the current cell when it holds coverage and empties it, so that it
// can accumulate again without counting anything twice.
inline bool ZVGRasteriser::storeCurrent() {
  if ((m_current.area | m_current.cover) != 0) {
    if (!addCell(m_current.x, m_current.y, m_current.area, m_current.cover)) return false;
    m_current.area = 0;
    m_current.cover = 0;
  }
  return true;
}

inline bool ZVGRasteriser::setCurrentCell(int32_t ex, int32_t ey) {
  ex = clampColumn(ex);
  if (ex == m_current.x && ey == m_current.y) return true;
  if (!storeCurrent()) return false;
  m_current.x = ex;
  m_current.y = ey;
  return true;
}

// --- line walkers -----------------------------------------------------------

// The whole cells between the first and last column of a row part: n columns
// from firstColumn in direction dir, each receiving `step` [subpixels / 256]
// of cover.  The accumulator runs exactly as a cell-by-cell walk would; the
// columns outside the drawn ones are stepped over in closed form (after k
// steps from acc, the covers sum to (acc + k * step) >> 8 and acc becomes
// (acc + k * step) & 255), the left ones folded into one cell.
bool ZVGRasteriser::renderWholeCells(int32_t firstColumn, int32_t n, int32_t dir, int32_t ey,
                                     int32_t step) {
  const int32_t area = (step >> 8) * 256;
  int64_t acc = 0;
  auto skip = [&](int64_t k) -> int64_t {
    int64_t t = acc + k * step;
    acc = t & 255;
    return t >> 8;
  };
  // Steps taken before the drawn columns are reached, and those inside them.
  int64_t before, inside;
  if (dir > 0) {
    before = std::min<int64_t>(std::max<int64_t>(int64_t(m_clipLeft) - firstColumn, 0), n);
    inside = std::min<int64_t>(std::max<int64_t>(int64_t(m_clipRight) - firstColumn, 0), n) - before;
  } else {
    before = std::min<int64_t>(std::max<int64_t>(int64_t(firstColumn) - m_clipRight + 1, 0), n);
    inside = std::min<int64_t>(std::max<int64_t>(int64_t(firstColumn) - m_clipLeft + 1, 0), n) - before;
  }
  int64_t after = n - before - inside;
  // Skipped columns left of the drawn ones fold into column clip left - 1,
  // those right of them into column clip right: the sweeps end a row's last
  // span at a cell, so that cover must not be lost either.
  const int32_t beforeColumn = dir > 0 ? m_clipLeft - 1 : m_clipRight;
  const int32_t afterColumn = dir > 0 ? m_clipRight : m_clipLeft - 1;
  if (before > 0) {
    int64_t cover = skip(before);
    if (cover != 0 && !addCell(beforeColumn, ey, 0, static_cast<int32_t>(cover))) return false;
  }
  int32_t column = firstColumn + static_cast<int32_t>(before) * dir;
  for (int64_t i = 0; i < inside; ++i, column += dir) {
    int64_t t = acc + step;
    acc = t & 255;
    if (!addCell(column, ey, area, static_cast<int32_t>(t >> 8))) return false;
  }
  if (after > 0) {
    int64_t cover = skip(after);
    if (cover != 0 && !addCell(afterColumn, ey, 0, static_cast<int32_t>(cover))) return false;
  }
  return true;
}

// The part of a line inside row ey, from x1 to x2 [24.8], with signed
// vertical extent dy [subpixels], |dy| <= 256.  Inline for the common
// part inside one cell; a part across cells goes on in renderHLineCells.
inline bool ZVGRasteriser::renderHLine(int32_t x1, int32_t x2, int32_t ey, int32_t dy) {
  if (!rowDrawn(ey)) return true;
  const int32_t ex1 = x1 >> 8;
  if (!setCurrentCell(ex1, ey)) return false;
  if (dy == 0) return true;
  if (ex1 != (x2 >> 8)) return renderHLineCells(x1, x2, ey, dy);
  m_current.area = zvWrapAdd(m_current.area, ((x1 & 255) + (x2 & 255)) * dy);
  m_current.cover = zvWrapAdd(m_current.cover, dy);
  return true;
}

// renderHLine's part across cells, the current cell set to the first.
bool ZVGRasteriser::renderHLineCells(int32_t x1, int32_t x2, int32_t ey, int32_t dy) {
  const int32_t ex1 = x1 >> 8, fx1 = x1 & 255;
  const int32_t ex2 = x2 >> 8, fx2 = x2 & 255;

  // the first, partial cell
  const int32_t dx = x2 - x1;
  int32_t first, dir;
  if (dx > 0) {
    first = ((256 - fx1) * dy) / dx;
    m_current.area = zvWrapAdd(m_current.area, (fx1 + 256) * first);
    dir = 1;
  } else {
    first = (fx1 * dy) / (-dx);
    m_current.area = zvWrapAdd(m_current.area, fx1 * first);
    dir = -1;
  }
  m_current.cover = zvWrapAdd(m_current.cover, first);
  if (!storeCurrent()) return false;
  int32_t rest = dy - first;

  // whole cells between
  const int32_t column = ex1 + dir;
  if (column != ex2) {
    const int64_t q = (static_cast<int64_t>(dy) * 16777216) / abs64(dx);
    const int32_t step = static_cast<int32_t>(q >> 8);
    const int32_t n = (ex2 > ex1 ? ex2 - ex1 : ex1 - ex2) - 1;
    rest -= static_cast<int32_t>((static_cast<int64_t>(n) * step) >> 8);
    if (step != 0 && !renderWholeCells(column, n, dir, ey, step)) return false;
  }

  // the last, partial cell
  if (!setCurrentCell(ex2, ey)) return false;
  m_current.area = zvWrapAdd(m_current.area, (dir > 0 ? fx2 : fx2 + 256) * rest);
  m_current.cover = zvWrapAdd(m_current.cover, rest);
  return true;
}

// A vertical line at x [24.8] from y1 to y2 in different rows.
bool ZVGRasteriser::renderVLine(int32_t x, int32_t y1, int32_t y2) {
  const int32_t ex = x >> 8, twoFx = (x & 255) * 2;
  const int32_t ey1 = y1 >> 8, ey2 = y2 >> 8;
  const int32_t cellX = clampColumn(ex);
  if (y2 >= y1) {
    // vertical line down
    if (rowDrawn(ey1)) {
      const int32_t d = 256 - (y1 & 255);
      if (!setCurrentCell(ex, ey1)) return false;
      m_current.area = zvWrapAdd(m_current.area, twoFx * d);
      m_current.cover = zvWrapAdd(m_current.cover, d);
      if (!storeCurrent()) return false;
    }
    const int32_t from = std::max(ey1 + 1, m_clipTop), to = std::min(ey2 - 1, m_clipBottom - 1);
    for (int32_t r = from; r <= to; ++r)
      if (!addCell(cellX, r, twoFx * 256, 256)) return false;
    if (rowDrawn(ey2)) {
      if (!setCurrentCell(ex, ey2)) return false;
      m_current.area = zvWrapAdd(m_current.area, twoFx * (y2 & 255));
      m_current.cover = zvWrapAdd(m_current.cover, y2 & 255);
    }
  } else {
    // vertical line up
    if (rowDrawn(ey1)) {
      const int32_t d = -(y1 & 255);
      if (!setCurrentCell(ex, ey1)) return false;
      m_current.area = zvWrapAdd(m_current.area, twoFx * d);
      m_current.cover = zvWrapAdd(m_current.cover, d);
      if (!storeCurrent()) return false;
    }
    const int32_t from = std::min(ey1 - 1, m_clipBottom - 1), to = std::max(ey2 + 1, m_clipTop);
    for (int32_t r = from; r >= to; --r)
      if (!addCell(cellX, r, -twoFx * 256, -256)) return false;
    if (rowDrawn(ey2)) {
      if (!setCurrentCell(ex, ey2)) return false;
      m_current.area = zvWrapAdd(m_current.area, twoFx * ((y2 & 255) - 256));
      m_current.cover = zvWrapAdd(m_current.cover, (y2 & 255) - 256);
    }
  }
  return true;
}

// The row walks below step x by floored quotients, which can carry it a
// little past the line's end; next to the 32-bit bounds that would
// overflow, so the steps saturate.
// A sloped line going down over several rows (y2 > y1, different rows).
bool ZVGRasteriser::renderLineDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t dx = x2 - x1;
  const int64_t dy = static_cast<int64_t>(y2) - y1;
  const int32_t ey1 = y1 >> 8, ey2 = y2 >> 8;
  const int32_t d1 = 256 - (y1 & 255);
  int32_t xa = x1 + (d1 * dx) / static_cast<int32_t>(dy);
  if (!renderHLine(x1, xa, ey1, d1)) return false;

  if (ey1 + 1 != ey2) {
    const int64_t xstep = ((static_cast<int64_t>(dx) * 16777216) / dy) >> 8;
    int64_t acc = 0;
    int32_t r = ey1 + 1;
    // rows above the drawn ones, in closed form
    if (r < m_clipTop) {
      const int64_t k = std::min<int64_t>(int64_t(m_clipTop) - r, int64_t(ey2) - r);
      const int64_t t = k * xstep;
      xa = zvSaturate32(static_cast<int64_t>(xa) + (t >> 8));
      acc = t & 255;
      r += static_cast<int32_t>(k);
    }
    for (; r < ey2; ++r) {
      if (r >= m_clipBottom) return true;  // the rest lies below the drawn rows
      acc += xstep;
      const int32_t xb = zvSaturate32(static_cast<int64_t>(xa) + (acc >> 8));
      acc &= 255;
      if (!renderHLine(xa, xb, r, 256)) return false;
      xa = xb;
    }
  }
  return renderHLine(xa, x2, ey2, y2 & 255);
}

// A sloped line going up over several rows (y2 < y1, different rows).
bool ZVGRasteriser::renderLineUp(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t dx = x2 - x1;
  const int64_t dy = static_cast<int64_t>(y1) - y2;
  const int32_t ey1 = y1 >> 8, ey2 = y2 >> 8;
  const int32_t d1 = y1 & 255;
  int32_t xa = x1 + (d1 * dx) / static_cast<int32_t>(dy);
  if (!renderHLine(x1, xa, ey1, -d1)) return false;

  if (ey1 - 1 != ey2) {
    const int64_t xstep = ((static_cast<int64_t>(dx) * 16777216) / dy) >> 8;
    int64_t acc = 0;
    int32_t r = ey1 - 1;
    // rows below the drawn ones, in closed form
    if (r >= m_clipBottom) {
      const int64_t k = std::min<int64_t>(int64_t(r) - (m_clipBottom - 1), int64_t(r) - ey2);
      const int64_t t = k * xstep;
      xa = zvSaturate32(static_cast<int64_t>(xa) + (t >> 8));
      acc = t & 255;
      r -= static_cast<int32_t>(k);
    }
    for (; r > ey2; --r) {
      if (r < m_clipTop) return true;  // the rest lies above the drawn rows
      acc += xstep;
      const int32_t xb = zvSaturate32(static_cast<int64_t>(xa) + (acc >> 8));
      acc &= 255;
      if (!renderHLine(xa, xb, r, -256)) return false;
      xa = xb;
    }
  }
  return renderHLine(xa, x2, ey2, (y2 & 255) - 256);
}

bool ZVGRasteriser::renderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // too wide for the 32-bit products of the walkers, or too tall for the
  // precision of the row steps: halve it
  if (abs64(static_cast<int64_t>(x2) - x1) >= kMaxLineWidth ||
      abs64(static_cast<int64_t>(y2) - y1) >= kMaxLineHeight) {
    const int32_t mx = (x1 >> 1) + (x2 >> 1), my = (y1 >> 1) + (y2 >> 1);
    return renderSegment(x1, y1, mx, my) && renderSegment(mx, my, x2, y2);
  }
  const int32_t ey1 = y1 >> 8, ey2 = y2 >> 8;
  const int32_t lo = std::max(std::min(ey1, ey2), m_clipTop);
  const int32_t hi = std::min(std::max(ey1, ey2), m_clipBottom - 1);
  if (lo < m_firstRow) m_firstRow = lo;
  if (hi > m_lastRow) m_lastRow = hi;

  if (ey1 == ey2) return renderHLine(x1, x2, ey1, y2 - y1);
  if (x1 == x2) return renderVLine(x1, y1, y2);
  if (y2 < y1) return renderLineUp(x1, y1, x2, y2);
  return renderLineDown(x1, y1, x2, y2);
}

// A segment wholly above or wholly below the drawn rows changes no drawn
// pixel (cover never carries from one row to the next): it is dropped.
bool ZVGRasteriser::renderSegment(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t top = static_cast<int64_t>(m_clipTop) * 256;
  const int64_t bottom = static_cast<int64_t>(m_clipBottom) * 256;
  if ((y1 < top && y2 < top) || (y1 >= bottom && y2 >= bottom)) return true;
  return renderLine(x1, y1, x2, y2);
}

// --- path operations --------------------------------------------------------

bool ZVGRasteriser::addPathOp(uint32_t op, int32_t x, int32_t y) {
  if (m_failed) return false;
  if (m_target != nullptr) {
    x = zvSaturate32(static_cast<int64_t>(x) + static_cast<int64_t>(m_originX) * 256);
    y = zvSaturate32(static_cast<int64_t>(y) + static_cast<int64_t>(m_originY) * 256);
  }
  bool ok = true;
  switch (op) {
    case ZVGPath::OpMove:
      if (m_lastOp == ZVGPath::OpLine) ok = renderSegment(m_curX, m_curY, m_startX, m_startY);
      m_startX = x;
      m_startY = y;
      break;
    case ZVGPath::OpLine:
      ok = renderSegment(m_curX, m_curY, x, y);
      break;
    case ZVGPath::OpClose:
      ok = renderSegment(m_curX, m_curY, m_startX, m_startY);
      break;
    default:  // curves arrive flattened; anything else draws nothing
      break;
  }
  m_lastOp = op;
  m_curX = x;
  m_curY = y;
  return ok;
}

bool ZVGRasteriser::reachesRows(int32_t y1, int32_t y2) const {
  // The same origin and the same test as addPathOp and renderSegment.
  const int64_t origin = m_target != nullptr ? static_cast<int64_t>(m_originY) * 256 : 0;
  const int32_t top = zvSaturate32(static_cast<int64_t>(y1) + origin);
  const int32_t bottom = zvSaturate32(static_cast<int64_t>(y2) + origin);
  return bottom >= static_cast<int64_t>(m_clipTop) * 256 &&
         top < static_cast<int64_t>(m_clipBottom) * 256;
}

bool ZVGRasteriser::finish() {
  if (m_failed) return false;
  if (m_lastOp == ZVGPath::OpLine) {
    if (!renderSegment(m_curX, m_curY, m_startX, m_startY)) return false;
    m_lastOp = ZVGPath::OpClose;
    m_curX = m_startX;
    m_curY = m_startY;
  }
  // A path that never left its first pixel still has its current cell.
  if (!storeCurrent()) return false;
  m_cellCount = cellCount();
  if (!sortCells()) return false;
  return m_cellCount != 0;
}

// --- hit test ---------------------------------------------------------------

template <bool EvenOdd>
bool ZVGRasteriser::hitTest(int x) {
  if (!finish()) return false;
  uint32_t n;
  const ZVGCell *cells = rowCells(m_clipTop, &n);
  int32_t cover = 0;
  bool inRun = false;
  int32_t runStart = 0;
  uint32_t i = 0;
  while (i < n) {
    const int32_t cx = cells[i].x;
    if (x < cx) {
      if (!inRun || x < runStart) return false;
      return (EvenOdd ? coverageEvenOddSpan(cover) : coverageNonZeroSpan(cover)) > 127;
    }
    int32_t area = 0;
    do {
      area = zvWrapAdd(area, cells[i].area);
      cover = zvWrapAdd(cover, cells[i].cover);
      ++i;
    } while (i < n && cells[i].x == cx);
    if (area != 0) {
      if (cx == x) return (EvenOdd ? coverageEvenOdd(cover, area) : coverageNonZero(cover, area)) > 127;
      runStart = cx + 1;
    } else {
      runStart = cx;
    }
    inRun = true;
  }
  return false;
}

template bool ZVGRasteriser::hitTest<false>(int);
template bool ZVGRasteriser::hitTest<true>(int);

// --- sweeps -----------------------------------------------------------------

void ZVGRasteriser::sweepSolid(ZVGSolidSpanFiller &painter) const {
  if (painter.getPixMap() == nullptr) return;
  sweepPaint(painter);
}

}  // namespace zorva

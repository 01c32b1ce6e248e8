// Coverage sweeps: walk the rasteriser's sorted cells row by row and hand
// spans of equal coverage to a painter or a recorder.
//
// One template body serves every combination: the fill rule and the painter
// are template parameters and the clip-mask form is a separate row loop, so
// each combination is its own straight-line sweep with no per-pixel
// dispatch.  A new painter plugs in by providing
//   void beginRow(int y);                                  row set-up
//   void addSpan(int16_t x1, int16_t x2, uint8_t coverage);  [x1, x2)
//   void endRow();                                         flush what is pending
// and instantiating ZVGRasteriser::sweepPaint with it (include this header
// in the .cpp that does).
//
// Row walk, for each row: cells whose successor lies left of the left bound
// only add their cover; then each column's cells are merged (areas summed,
// covers added to the running cover); a column with a non-zero area sum is a
// one-pixel span of cell coverage, and the pixels up to the next cell form a
// run of the running cover's coverage.  After the last cell nothing is
// covered.  A clip mask multiplies every coverage by the mask span's coverage
// / 255 (truncating); pixels outside every mask span are not painted.
//
// Bounds: spans are clamped to [left bound, right bound) before they are
// narrowed to 16 bits, so an edge far outside the target still paints the
// visible part.  Painting covers the target's clip rows and columns (and the
// mask's rows); recording covers the rasteriser's row range and columns.
// Nothing here allocates.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGSWEEP_H
#define ZV_GRAPHICS_INTERNAL_ZVGSWEEP_H

#include <cstdint>

#include "core/ZVUnit32.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVGSpanTarget.h"

namespace zorva {

namespace zvsweep {

struct NonZeroRule {
  static uint32_t cell(int32_t cover, int32_t area) { return ZVGRasteriser::coverageNonZero(cover, area); }
  static uint32_t run(int32_t cover) { return ZVGRasteriser::coverageNonZeroSpan(cover); }
};

struct EvenOddRule {
  static uint32_t cell(int32_t cover, int32_t area) { return ZVGRasteriser::coverageEvenOdd(cover, area); }
  static uint32_t run(int32_t cover) { return ZVGRasteriser::coverageEvenOddSpan(cover); }
};

// Merges the cells of the column at *c into area and cover; advances c.
inline int32_t mergeColumn(const ZVGCell *&c, const ZVGCell *end, int32_t &cover) {
  const int32_t x = c->x;
  int32_t area = 0;
  do {
    area = zvWrapAdd(area, c->area);
    cover = zvWrapAdd(cover, c->cover);
    ++c;
  } while (c < end && c->x == x);
  return area;
}

// Passes over the cells whose successor lies left of bound, adding only
// their covers; answers the column of the cell it stops at.
inline int32_t passLeft(const ZVGCell *&c, const ZVGCell *end, int32_t bound, int32_t &cover) {
  while (c + 1 < end && c[1].x < bound) {
    cover = zvWrapAdd(cover, c->cover);
    ++c;
  }
  return c->x;
}

// Rows [y0, y1), columns [left, right), no clip mask.
template <class Rule, class Painter>
void sweepRows(const ZVGRasteriser &r, Painter &p, int y0, int y1, int left, int right) {
  for (int y = y0; y < y1; ++y) {
    uint32_t n;
    const ZVGCell *c = r.rowCells(y, &n);
    if (n == 0) continue;
    const ZVGCell *const end = c + n;
    int32_t cover = 0;
    if (passLeft(c, end, left, cover) >= right) continue;
    p.beginRow(y);
    for (;;) {
      const int32_t x = c->x;
      const int32_t area = mergeColumn(c, end, cover);
      int32_t runStart = x;
      if (area != 0) {
        const uint32_t cov = Rule::cell(cover, area);
        if (cov != 0 && x >= left)
          p.addSpan(static_cast<int16_t>(x), static_cast<int16_t>(x + 1), static_cast<uint8_t>(cov));
        runStart = x + 1;
      }
      if (c == end) break;
      const int32_t next = c->x;
      if (next > runStart) {
        const uint32_t cov = Rule::run(cover);
        if (cov != 0) {
          const int32_t a = runStart < left ? left : runStart;
          const int32_t b = next > right ? right : next;
          if (a < b) p.addSpan(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<uint8_t>(cov));
        }
      }
      if (next >= right) break;
    }
    p.endRow();
  }
}

// Coverage c times a mask coverage m, / 255 truncating.
inline uint32_t maskCoverage(uint32_t c, uint32_t m) { return (c * m) / 255; }

inline int32_t spanEnd(const ZVGSpan *s) { return static_cast<int32_t>(s->x) + s->length; }

// Rows [y0, y1), columns [left, right), through the clip mask.
template <class Rule, class Painter>
void sweepRowsMasked(const ZVGRasteriser &r, Painter &p, const ZVGClipRegion &mask, int y0, int y1,
                     int left, int right) {
  for (int y = y0; y < y1; ++y) {
    uint32_t n;
    const ZVGCell *c = r.rowCells(y, &n);
    if (n == 0) continue;
    const ZVGSpan *ms = mask.row(y);
    if (ms == nullptr) continue;
    const ZVGCell *const end = c + n;
    int32_t cover = 0;
    if (passLeft(c, end, left > ms->x ? left : ms->x, cover) >= right) continue;
    p.beginRow(y);
    for (;;) {
      const int32_t x = c->x;
      const int32_t area = mergeColumn(c, end, cover);
      while (ms->coverage != 0 && spanEnd(ms) <= x) ++ms;
      if (ms->coverage == 0) break;
      int32_t runStart = x;
      if (area != 0) {
        const uint32_t cov = Rule::cell(cover, area);
        if (cov != 0 && x >= left && x >= ms->x) {
          const uint32_t m = maskCoverage(cov, ms->coverage);
          if (m != 0)
            p.addSpan(static_cast<int16_t>(x), static_cast<int16_t>(x + 1), static_cast<uint8_t>(m));
        }
        runStart = x + 1;
      }
      if (c == end) break;
      const int32_t next = c->x;
      while (ms->coverage != 0 && spanEnd(ms) <= runStart) ++ms;
      if (ms->coverage == 0) break;
      if (next > runStart) {
        const uint32_t cov = Rule::run(cover);
        if (cov != 0) {
          const int32_t a0 = runStart < left ? left : runStart;
          const int32_t b0 = next > right ? right : next;
          // The run meets the mask spans from the current one on; spans that
          // end inside the run are passed.  A zero product would leave its
          // pixels unchanged, so it is not handed on.
          for (const ZVGSpan *s = ms; s->coverage != 0 && s->x < b0;) {
            const int32_t a = a0 > s->x ? a0 : s->x;
            const int32_t b = b0 < spanEnd(s) ? b0 : spanEnd(s);
            if (a < b) {
              const uint32_t m = maskCoverage(cov, s->coverage);
              if (m != 0) p.addSpan(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<uint8_t>(m));
            }
            if (spanEnd(s) > next) break;
            ms = ++s;
          }
        }
      }
      if (next >= right) break;
    }
    p.endRow();
  }
}

// A recorder (holder writer or span counter) seen as a painter: 32-bit
// columns, no merging, nothing to flush.
template <class Sink>
struct RecordingPainter {
  Sink &sink;
  void beginRow(int y) { sink.beginRow(y); }
  void addSpan(int16_t x1, int16_t x2, uint8_t coverage) { sink.addSpan(int(x1), int(x2), coverage); }
  void endRow() {}
};

}  // namespace zvsweep

template <class Painter>
void ZVGRasteriser::sweepPaint(Painter &painter) const {
  const ZVPixMap *t = m_target;
  if (t == nullptr || !ZVGSpanTarget::fits(*t)) return;
  const ZVRect<int> &clip = t->getClipRect();
  const int width = static_cast<int>(t->getWidth());
  const int left = clip.left < width ? clip.left : width;
  const int right = clip.right;
  int y0 = m_firstRow > clip.top ? m_firstRow : clip.top;
  int y1 = m_lastRow + 1 < clip.bottom ? m_lastRow + 1 : clip.bottom;
  const ZVGClipRegion *mask = m_clipMask;
  if (mask != nullptr && !mask->hasSpans()) return;  // a mask of nothing hides all
  if (mask != nullptr) {
    if (y0 < mask->firstRow()) y0 = mask->firstRow();
    if (y1 > mask->endRow()) y1 = mask->endRow();
    if (m_evenOdd)
      zvsweep::sweepRowsMasked<zvsweep::EvenOddRule>(*this, painter, *mask, y0, y1, left, right);
    else
      zvsweep::sweepRowsMasked<zvsweep::NonZeroRule>(*this, painter, *mask, y0, y1, left, right);
    return;
  }
  if (m_evenOdd)
    zvsweep::sweepRows<zvsweep::EvenOddRule>(*this, painter, y0, y1, left, right);
  else
    zvsweep::sweepRows<zvsweep::NonZeroRule>(*this, painter, y0, y1, left, right);
}

template <class Sink>
void ZVGRasteriser::sweepRecord(Sink &sink) const {
  zvsweep::RecordingPainter<Sink> p{sink};
  // Recording columns are the pass's columns, which fit 16 bits in a
  // holder pass.
  const int left = m_clipLeft < -32767 ? -32767 : m_clipLeft;
  const int right = m_clipRight > 32767 ? 32767 : m_clipRight;
  if (m_evenOdd)
    zvsweep::sweepRows<zvsweep::EvenOddRule>(*this, p, m_firstRow, m_lastRow + 1, left, right);
  else
    zvsweep::sweepRows<zvsweep::NonZeroRule>(*this, p, m_firstRow, m_lastRow + 1, left, right);
}

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGSWEEP_H

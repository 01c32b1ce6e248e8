// Rectangles filled from their edges.  See ZVGRectangleFill.h.
#include "graphics/internal/ZVGRectangleFill.h"

#include <algorithm>

#include "core/ZVUnit32.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVGSweep.h"

namespace zorva {

namespace {

// The rasteriser halves lines from these extents on [24.8].
const int64_t kMaxWidth = 0x400000;
const int64_t kMaxHeight = 0x20000;

// One row's three spans into the painter, through the mask row when there
// is one: [a, b) at coverage, cut to the columns, multiplied by each mask
// span it meets.
struct RowSpans {
  ZVGSolidSpanFiller &painter;
  int left, right;
  const ZVGSpan *mask;  // the row's mask spans, or null without a mask

  void add(int64_t a, int64_t b, uint32_t coverage) {
    if (coverage == 0) return;
    a = std::max<int64_t>(a, left);
    b = std::min<int64_t>(b, right);
    if (a >= b) return;
    if (mask == nullptr) {
      painter.addSpan(static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<uint8_t>(coverage));
      return;
    }
    for (; mask->coverage != 0 && zvsweep::spanEnd(mask) <= a; ++mask) {
    }
    for (const ZVGSpan *s = mask; s->coverage != 0 && s->x < b; ++s) {
      const int64_t sa = std::max<int64_t>(a, s->x), sb = std::min<int64_t>(b, zvsweep::spanEnd(s));
      const uint32_t m = zvsweep::maskCoverage(coverage, s->coverage);
      if (sa < sb && m != 0)
        painter.addSpan(static_cast<int16_t>(sa), static_cast<int16_t>(sb), static_cast<uint8_t>(m));
    }
  }
};

// The three coverages of a row h subpixels high: the left edge pixel's, the
// run's and the right edge pixel's (only the first when both edges share a
// column).
template <class Rule>
void rowCoverages(const ZVGRectangleFill::Rect &r, int32_t h, uint32_t cov[3]) {
  const int32_t exL = r.left >> 8, exR = r.right >> 8;
  const int32_t twoFxL = (r.left & 255) * 2, twoFxR = (r.right & 255) * 2;
  const int32_t sL = r.leftSign, sR = -r.leftSign;
  if (exL == exR) {
    cov[0] = Rule::cell(zvWrapAdd(sL * h, sR * h), zvWrapAdd(sL * twoFxL * h, sR * twoFxR * h));
    cov[1] = cov[2] = 0;
  } else {
    cov[0] = Rule::cell(sL * h, sL * twoFxL * h);
    cov[1] = Rule::run(sL * h);
    cov[2] = Rule::cell(0, sR * twoFxR * h);
  }
}

inline int32_t rowHeight(const ZVGRectangleFill::Rect &r, int y) {
  const int64_t rowTop = int64_t(y) * 256;
  return static_cast<int32_t>(std::min<int64_t>(r.bottom, rowTop + 256) - std::max<int64_t>(r.top, rowTop));
}

// Through a clip mask: each row's spans meet the mask row's.
template <class Rule>
void paintRowsMasked(ZVGSolidSpanFiller &painter, const ZVGClipRegion &mask, const ZVGRectangleFill::Rect &r,
                     int y0, int y1, int left, int right) {
  const int32_t exL = r.left >> 8, exR = r.right >> 8;
  int32_t lastH = -1;
  uint32_t cov[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    const ZVGSpan *ms = mask.row(y);
    if (ms == nullptr) continue;
    const int32_t h = rowHeight(r, y);
    if (h != lastH) {
      lastH = h;
      rowCoverages<Rule>(r, h, cov);
    }
    painter.beginRow(y);
    RowSpans spans{painter, left, right, ms};
    spans.add(exL, int64_t(exL) + 1, cov[0]);
    spans.add(int64_t(exL) + 1, exR, cov[1]);
    spans.add(exR, int64_t(exR) + 1, cov[2]);
    painter.endRow();
  }
}

// Without a mask: the three column ranges cut to the clip columns once,
// the colours scaled once per row height, each row painted straight.
template <class Rule>
void paintRows(ZVGSolidSpanFiller &painter, const ZVGRectangleFill::Rect &r, int y0, int y1, int left, int right) {
  const int64_t exL = r.left >> 8, exR = r.right >> 8;
  const int64_t bounds[3][2] = {{exL, exL + 1}, {exL + 1, exR}, {exR, exR + 1}};
  int from[3], to[3];
  for (int k = 0; k < 3; ++k) {
    from[k] = static_cast<int>(std::max<int64_t>(bounds[k][0], left));
    to[k] = static_cast<int>(std::min<int64_t>(bounds[k][1], right));
  }
  if (exL == exR) to[1] = to[2] = from[1];
  int32_t lastH = -1;
  // The row's runs: the three ranges that paint, neighbours of one colour
  // joined (a whole-pixel rectangle's row is one run).
  int runs = 0, runFrom[3] = {0, 0, 0}, runTo[3] = {0, 0, 0};
  uint32_t runColour[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    const int32_t h = rowHeight(r, y);
    if (h != lastH) {
      lastH = h;
      uint32_t cov[3];
      rowCoverages<Rule>(r, h, cov);
      runs = 0;
      for (int k = 0; k < 3; ++k) {
        if (cov[k] == 0 || from[k] >= to[k]) continue;
        const uint32_t colour = painter.scaled(static_cast<uint8_t>(cov[k]));
        if (runs > 0 && runTo[runs - 1] == from[k] && runColour[runs - 1] == colour) {
          runTo[runs - 1] = to[k];
          continue;
        }
        runFrom[runs] = from[k];
        runTo[runs] = to[k];
        runColour[runs++] = colour;
      }
    }
    painter.beginRow(y);
    for (int k = 0; k < runs; ++k) painter.paintScaled(runFrom[k], runTo[k], runColour[k]);
  }
}

}  // namespace

bool ZVGRectangleFill::recognise(const ZVGPath &path, const ZVTransform &t, const ZVPixMap &target, Rect &out) {
  const uint32_t ops = path.getNumOps();
  if (ops < 4 || ops > 6 || path.getOp(0) != ZVGPath::OpMove) return false;
  uint32_t lines = 1;
  while (lines < ops && path.getOp(lines) == ZVGPath::OpLine) ++lines;
  --lines;
  if (lines < 3 || lines > 4) return false;
  if (1 + lines != ops && !(2 + lines == ops && path.getOp(ops - 1) == ZVGPath::OpClose)) return false;
  if (path.getNumPoints() != ops) return false;
  // The corners as the rasteriser receives them.
  const int64_t ox = int64_t(target.getDrawingOriginX()) * 256, oy = int64_t(target.getDrawingOriginY()) * 256;
  int32_t x[5], y[5];
  for (uint32_t i = 0; i <= lines; ++i) {
    const ZVPoint d = t.transformPoint(path.getPoint(i));
    x[i] = zvSaturate32(int64_t(d.x.raw) + ox);
    y[i] = zvSaturate32(int64_t(d.y.raw) + oy);
  }
  if (lines == 4 && (x[4] != x[0] || y[4] != y[0])) return false;
  // The two vertical edges: 1 -> 2 and 3 -> 0 when the first edge is
  // horizontal, 0 -> 1 and 2 -> 3 when it is vertical.
  int va, vb;
  if (y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0])
    va = 1, vb = 3;
  else if (x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0])
    va = 0, vb = 2;
  else
    return false;
  const int va1 = (va + 1) & 3;
  if (x[va] == x[vb] || y[va] == y[va1]) return false;
  const bool aLeft = x[va] < x[vb];
  const int32_t left = aLeft ? x[va] : x[vb], right = aLeft ? x[vb] : x[va];
  const int32_t top = std::min(y[va], y[va1]), bottom = std::max(y[va], y[va1]);
  if (int64_t(right) - left >= kMaxWidth || int64_t(bottom) - top >= kMaxHeight) return false;
  // Edge a runs from y[va] to y[va1]; edge b the other way.
  const int32_t aSign = y[va1] > y[va] ? 1 : -1;
  out = Rect{left, top, right, bottom, aLeft ? aSign : -aSign};
  return true;
}

bool ZVGRectangleFill::fill(ZVPixMap *target, const Rect &r, uint32_t evenOdd, uint32_t colour) {
  const ZVRect<int> &clip = target->getClipRect();
  // The rows the rectangle's cells would lie in.
  int y0 = std::max<int>(r.top >> 8, clip.top);
  int y1 = std::min<int>(((r.bottom - 1) >> 8) + 1, clip.bottom);
  if (y0 >= y1) return true;
  ZVGSolidSpanFiller painter(target, colour);
  if (painter.getPixMap() == nullptr) return false;
  const int width = static_cast<int>(target->getWidth());
  const int left = clip.left < width ? clip.left : width;
  const int right = clip.right;
  const ZVGClipRegion *mask = target->getClipMask();
  if (mask != nullptr) {
    if (!mask->hasSpans()) return true;  // a mask of nothing hides all
    y0 = std::max(y0, mask->firstRow());
    y1 = std::min(y1, mask->endRow());
  }
  if ((colour >> 24) == 0) return true;  // the painter paints nothing in it
  if (mask != nullptr) {
    if (evenOdd)
      paintRowsMasked<zvsweep::EvenOddRule>(painter, *mask, r, y0, y1, left, right);
    else
      paintRowsMasked<zvsweep::NonZeroRule>(painter, *mask, r, y0, y1, left, right);
  } else if (evenOdd) {
    paintRows<zvsweep::EvenOddRule>(painter, r, y0, y1, left, right);
  } else {
    paintRows<zvsweep::NonZeroRule>(painter, r, y0, y1, left, right);
  }
  return true;
}

}  // namespace zorva

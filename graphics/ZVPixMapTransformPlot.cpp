// Plotting a whole pixmap under an affine transform, and onto a trapezium
// with vertical parallel sides.
//
// The transformed plot scan-converts the mapped source quadrilateral row by
// row in 24.8: each target row's span (findRowSpan) gives two ends with their
// source points, and the source is walked between them in D equal steps, D
// being the span's pixel count.  Each coordinate advances by its integer
// quotient per pixel and carries the remainder in an error term (started at
// r/2 - D), so every position is the unit nearest the exact interpolation;
// one divide per row and coordinate sets the walk up, and each pixel costs
// additions and sign tests on one moving source pointer.  Nearest sampling
// walks whole source pixels; bilinear sampling walks 1/256 pixels, holding
// the fractions in bytes.
//
// The ends are clamped into the source and the walk never leaves the
// segment between them, so no sample lies outside the source.  A bilinear
// neighbour beyond the last column or row is replaced by the target pixel
// itself: its weight is 0 there, since the walk never passes the last
// column's or row's start.
//
// The source frame: corners at (0, 0), (Wm, 0), (Wm, Hm), (0, Hm) in 24.8,
// Wm = (width - 1) * 256, Hm = (height - 1) * 256; the source's drawing
// origin plays no part.  Limited by the area and the target's clip
// rectangle; the clip mask does not apply.
#include <cstring>

#include "core/ZVPoint.h"
#include "core/ZVTransform.h"
#include "graphics/ZVPixMap.h"
#include "graphics/ZVPixMapLock.h"
#include "graphics/internal/ZVPixMapPlotRows.h"

namespace zorva {

using namespace plotrows;

namespace {

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// a * b / c truncating toward zero, for |a|, |b| below 2^33 and c not 0:
// exact where the product fits 64 bits, else through long double (only
// coordinates far outside any pixmap get there).
inline int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / c;
  return static_cast<int64_t>(static_cast<long double>(a) * b / c);
}

// a * b held to +-2^62: the trapezium's per-column sums then cannot wrap.
inline int64_t mulSaturated(int64_t a, int64_t b) {
  int64_t product;
  const int64_t limit = int64_t(1) << 62;
  if (__builtin_mul_overflow(a, b, &product)) return (a < 0) != (b < 0) ? -limit : limit;
  return clamp64(product, -limit, limit);
}

// The walk of one coordinate from `from` to `to` in d steps, units of whole
// source pixels (nearest) or 1/256 pixels (bilinear).
struct Walk {
  int64_t pos;   // position at the first drawn pixel
  int64_t q;     // signed whole step per pixel
  int64_t r;     // remainder carried per pixel (0 <= r < d)
  int64_t err;   // error term; >= 0 means one unit more
  int64_t sign;  // direction of the extra unit: +1 or -1
};

// Sets the walk up and applies the first k steps at once.
Walk walkOf(int64_t from, int64_t to, int64_t d, int64_t k) {
  const int64_t delta = to - from, magnitude = delta < 0 ? -delta : delta;
  Walk w;
  w.sign = delta < 0 ? -1 : 1;
  w.q = magnitude / d * w.sign;
  w.r = magnitude % d;
  w.err = w.r / 2 - d;
  w.pos = from + k * w.q;
  if (k > 0) {
    w.err += k * w.r;
    if (w.err >= 0) {
      const int64_t extra = w.err / d + 1;
      w.pos += extra * w.sign;
      w.err -= extra * d;
    }
  }
  return w;
}

// Everything a row routine needs: the source pointer at the first pixel's
// sample and the two walks in the units of the sampling.
struct RowWalk {
  const uint8_t *src;
  ptrdiff_t stride;  // [bytes]
  int64_t d;
  Walk u, v;
  int width, height;  // of the source
};

template <class Read, bool Full>
void transformRowNearest(uint32_t *dst, int count, const RowWalk &w, uint32_t alpha) {
  const uint8_t *p = w.src;
  const ptrdiff_t inc = static_cast<ptrdiff_t>(w.u.q) * Read::kBytes + static_cast<ptrdiff_t>(w.v.q) * w.stride;
  const ptrdiff_t extraU = static_cast<ptrdiff_t>(w.u.sign) * Read::kBytes;
  const ptrdiff_t extraV = static_cast<ptrdiff_t>(w.v.sign) * w.stride;
  int64_t eu = w.u.err, ev = w.v.err;
  for (int i = 0;;) {
    plotWord<Full>(Read::at(p), dst[i], alpha);
    if (++i == count) break;
    p += inc;
    eu += w.u.r;
    if (eu >= 0) {
      eu -= w.d;
      p += extraU;
    }
    ev += w.v.r;
    if (ev >= 0) {
      ev -= w.d;
      p += extraV;
    }
  }
}

// A coordinate walked in 1/256 pixels: the fraction in a byte, the whole
// pixels in the pointer and in a counter that is negative while the next
// pixel along the axis exists.
struct FractionWalk {
  int fraction;     // 0..255
  int64_t counter;  // pixel - (size - 1)
  int whole;        // whole pixels of the signed step (floor)
  int part;         // fraction of the signed step, 0..255
  ptrdiff_t unit;   // pointer move of one pixel
};

inline FractionWalk fractionWalkOf(const Walk &w, int size, ptrdiff_t unit) {
  FractionWalk f;
  f.fraction = static_cast<int>(w.pos & 255);
  f.counter = (w.pos >> 8) - (size - 1);
  f.whole = static_cast<int>(w.q >> 8);  // arithmetic shift: floor
  f.part = static_cast<int>(w.q & 255);
  f.unit = unit;
  return f;
}

// One pixel's move of a fraction walk; `extra` is the error term's unit.
inline void advance(FractionWalk &f, const uint8_t *&p, int extra) {
  p += f.whole * f.unit;
  f.counter += f.whole;
  f.fraction += f.part + extra;
  if (f.fraction > 255) {
    f.fraction -= 256;
    p += f.unit;
    ++f.counter;
  } else if (f.fraction < 0) {
    f.fraction += 256;
    p -= f.unit;
    --f.counter;
  }
}

template <class Read, bool Full>
void transformRowBilinear(uint32_t *dst, int count, const RowWalk &w, uint32_t alpha) {
  const uint8_t *p = w.src;
  FractionWalk fu = fractionWalkOf(w.u, w.width, Read::kBytes);
  FractionWalk fv = fractionWalkOf(w.v, w.height, w.stride);
  int64_t eu = w.u.err, ev = w.v.err;
  for (int i = 0;;) {
    uint32_t &d = dst[i];
    const bool right = fu.counter < 0, below = fv.counter < 0;
    const uint32_t p00 = Read::at(p);
    const uint32_t p01 = right ? Read::at(p + Read::kBytes) : d;
    const uint32_t p10 = below ? Read::at(p + w.stride) : d;
    const uint32_t p11 = right && below ? Read::at(p + w.stride + Read::kBytes) : d;
    mixBilinear<Full>(p00, p01, p10, p11, static_cast<uint32_t>(fu.fraction),
                      static_cast<uint32_t>(fv.fraction), d, alpha);
    if (++i == count) break;
    int extraU = 0, extraV = 0;
    eu += w.u.r;
    if (eu >= 0) {
      eu -= w.d;
      extraU = static_cast<int>(w.u.sign);
    }
    ev += w.v.r;
    if (ev >= 0) {
      ev -= w.d;
      extraV = static_cast<int>(w.v.sign);
    }
    advance(fu, p, extraU);
    advance(fv, p, extraV);
  }
}

typedef void (*TransformRow)(uint32_t *, int, const RowWalk &, uint32_t);

// [bilinear][depth][full alpha]
const TransformRow kTransformRows[2][3][2] = {
    {{transformRowNearest<Read16, false>, transformRowNearest<Read16, true>},
     {transformRowNearest<Read24, false>, transformRowNearest<Read24, true>},
     {transformRowNearest<Read32, false>, transformRowNearest<Read32, true>}},
    {{transformRowBilinear<Read16, false>, transformRowBilinear<Read16, true>},
     {transformRowBilinear<Read24, false>, transformRowBilinear<Read24, true>},
     {transformRowBilinear<Read32, false>, transformRowBilinear<Read32, true>}},
};

}  // namespace

int ZVPixMap::findRowSpan(int row, const ZVPoint corners[4], int32_t wm, int32_t hm, RowSpan &span) {
  const int64_t line = static_cast<int64_t>(row) * 256;
  // Source points of the corners c0..c3.
  const int64_t cu[4] = {0, wm, wm, 0}, cv[4] = {0, 0, hm, hm};
  int found = 0;
  for (int e = 0; e < 4; ++e) {
    const ZVPoint &p = corners[e], &q = corners[(e + 1) & 3];
    if (p.y.raw == line && q.y.raw == line) {
      const int n = (e + 1) & 3;
      span.x[0] = p.x.raw, span.u[0] = cu[e], span.v[0] = cv[e];
      span.x[1] = q.x.raw, span.u[1] = cu[n], span.v[1] = cv[n];
      found = 2;
      break;
    }
  }
  if (found == 0) {
    for (int e = 0; e < 4 && found < 2; ++e) {
      const ZVPoint &p = corners[e], &q = corners[(e + 1) & 3];
      const int64_t py = p.y.raw, qy = q.y.raw;
      const bool crosses = (py < qy && line >= py && line < qy) || (py > qy && line > qy && line <= py);
      if (!crosses) continue;
      // Measured from the corner where the changing source coordinate is 0:
      // c0 for c0c1 and c3c0, c1 for c1c2, c3 for c2c3.
      const int base = e == 0 ? 0 : e == 1 ? 1 : e == 2 ? 3 : 0;
      const int other = e == 0 ? 1 : e == 1 ? 2 : e == 2 ? 2 : 3;
      const ZVPoint &b = corners[base], &o = corners[other];
      const int64_t dy = static_cast<int64_t>(o.y.raw) - b.y.raw, t = line - b.y.raw;
      const int64_t x = b.x.raw + mulDiv(static_cast<int64_t>(o.x.raw) - b.x.raw, t, dy);
      int64_t u, v;
      if (e == 0 || e == 2) {
        u = t * wm / dy;
        v = e == 0 ? 0 : hm;
      } else {
        u = e == 1 ? wm : 0;
        v = t * hm / dy;
      }
      span.x[found] = x, span.u[found] = u, span.v[found] = v;
      ++found;
    }
    if (found == 1) {
      span.x[1] = span.x[0], span.u[1] = span.u[0], span.v[1] = span.v[0];
    }
  }
  if (found > 0 && span.x[1] < span.x[0]) {
    int64_t t;
    t = span.x[0], span.x[0] = span.x[1], span.x[1] = t;
    t = span.u[0], span.u[0] = span.u[1], span.u[1] = t;
    t = span.v[0], span.v[0] = span.v[1], span.v[1] = t;
  }
  return found;
}

void ZVPixMap::plot(const ZVPixMap *source, const ZVRect<int> &area, const ZVTransform &transform,
                    PlotQuality quality, uint8_t alpha) {
  if (!source || alpha == 0) return;
  const int depth = depthIndex(source->m_bitsPerPixel);
  if (m_bitsPerPixel != 32 || depth < 0 || source->m_width == 0 || source->m_height == 0) return;
  ZVTransform inverse = transform;
  if (!inverse.invert()) return;

  // The area in buffer coordinates, cut to the clip rectangle in 64 bits and
  // tested there: only a box that is not empty lies inside the clip, and so
  // fits an int.
  const int64_t left = max64(static_cast<int64_t>(area.left) + m_originX, m_clip.left);
  const int64_t top = max64(static_cast<int64_t>(area.top) + m_originY, m_clip.top);
  const int64_t right = min64(static_cast<int64_t>(area.right) + m_originX, m_clip.right);
  const int64_t bottom = min64(static_cast<int64_t>(area.bottom) + m_originY, m_clip.bottom);
  if (left >= right || top >= bottom) return;
  const ZVRect<int> box(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                        static_cast<int>(bottom));

  ZVPixMapLock target(this, LOCK_READ_WRITE), src(source, LOCK_READ, ZVPixMapLock::BYTES);
  if (!target.pixels() || !src.pixels()) return;

  const int width = source->m_width, height = source->m_height;
  const int32_t wm = (width - 1) * 256, hm = (height - 1) * 256;
  ZVPoint corners[4] = {ZVPoint::fromRaw(0, 0), ZVPoint::fromRaw(wm, 0), ZVPoint::fromRaw(wm, hm),
                        ZVPoint::fromRaw(0, hm)};
  for (ZVPoint &c : corners) c.transform(transform);
  const bool bilinear = quality != QUALITY_NEAREST;
  const TransformRow routine = kTransformRows[bilinear][depth][alpha == 255];
  const int bytes = source->m_bitsPerPixel / 8;

  // Spans are found in drawing coordinates, where the corners are 24.8
  // words, and moved to the buffer in 64 bits: no origin wraps them.  A row
  // beyond +-2^23 in drawing coordinates lies beyond every corner.
  const int64_t shift = static_cast<int64_t>(m_originX) * 256;
  for (int y = box.top; y < box.bottom; ++y) {
    const int64_t line = static_cast<int64_t>(y) - m_originY;
    if (line < -(int64_t(1) << 23) || line > (int64_t(1) << 23)) continue;
    RowSpan span;
    if (findRowSpan(static_cast<int>(line), corners, wm, hm, span) == 0) continue;
    int64_t xl = span.x[0] + shift, ul = span.u[0], vl = span.v[0];
    int64_t xr = span.x[1] + shift, ur = span.u[1], vr = span.v[1];
    int64_t first = (xl + 255) / 256, last = xr / 256;
    if (xr > xl) {
      const int64_t du = ur - ul, dv = vr - vl, dx = xr - xl;
      ul += du * (first * 256 - xl) / dx;
      ur += du * (last * 256 - xr) / dx;
      vl += dv * (first * 256 - xl) / dx;
      vr += dv * (last * 256 - xr) / dx;
    } else {
      first = last = (xl + 255) / 256;
    }
    const int64_t d = max64(last - first, 1);
    last = min64(last, box.right - 1);
    int64_t k = 0;
    if (first < box.left) {
      k = box.left - first;
      first = box.left;
    }
    if (last < first) continue;

    RowWalk w;
    w.stride = source->m_stride;
    w.d = d;
    w.width = width;
    w.height = height;
    int64_t column, row;
    if (bilinear) {
      w.u = walkOf(clamp64(ul, 0, wm), clamp64(ur, 0, wm), d, k);
      w.v = walkOf(clamp64(vl, 0, hm), clamp64(vr, 0, hm), d, k);
      column = w.u.pos >> 8;
      row = w.v.pos >> 8;
    } else {
      w.u = walkOf(clamp64(ul / 256, 0, width - 1), clamp64(ur / 256, 0, width - 1), d, k);
      w.v = walkOf(clamp64(vl / 256, 0, height - 1), clamp64(vr / 256, 0, height - 1), d, k);
      column = w.u.pos;
      row = w.v.pos;
    }
    w.src = src.pixels() + static_cast<ptrdiff_t>(row) * source->m_stride + static_cast<ptrdiff_t>(column) * bytes;
    routine(reinterpret_cast<uint32_t *>(target.pixels() + static_cast<ptrdiff_t>(y) * m_stride) + first,
            static_cast<int>(last - first + 1), w, alpha);
  }
}

void ZVPixMap::plotVTrapesium(const ZVPixMap *source, const ZVPoint &p0, const ZVPoint &p1,
                              ZVUnit32<8> h0, ZVUnit32<8> h1, uint8_t alpha) {
  if (!source || p0.x.raw >= p1.x.raw) return;
  if (m_bitsPerPixel != 32 || source->m_bitsPerPixel != 32 || source->m_width == 0 ||
      source->m_height == 0)
    return;
  ZVPixMapLock target(this, LOCK_DRAW), src(source, LOCK_READ, ZVPixMapLock::BYTES);
  if (!target.pixels() || !src.pixels()) return;

  const int64_t span = static_cast<int64_t>(p1.x.raw) - p0.x.raw;
  const int64_t dh = (static_cast<int64_t>(h1.raw) - h0.raw) * 256 / span;  // height change per column
  const int64_t dsx = static_cast<int64_t>(source->m_width) * 65536 / span;  // source x per column [24.8]
  int64_t c = (static_cast<int64_t>(p0.x.raw) + static_cast<int64_t>(m_originX) * 256) / 256;
  int64_t top = static_cast<int64_t>(p0.y.raw) + static_cast<int64_t>(m_originY) * 256;
  int64_t height = h0.raw, sx = 0;
  if (c < m_clip.left) {
    const int64_t n = m_clip.left - c;
    height += mulSaturated(n, dh);
    top -= mulSaturated(n, dh / 2);
    sx = mulSaturated(n, dsx);
    c = m_clip.left;
  }
  // End column exclusive.
  const int64_t end = min64(m_clip.right, static_cast<int64_t>(m_originX) + p1.x.raw / 256);
  const int lastColumn = source->m_width - 1, lastRow = source->m_height - 1;
  for (; c < end; ++c, top -= dh / 2, height += dh, sx += dsx) {
    if (height <= 0) continue;
    const int64_t dsy = static_cast<int64_t>(source->m_height) * 65536 / height;
    int64_t sy = 0, firstRow = top / 256;
    if (firstRow < m_clip.top) {
      sy = mulSaturated(m_clip.top - firstRow, dsy);
      firstRow = m_clip.top;
    }
    if (firstRow >= m_clip.bottom) continue;
    const int64_t rowEnd = min64(m_clip.bottom, (top + height) / 256);
    // Truncations can carry the last column or row one step past the
    // source's edge: samples are held inside it.
    const int64_t column = min64(sx / 256, lastColumn);
    for (int64_t r = firstRow; r < rowEnd; ++r, sy += dsy) {
      const int64_t sourceRow = min64(sy / 256, lastRow);
      uint32_t s;
      std::memcpy(&s, src.pixels() + static_cast<ptrdiff_t>(sourceRow) * source->m_stride + column * 4, 4);
      uint32_t &d = reinterpret_cast<uint32_t *>(target.pixels() + static_cast<ptrdiff_t>(r) * m_stride)[c];
      if (alpha == 255) {
        if ((s >> 24) == 255)
          d = s;
        else
          over(s, d);
      } else {
        over(scaled(s, alpha), d);
      }
    }
  }
}

}  // namespace zorva

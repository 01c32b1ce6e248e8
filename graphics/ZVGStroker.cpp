// The stroker: the half of ZVGPathProcessor that turns each stroked piece
// into filled geometry.
//
// Every piece (a path line, a line of a flattened curve, a dash) becomes a
// quadrilateral around it; where it meets the previous piece a join polygon
// fills the outer wedge; where an open piece ends, caps close it.  Every
// polygon runs clockwise on the screen (y down), so the union of all of them
// filled with the non-zero rule is the stroke, overlaps included.  Polygons
// are emitted in path coordinates through the processor's point sink.
//
// Offset vectors are 24.8 of length h (half the width), perpendicular to
// their piece, on its left when walking with y downward.  Round joins and
// caps are full circles of four flattened cubics; joins between the lines
// of one flattened curve are bevels.
//
// Not checked: nothing here bounds the number of polygons; the processor's
// dash budget and the rasteriser's cell limit do.  Circles (the costly
// polygons) wholly above or below the drawn rows are skipped, and those
// whose rows cannot be told (they wrap the range) are counted.
#include "graphics/ZVGPathProcessor.h"

#include "core/ZVUnit4816.h"
#include "platform/ZVPlatform.h"


namespace zorva {

namespace {

// Signed 64-bit product wrapped like the 64-bit words it stands for.
inline int64_t mul64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace

// ---------------------------------------------------------------------------
// Vectors

ZVPoint ZVGPathProcessor::scaleVector(int32_t x, int32_t y, int32_t length) {
  const int64_t twice = 2 * int64_t(length);
  while (x > twice && y > twice) {
    x >>= 1;
    y >>= 1;
  }
  // The sum of squares is read unsigned: two coordinates at the ends of the
  // range reach 2^63.
  const uint64_t squares = uint64_t(int64_t(x) * x) + uint64_t(int64_t(y) * y);
  const int64_t n = ZVUnit4816::sqrt(static_cast<long long>(squares)).raw >> 8;
  if (n == 0)
    return ZVPoint::fromRaw(0, 0);
  const int64_t sx = zvFixedMulWide(length, x, 8);
  const int64_t sy = zvFixedMulWide(length, y, 8);
  return ZVPoint::fromRaw(zvWrap32(sx * 256 / n), zvWrap32(sy * 256 / n));
}

ZVPoint ZVGPathProcessor::offsetVector(const ZVPoint &s,
                                       const ZVPoint &t) const {
  const int32_t h = m_halfWidth;
  if (s.y.raw == t.y.raw) {
    if (s.x.raw == t.x.raw)
      return ZVPoint::fromRaw(0, 0);
    return t.x.raw > s.x.raw ? ZVPoint::fromRaw(0, -h) : ZVPoint::fromRaw(0, h);
  }
  if (s.x.raw == t.x.raw)
    return t.y.raw < s.y.raw ? ZVPoint::fromRaw(-h, 0) : ZVPoint::fromRaw(h, 0);
  return scaleVector(zvWrapSub(t.y.raw, s.y.raw), zvWrapSub(s.x.raw, t.x.raw), h);
}

// ---------------------------------------------------------------------------
// Pieces

bool ZVGPathProcessor::polygon(const ZVPoint *points, int count, bool close) {
  if (!addPoint(ZVGPath::OpMove, points[0]))
    return false;
  for (int i = 1; i < count; ++i)
    if (!addPoint(ZVGPath::OpLine, points[i]))
      return false;
  return !close || addPoint(ZVGPath::OpClose, points[0]);
}

bool ZVGPathProcessor::strokeSegment(uint32_t kind, const ZVPoint &to,
                                     const Segment *line) {
  const ZVPoint s = m_current;
  // A dash piece takes its direction from the whole line it is cut from:
  // one of a few subpixels, as the ends of dashes and the remainders at
  // vertices are, has no usable direction of its own, and its offset would
  // point across the line and paint outside the stroke.
  const ZVPoint &from = line ? line->start : s;
  const ZVPoint &ahead = line ? line->end : to;

  // A move or a gap: an open piece that has just ended gets its caps.
  if (kind == ZVGPath::OpMove || kind == kGap) {
    if (m_prevKind == ZVGPath::OpLine &&
        (!(this->*m_capOp)(m_prev.end, -m_prev.offset) ||
         !(this->*m_capOp)(m_firstPiece.start, m_firstPiece.offset)))
      return false;
    m_prevKind = kind;
    return true;
  }

  const ZVPoint v = offsetVector(from, ahead);

  // A close of zero length only joins the last piece to the first.
  if (kind == ZVGPath::OpClose && to == m_prev.end) {
    if (!(m_flags & kHasFirstSegment))
      return true;
    m_prevKind = ZVGPath::OpClose;
    return (this->*m_joinOp)(m_prev.start, m_firstSubpath.start,
                             m_firstSubpath.end, m_prev.offset,
                             m_firstSubpath.offset);
  }

  bool joined = true;
  switch (m_prevKind) {
  case ZVGPath::OpLine: {
    const JoinOp join = (m_depth > 0 && !(m_flags & kCurveFirstPiece))
                            ? &ZVGPathProcessor::joinBevel
                            : m_joinOp;
    joined = (this->*join)(m_prev.start, s, ahead, m_prev.offset, v);
    break;
  }
  case ZVGPath::OpMove:
    m_flags |= kHasFirstSegment;
    m_firstSubpath = Segment{s, ahead, v};
    m_firstPiece = m_firstSubpath;
    break;
  case kGap:
    m_firstPiece = Segment{s, to, v};
    break;
  default:  // after a close without a move: nothing to join
    break;
  }
  m_prev = Segment{from, to, v};
  m_prevKind = kind;
  if (!joined)
    return false;

  const ZVPoint quad[4] = {s + v, to + v, to - v, s - v};
  if (!polygon(quad, 4, true))
    return false;

  if (kind == ZVGPath::OpClose && (m_flags & kHasFirstSegment))
    return (this->*m_joinOp)(from, to, m_firstSubpath.end, v,
                             m_firstSubpath.offset);
  return true;
}

bool ZVGPathProcessor::endCaps() {
  if (m_prev.start != m_prev.end)
    return (this->*m_capOp)(m_prev.end, -m_prev.offset) &&
           (this->*m_capOp)(m_firstPiece.start, m_firstPiece.offset);
  // A final piece of zero length has no direction: its caps are aligned
  // with the axes (a disc, or a square of side 2h for square caps).
  if (!(this->*m_capOp)(m_prev.end, ZVPoint::fromRaw(0, m_halfWidth)))
    return false;
  return m_capOp != &ZVGPathProcessor::capSquare ||
         (this->*m_capOp)(m_firstPiece.start, ZVPoint::fromRaw(0, -m_halfWidth));
}

// ---------------------------------------------------------------------------
// Joins

namespace {

// Positive when the path turns clockwise on the screen from a to b.
inline bool positiveTurn(const ZVPoint &a, const ZVPoint &b) {
  return zvFixedMul(a.x.raw, b.y.raw, 8) > zvFixedMul(a.y.raw, b.x.raw, 8);
}

}  // namespace

bool ZVGPathProcessor::joinBevel(const ZVPoint &, const ZVPoint &v,
                                 const ZVPoint &, const ZVPoint &a,
                                 const ZVPoint &b) {
  if (positiveTurn(a, b)) {
    const ZVPoint tri[3] = {v, v + a, v + b};
    return polygon(tri, 3, true);
  }
  const ZVPoint tri[3] = {v, v - b, v - a};
  return polygon(tri, 3, true);
}

// Where the line a1-b1 meets the line a2-b2; false for parallel lines.
// The directions carry 8 extra fraction bits.
bool ZVGPathProcessor::intersectLines(const ZVPoint &a1, const ZVPoint &b1,
                                      const ZVPoint &a2, const ZVPoint &b2,
                                      ZVPoint &out) {
  const int64_t d1x = zvWrap32(int64_t(zvWrapSub(b1.x.raw, a1.x.raw)) * 256);
  const int64_t d1y = zvWrap32(int64_t(zvWrapSub(b1.y.raw, a1.y.raw)) * 256);
  const int64_t d2x = zvWrap32(int64_t(zvWrapSub(b2.x.raw, a2.x.raw)) * 256);
  const int64_t d2y = zvWrap32(int64_t(zvWrapSub(b2.y.raw, a2.y.raw)) * 256);
  const int64_t den = (mul64(d1y, d2x) >> 16) - (mul64(d1x, d2y) >> 16);
  if (den == 0)
    return false;
  const int64_t num = (mul64(d1y, a1.x.raw) >> 8) - (mul64(d1x, a1.y.raw) >> 8) -
                      (mul64(d1y, a2.x.raw) >> 8) + (mul64(d1x, a2.y.raw) >> 8);
  const int64_t t = mul64(num, 65536) / den;
  out = ZVPoint::fromRaw(zvWrapAdd(a2.x.raw, zvWrap32(mul64(t, d2x) >> 24)),
                         zvWrapAdd(a2.y.raw, zvWrap32(mul64(t, d2y) >> 24)));
  return true;
}

bool ZVGPathProcessor::joinMitre(const ZVPoint &p, const ZVPoint &v,
                                 const ZVPoint &n, const ZVPoint &a,
                                 const ZVPoint &b) {
  const bool positive = positiveTurn(a, b);
  const ZVPoint oa = positive ? a : -a;
  const ZVPoint ob = positive ? b : -b;
  ZVPoint tip;
  bool mitred = false;
  if (intersectLines(p + oa, v + oa, v + ob, n + ob, tip)) {
    const int64_t ex = zvWrapSub(tip.x.raw, v.x.raw);
    const int64_t ey = zvWrapSub(tip.y.raw, v.y.raw);
    mitred = ((ex * ex) >> 8) + ((ey * ey) >> 8) <= m_mitreLimit;
  }
  if (!mitred)
    return joinBevel(p, v, n, a, b);
  const ZVPoint quad[4] = {tip, v + ob, v, v + oa};
  if (!positive) {
    const ZVPoint flipped[4] = {tip, v + oa, v, v + ob};
    return polygon(flipped, 4, true);
  }
  return polygon(quad, 4, true);
}

bool ZVGPathProcessor::joinRound(const ZVPoint &, const ZVPoint &v,
                                 const ZVPoint &, const ZVPoint &,
                                 const ZVPoint &) {
  return addCircle(v);
}

// ---------------------------------------------------------------------------
// Caps

bool ZVGPathProcessor::capButt(const ZVPoint &, const ZVPoint &) {
  return true;
}

bool ZVGPathProcessor::capRound(const ZVPoint &q, const ZVPoint &) {
  return addCircle(q);
}

bool ZVGPathProcessor::capSquare(const ZVPoint &q, const ZVPoint &c) {
  const ZVPoint e = ZVPoint::fromRaw(c.y.raw, zvWrapSub(0, c.x.raw));  // away from the piece
  const ZVPoint half[4] = {q - c + e, q + c + e, q + c, q - c};
  return polygon(half, 4, true);
}

// Where the circle of radius h around c can reach the rows the rasteriser
// draws.  Every point its flattening emits lies in the square c +- h (its
// control points do, and subdivision takes midpoints); a side of the square
// that wraps past the ends of the 24.8 range may put points anywhere along
// it.  The device y of a point is f + ((b x) >> 16) + ((d y) >> 16) modulo
// 2^32, each term monotonic: so the exact range of the sum over the square,
// taken modulo 2^32, holds every emitted y unless it spans 2^32 or more.
// A circle that reaches the rows stores cells, which the rasteriser's budget
// bounds, unless it wraps (in the path or on the device): its points may
// then fall anywhere, so it is told apart as unbounded.
ZVGPathProcessor::CircleReach ZVGPathProcessor::circleReach(const ZVPoint &c) const {
  if (m_mode != kDraw && m_mode != kHitTest && m_mode != kHolder)
    return kCircleReaches;
  const int64_t h = m_halfWidth;
  bool wrapped = false;
  auto side = [h, &wrapped](int32_t v, int64_t &lo, int64_t &hi) {
    lo = int64_t(v) - h;
    hi = int64_t(v) + h;
    if (lo < INT32_MIN || hi > INT32_MAX) {
      lo = INT32_MIN;
      hi = INT32_MAX;
      wrapped = true;
    }
  };
  int64_t x1, x2, y1, y2;
  side(c.x.raw, x1, x2);
  side(c.y.raw, y1, y2);
  auto term = [](int32_t m, int64_t v1, int64_t v2, int64_t &lo, int64_t &hi) {
    const int64_t a = (m * v1) >> 16, b = (m * v2) >> 16;
    lo += a < b ? a : b;
    hi += a < b ? b : a;
  };
  const ZVTransform &t = *m_transform;
  int64_t lo = t.f.raw, hi = t.f.raw;
  term(t.b.raw, x1, x2, lo, hi);
  term(t.d.raw, y1, y2, lo, hi);
  if (hi - lo >= (int64_t(1) << 32))
    return kCircleUnbounded;
  const int32_t top = zvWrap32(lo), bottom = zvWrap32(hi);
  if (top > bottom)
    wrapped = true;
  const bool reaches = top <= bottom
                           ? m_rasteriser->reachesRows(top, bottom)
                           : m_rasteriser->reachesRows(top, INT32_MAX) ||
                                 m_rasteriser->reachesRows(INT32_MIN, bottom);
  if (!reaches)
    return kCircleMisses;
  return wrapped ? kCircleUnbounded : kCircleReaches;
}

// A full circle of radius h: four cubics, flattened straight into the
// point sink.  It gets a subdivision depth of its own, so a round join met
// deep inside a curve is as smooth as any other.  A circle that cannot reach
// a drawn row is left out: it would add no coverage, and a fine dash far
// outside the picture would otherwise flatten two circles per piece.
// Unbounded ones have a budget of their own: past it the pass fails.
bool ZVGPathProcessor::addCircle(const ZVPoint &c) {
  switch (circleReach(c)) {
  case kCircleMisses:
    return true;
  case kCircleUnbounded:
    if (--m_unboundedCircles == 0) {
      ZVPlatform::prettyPrint(LOG_ERROR,
                              "Drawing failed: %u round caps and joins wrap the coordinate range\n",
                              kUnboundedCircleBudget);
      return false;
    }
    break;
  default:
    break;
  }
  const int32_t h = m_halfWidth, k = m_circleControl;
  const int32_t x = c.x.raw, y = c.y.raw;
  const uint8_t savedDepth = m_depth;
  const uint8_t savedFirst = m_flags & kCurveFirstPiece;
  m_strokeFlag = kCircle;
  m_depth = 0;

  const ZVPoint q[13] = {
      ZVPoint::fromRaw(zvWrapSub(x, h), y),
      ZVPoint::fromRaw(zvWrapSub(x, h), zvWrapSub(y, k)), ZVPoint::fromRaw(zvWrapSub(x, k), zvWrapSub(y, h)), ZVPoint::fromRaw(x, zvWrapSub(y, h)),
      ZVPoint::fromRaw(zvWrapAdd(x, k), zvWrapSub(y, h)), ZVPoint::fromRaw(zvWrapAdd(x, h), zvWrapSub(y, k)), ZVPoint::fromRaw(zvWrapAdd(x, h), y),
      ZVPoint::fromRaw(zvWrapAdd(x, h), zvWrapAdd(y, k)), ZVPoint::fromRaw(zvWrapAdd(x, k), zvWrapAdd(y, h)), ZVPoint::fromRaw(x, zvWrapAdd(y, h)),
      ZVPoint::fromRaw(zvWrapSub(x, k), zvWrapAdd(y, h)), ZVPoint::fromRaw(zvWrapSub(x, h), zvWrapAdd(y, k)), ZVPoint::fromRaw(zvWrapSub(x, h), y)};
  bool ok = addPoint(ZVGPath::OpMove, q[0]);
  for (int i = 0; ok && i < 4; ++i) {
    m_current = q[3 * i];
    ok = flattenCubic(q[3 * i + 1], q[3 * i + 2], q[3 * i + 3]);
  }

  m_strokeFlag = kStroke;
  m_current = c;
  m_depth = savedDepth;
  m_flags = static_cast<uint8_t>((m_flags & ~kCurveFirstPiece) | savedFirst);
  return ok;
}

}  // namespace zorva

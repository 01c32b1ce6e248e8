// The path walker: passes, the point sink, curve flattening and dashing.
// The stroker's half lives in ZVGStroker.cpp.
#include "graphics/ZVGPathProcessor.h"

#include "graphics/ZVGContext.h"
#include "graphics/ZVGPaintServer.h"
#include "graphics/internal/ZVGPaintSpanFiller.h"
#include "graphics/internal/ZVGRectangleFill.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVGSweep.h"
#include "graphics/ZVPixMap.h"

#include <cmath>

namespace zorva {

namespace {

// A curve wider or taller than this is always split, which keeps the
// three-fold products of the flatness test inside 32 bits.
constexpr int64_t kMaxFlatExtent = 0x2A000000;
// Cubic subdivision stops at this depth: at most 7 splits, 128 lines.
constexpr uint8_t kMaxDepth = 8;
// Dash steps (pieces and zero-length entries) one pass may take.  A
// pattern far finer than the path it dashes fails the pass instead of
// running for minutes or filling memory with invisible pieces.
constexpr uint32_t kDashBudget = 1u << 18;

// Largest axis scale of a transform [16.16], for the device flatness bound.
double axisScale(const ZVTransform &t) {
  const double a = t.a.raw, b = t.b.raw, c = t.c.raw, d = t.d.raw;
  // Without turn or skew the lengths are the scales themselves (the square
  // root of a square of such integers is exact).
  if (b == 0 && c == 0) return std::fabs(a) > std::fabs(d) ? std::fabs(a) : std::fabs(d);
  const double sx = std::sqrt(a * a + b * b);
  const double sy = std::sqrt(c * c + d * d);
  return sx > sy ? sx : sy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and configuration

ZVGPathProcessor::ZVGPathProcessor(const ZVGPath &path,
                                   const ZVTransform &transform)
    : m_path(&path), m_transform(&transform) {
  init(transform);
}

ZVGPathProcessor::ZVGPathProcessor(const ZVGPath &path,
                                   const ZVTransform &transform,
                                   float lineWidth, float mitreLimit,
                                   ZVGLineJoin join, ZVGLineCap cap)
    : m_path(&path), m_transform(&transform) {
  init(transform);
  setStrokeWidth(ZVUnit32<8>(zvFixedFromDouble(lineWidth, 256.0)));
  m_mitreLimit = mitreLimitWord(ZVUnit32<8>(m_strokeWidth), mitreLimit);
  setLineJoin(join);
  setLineCap(cap);
}

ZVGPathProcessor::ZVGPathProcessor(const ZVGPath &path,
                                   const ZVGContext *context,
                                   const ZVTransform &transform)
    : m_path(&path), m_transform(&transform) {
  init(transform);
  if (context == nullptr)
    return;
  setStrokeWidth(ZVUnit32<8>(zvFixedFromDouble(context->getStrokeThickness(), 256.0)));
  m_mitreLimit = mitreLimitWord(ZVUnit32<8>(m_strokeWidth), context->getMitreLimit());
  setLineJoin(context->getLineJoin());
  setLineCap(context->getLineCap());
}

void ZVGPathProcessor::init(const ZVTransform &transform) {
  m_joinOp = &ZVGPathProcessor::joinMitre;
  m_capOp = &ZVGPathProcessor::capButt;
  // Two device pixels expressed in path units.  Under a transform that
  // keeps lengths this is exactly 512; a magnifying transform tightens it
  // so that scaled curves and round joins stay smooth.
  const double scale = axisScale(transform);
  if (scale > 0.0 && scale != 65536.0) {
    const double t = 512.0 * 65536.0 / scale;
    m_tolerance = t > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(t);
  }
}

ZVGPathProcessor::~ZVGPathProcessor() { zvfree(m_dash); }

void ZVGPathProcessor::setStrokeWidth(ZVUnit32<8> width) {
  // A negative width strokes nothing, as a zero width does.
  m_strokeWidth = width.raw > 0 ? width.raw : 0;
}

int64_t ZVGPathProcessor::mitreLimitWord(ZVUnit32<8> width, float mitreLimit) {
  const int64_t wm = zvFixedMulWide(width.raw, zvFixedFromDouble(mitreLimit, 256.0), 8);
  const int64_t half = wm / 2;
  // A negative limit allows no mitre; beyond 2^31 the tip distance exceeds
  // any coordinate, so none is refused.
  if (half < 0)
    return 0;
  if (half > 0x7FFFFFFF)
    return INT64_MAX;
  return (half * half) >> 8;
}

void ZVGPathProcessor::setLineJoin(ZVGLineJoin join) {
  m_lineJoin = join;
  switch (join) {
  case ZVGJoinMitre: m_joinOp = &ZVGPathProcessor::joinMitre; break;
  case ZVGJoinRound: m_joinOp = &ZVGPathProcessor::joinRound; break;
  case ZVGJoinBevel: m_joinOp = &ZVGPathProcessor::joinBevel; break;
  default: break;  // the previous operation stays
  }
}

void ZVGPathProcessor::setLineCap(ZVGLineCap cap) {
  m_lineCap = cap;
  switch (cap) {
  case ZVGCapButt: m_capOp = &ZVGPathProcessor::capButt; break;
  case ZVGCapRound: m_capOp = &ZVGPathProcessor::capRound; break;
  case ZVGCapSquare: m_capOp = &ZVGPathProcessor::capSquare; break;
  default: break;
  }
}

bool ZVGPathProcessor::setDash(const ZVArray<ZVUnit32<8>, 1> &lengths,
                               ZVUnit32<8> offset) {
  zvfree(m_dash);
  m_dash = nullptr;
  m_dashCount = 0;
  m_dashFailed = false;

  const uint32_t count = lengths.getCount();
  int64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (lengths[i].raw < 0)
      return true;  // solid
    sum += lengths[i].raw;
  }
  if (count == 0 || sum <= 0)
    return true;

  m_dash = static_cast<int32_t *>(ZVMemory::allocSize(size_t(count) * 4));
  if (m_dash == nullptr) {
    m_dashFailed = true;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i)
    m_dash[i] = lengths[i].raw;
  m_dashCount = count;

  // An odd list repeats with dashes and gaps exchanged.
  const int64_t pattern = (count & 1) ? sum * 2 : sum;
  int64_t phase = offset.raw % pattern;
  if (phase < 0)
    phase += pattern;

  // Where every subpath starts in the pattern, found once: the walk below
  // would otherwise be repeated at every move of a long dash array.
  m_dashStartOn = true;
  m_dashStartIndex = 0;
  while (phase >= m_dash[m_dashStartIndex]) {
    phase -= m_dash[m_dashStartIndex];
    m_dashStartIndex = (m_dashStartIndex + 1) % m_dashCount;
    m_dashStartOn = !m_dashStartOn;
  }
  m_dashStartRemaining = m_dash[m_dashStartIndex] - phase;
  return true;
}

void ZVGPathProcessor::restartDash() {
  if (m_dash == nullptr)
    return;
  m_dashIndex = m_dashStartIndex;
  m_dashRemaining = m_dashStartRemaining;
  if (m_dashStartOn)
    m_flags |= kDashOn;
  else
    m_flags &= ~kDashOn;
}

// ---------------------------------------------------------------------------
// Entry points

bool ZVGPathProcessor::drawFill(ZVPixMap *pixmap) {
  if (pixmap == nullptr)
    return false;
  m_mode = kDraw;
  m_strokeFlag = kFill;
  // One axis-aligned rectangle in a solid colour needs no cells.
  ZVGRectangleFill::Rect rect;
  if (m_paintServer == nullptr && ZVGRectangleFill::recognise(*m_path, *m_transform, *pixmap, rect))
    return ZVGRectangleFill::fill(pixmap, rect, passEvenOdd(), m_colour);
  return processOps(pixmap);
}

bool ZVGPathProcessor::drawStroke(ZVPixMap *pixmap) {
  if (m_strokeWidth == 0)
    return true;
  if (pixmap == nullptr)
    return false;
  m_mode = kDraw;
  m_strokeFlag = kStroke;
  m_fillRule = ZVGFillNonZero;
  return processOps(pixmap);
}

ZVRect<int> ZVGPathProcessor::calculateBBox(bool stroke) {
  m_mode = kBBox;
  m_strokeFlag = stroke ? kStroke : kFill;
  m_box[0] = m_box[1] = INT32_MAX;
  m_box[2] = m_box[3] = INT32_MIN;
  if (!processOps(nullptr)) {
    m_box[0] = m_box[1] = INT32_MAX;
    m_box[2] = m_box[3] = INT32_MIN;
  }
  ZVRect<int> r;
  r.left = static_cast<int>((int64_t(m_box[0]) - 255) / 256);
  r.top = static_cast<int>((int64_t(m_box[1]) - 255) / 256);
  r.right = static_cast<int>((int64_t(m_box[2]) + 255) / 256);
  r.bottom = static_cast<int>((int64_t(m_box[3]) + 255) / 256);
  return r;
}

bool ZVGPathProcessor::isPointInside(int x, int y, bool stroke) {
  m_mode = kHitTest;
  m_strokeFlag = stroke ? kStroke : kFill;
  m_hit = false;
  m_hitX = x;
  m_hitY = y;
  if (!processOps(nullptr))
    return false;
  return m_hit;
}

bool ZVGPathProcessor::processPath(ZVGPath &out, bool stroke) {
  m_mode = kOutline;
  m_strokeFlag = stroke ? kStroke : kFill;
  m_outPath = &out;
  const bool ok = processOps(nullptr);
  m_outPath = nullptr;
  return ok;
}

bool ZVGPathProcessor::fillScanlineHolder(ZVGScanlineHolder *holder,
                                          bool stroke) {
  if (holder == nullptr)
    return false;
  m_mode = kHolder;
  m_strokeFlag = stroke ? kStroke : kFill;
  m_outHolder = holder;
  const bool ok = processOps(nullptr);
  m_outHolder = nullptr;
  return ok;
}

// ---------------------------------------------------------------------------
// One pass

uint32_t ZVGPathProcessor::passEvenOdd() const {
  // Strokes are unions of overlapping polygons: only the non-zero rule
  // fills them whole, whatever rule the fill would use.
  return (m_strokeFlag == kFill && m_fillRule == ZVGFillEvenOdd) ? 1 : 0;
}

bool ZVGPathProcessor::processOps(ZVPixMap *pixmap) {
  m_prevKind = ZVGPath::OpMove;
  const uint32_t opCount = m_path->getNumOps();
  if (opCount == 0)
    return true;
  if (m_strokeFlag != kFill && m_dashFailed)
    return false;

  switch (m_mode) {
  case kDraw: m_rasteriser->beginDraw(pixmap, passEvenOdd()); break;
  case kHitTest: m_rasteriser->beginHitTest(m_hitY, passEvenOdd()); break;
  case kHolder: m_rasteriser->beginHolder(passEvenOdd()); break;
  default: break;
  }

  m_depth = 0;
  m_flags = 0;
  m_dashBudget = kDashBudget;
  m_unboundedCircles = ZVGPathProcessor::kUnboundedCircleBudget;
  restartDash();
  m_halfWidth = m_strokeWidth / 2;
  m_prevKind = ZVGPath::OpMove;
  // Keyed to the operations, which an unknown join or cap value leaves as
  // they were: a round operation kept that way still draws true circles.
  if (m_joinOp == &ZVGPathProcessor::joinRound || m_capOp == &ZVGPathProcessor::capRound)
    m_circleControl = static_cast<int32_t>(
        zvFixedMulWide(m_strokeWidth, ZVUnit2408_BEZIER_K.raw, 8) / 2);
  m_firstSubpath = Segment{};
  m_firstPiece = Segment{};
  m_prev = Segment{};
  m_current = ZVPoint::fromRaw(0, 0);

  const uint32_t pointCount = m_path->getNumPoints();
  uint32_t pi = 0;
  for (uint32_t i = 0; i < opCount; ++i) {
    const int op = m_path->getOp(i);
    const uint32_t needed = static_cast<uint32_t>(ZVGPath::getPointsPerOp(op));
    if (needed == 0 || pi + needed > pointCount)
      return false;  // a path whose points do not match its operations
    const ZVPoint *p = &m_path->getPoint(pi);
    bool ok = true;
    switch (op) {
    case ZVGPath::OpMove:
      // A new subpath: nothing of the last one's first segment survives.
      m_flags &= ~kHasFirstSegment;
      m_firstSubpath = Segment{p[0], p[0], ZVPoint::fromRaw(0, 0)};
      ok = walkLine(ZVGPath::OpMove, p[0]);
      break;
    case ZVGPath::OpLine: ok = walkLine(ZVGPath::OpLine, p[0]); break;
    case ZVGPath::OpQuadratic: ok = flattenQuadratic(p[0], p[1]); break;
    case ZVGPath::OpCubic: ok = flattenCubic(p[0], p[1], p[2]); break;
    case ZVGPath::OpClose:
      if (m_strokeFlag != kFill)
        ok = walkLine(ZVGPath::OpClose, p[0]);
      else if (m_mode != kBBox)
        // Every sink closes here, so that a line after a close without a
        // move starts from the subpath start in every mode alike.
        ok = addPoint(ZVGPath::OpClose, p[0]);
      break;
    }
    if (!ok)
      return false;
    pi += needed;
    m_current = p[needed - 1];
  }

  // Caps of an open piece still waiting at the end of the path.
  if (m_strokeFlag != kFill && m_prevKind == ZVGPath::OpLine && !endCaps())
    return false;

  switch (m_mode) {
  case kDraw:
    // A pass without cells paints nothing and rightly succeeds; one that
    // ran out of cell or sort storage, or could not paint, reports it.
    if (!paint() && (m_rasteriser->failed() || m_rasteriser->cellCount() != 0))
      return false;
    break;
  case kHitTest:
    m_hit = passEvenOdd() ? m_rasteriser->hitTestEvenOdd(m_hitX)
                : m_rasteriser->hitTestNonZero(m_hitX);
    break;
  case kHolder:
    // Without cells the holder rightly covers nothing; with cells a false
    // answer means its storage (or the sort's) could not be had: the holder
    // then covers nothing, and the pass says so.
    if (!fillToScanlineHolder(*m_outHolder) && m_rasteriser->cellCount() != 0)
      return false;
    break;
  default: break;
  }
  return true;
}

bool ZVGPathProcessor::paint() {
  if (m_paintServer == nullptr)
    return fillSolid(m_colour);
  const uint8_t opacity = static_cast<uint8_t>(m_colour >> 24);
  switch (m_paintServer->getType()) {
  case ZVGPaintServer::TypeColour:
    return fillColourServer(*static_cast<ZVGPaintServerColour *>(m_paintServer), opacity);
  case ZVGPaintServer::TypeLinear:
    return fillLinear(*static_cast<ZVGPaintServerLinear *>(m_paintServer), opacity);
  case ZVGPaintServer::TypeRadial:
    return fillPaintServer(*static_cast<ZVGPaintServerRadial *>(m_paintServer), opacity);
  default:
    return true;  // an unknown type paints nothing
  }
}

// Paints the sorted cells in one premultiplied colour.
bool ZVGPathProcessor::fillSolid(uint32_t colour) {
  if (!m_rasteriser->finish())
    return false;
  ZVGSolidSpanFiller painter(m_rasteriser->target(), colour);
  if (painter.getPixMap() == nullptr)
    return false;
  m_rasteriser->sweepSolid(painter);
  return true;
}

// A colour server's colour scaled by the paint's opacity.
bool ZVGPathProcessor::fillColourServer(const ZVGPaintServerColour &server,
                                        uint8_t opacity) {
  ZVColour colour = server.getColour();
  colour *= opacity;
  return fillSolid(colour.value);
}

bool ZVGPathProcessor::fillLinear(ZVGPaintServerLinear &server, uint8_t opacity) {
  return ZVGPaintSpanFiller::fillLinear(*m_rasteriser, server, opacity);
}

bool ZVGPathProcessor::fillPaintServer(ZVGPaintServerRadial &server, uint8_t opacity) {
  return ZVGPaintSpanFiller::fillRadial(*m_rasteriser, server, opacity);
}

// Counts the sorted cells, sizes the holder once and writes it.  The holder
// is left without arrays when nothing was rasterised or storage is short.
bool ZVGPathProcessor::fillToScanlineHolder(ZVGScanlineHolder &holder) {
  holder.clear();
  if (!m_rasteriser->finish())
    return false;
  ZVGSpanCounter counter;
  m_rasteriser->sweepRecord(counter);
  counter.end();
  int minX, firstRow, endRow;
  unsigned int spans;
  counter.getExtent(minX, firstRow, endRow, spans);
  if (!holder.allocate(minX, firstRow, endRow, spans))
    return false;
  m_rasteriser->sweepRecord(holder);
  holder.end();
  return true;
}

// ---------------------------------------------------------------------------
// The point sink

bool ZVGPathProcessor::addPoint(uint32_t op, const ZVPoint &p) {
  const ZVPoint d = m_transform->transformPoint(p);
  switch (m_mode) {
  case kDraw:
  case kHitTest:
  case kHolder:
    return m_rasteriser->addPathOp(op, d.x.raw, d.y.raw);
  case kBBox:
    if (op == ZVGPath::OpMove || op == ZVGPath::OpLine || op == ZVGPath::OpClose) {
      if (d.x.raw < m_box[0]) m_box[0] = d.x.raw;
      if (d.y.raw < m_box[1]) m_box[1] = d.y.raw;
      if (d.x.raw > m_box[2]) m_box[2] = d.x.raw;
      if (d.y.raw > m_box[3]) m_box[3] = d.y.raw;
    }
    return true;
  case kOutline:
    return addOpToPath(op, d);
  default:
    return false;
  }
}

bool ZVGPathProcessor::addOpToPath(uint32_t op, const ZVPoint &p) {
  switch (op) {
  case ZVGPath::OpMove: return m_outPath->moveTo(p, false);
  case ZVGPath::OpLine: return m_outPath->lineTo(p, false);
  case ZVGPath::OpClose: return m_outPath->closePath();
  default: return false;
  }
}

// ---------------------------------------------------------------------------
// The line handler and dashing

bool ZVGPathProcessor::walkLine(uint32_t kind, const ZVPoint &to) {
  if (m_strokeFlag == kFill)
    return addPoint(kind, to);
  if (m_dash != nullptr && m_mode != kBBox) {
    if (kind == ZVGPath::OpMove) {
      restartDash();
      return strokeSegment(ZVGPath::OpMove, to);
    }
    return dashLine(kind, to);
  }
  const ZVPoint from = m_current;
  if (!strokeSegment(kind, to))
    return false;
  // The box ignores dashes, but a dash may end anywhere on the line, at a
  // sharp corner too, where its round or square cap reaches past the joins:
  // caps at both ends of every line cover all of them.
  if (m_dash == nullptr || kind == ZVGPath::OpMove || m_capOp == &ZVGPathProcessor::capButt)
    return true;
  const bool ok = (this->*m_capOp)(to, -m_prev.offset) && (this->*m_capOp)(from, m_prev.offset);
  m_current = from;  // a round cap leaves the current point at its centre
  return ok;
}

bool ZVGPathProcessor::dashLine(uint32_t kind, const ZVPoint &to) {
  const ZVPoint start = m_current;
  const Segment line{start, to, ZVPoint::fromRaw(0, 0)};
  const int32_t dx = zvWrapSub(to.x.raw, start.x.raw);
  const int32_t dy = zvWrapSub(to.y.raw, start.y.raw);
  int64_t toGo = ZVPoint::fromRaw(dx, dy).calculateLength().raw;
  int64_t travelled = 0;
  bool reachedEnd = false;
  if (m_dashRemaining == 0)
    m_dashRemaining = m_dash[m_dashIndex];

  while (m_dashRemaining <= toGo) {
    if (--m_dashBudget == 0)
      return false;
    if (toGo > 0) {
      travelled += m_dashRemaining;
      const bool atEnd = m_dashRemaining == toGo;
      const ZVPoint end =
          atEnd ? to : start + scaleVector(dx, dy, static_cast<int32_t>(travelled));
      if (!strokeSegment(pieceKind(kind, atEnd), end, &line))
        return false;
      m_current = end;
      reachedEnd = atEnd;
    }
    toGo -= m_dashRemaining;
    m_dashIndex = m_dashIndex + 1 < m_dashCount ? m_dashIndex + 1 : 0;
    m_dashRemaining = m_dash[m_dashIndex];
    m_flags ^= kDashOn;
  }
  // A boundary exactly at the end has delivered the end already: a second,
  // zero-length piece there would draw a stray cap or join.
  if (!(reachedEnd && toGo == 0) &&
      !strokeSegment(pieceKind(kind, true), to, &line))
    return false;
  m_current = to;
  m_dashRemaining -= toGo;
  return true;
}

uint32_t ZVGPathProcessor::pieceKind(uint32_t kind, bool atEnd) const {
  if (!(m_flags & kDashOn))
    return kGap;
  if (!atEnd || kind != ZVGPath::OpClose)
    return ZVGPath::OpLine;
  // A close ends in the subpath's first dash only when the subpath began
  // with one; otherwise its last dash is an open piece with caps of its own.
  return (m_flags & kHasFirstSegment) ? ZVGPath::OpClose : ZVGPath::OpLine;
}

// ---------------------------------------------------------------------------
// Flattening

bool ZVGPathProcessor::flattenQuadratic(const ZVPoint &q, const ZVPoint &p2) {
  // Raised to the cubic with controls (P0 + 2Q) / 3 and (P2 + 2Q) / 3.
  const ZVPoint &p0 = m_current;
  auto third = [](int64_t v) { return zvWrap32(v / 3); };
  const ZVPoint c1 = ZVPoint::fromRaw(third(int64_t(p0.x.raw) + 2 * int64_t(q.x.raw)),
                        third(int64_t(p0.y.raw) + 2 * int64_t(q.y.raw)));
  const ZVPoint c2 = ZVPoint::fromRaw(third(int64_t(p2.x.raw) + 2 * int64_t(q.x.raw)),
                        third(int64_t(p2.y.raw) + 2 * int64_t(q.y.raw)));
  return flattenCubic(c1, c2, p2);
}

bool ZVGPathProcessor::isFlat(const ZVPoint &p0, const ZVPoint &p1,
                              const ZVPoint &p2, const ZVPoint &p3) const {
  auto spread = [](int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t lo1 = a < b ? a : b, hi1 = a < b ? b : a;
    const int32_t lo2 = c < d ? c : d, hi2 = c < d ? d : c;
    return int64_t(hi1 > hi2 ? hi1 : hi2) - (lo1 < lo2 ? lo1 : lo2);
  };
  if (spread(p0.x.raw, p1.x.raw, p2.x.raw, p3.x.raw) > kMaxFlatExtent ||
      spread(p0.y.raw, p1.y.raw, p2.y.raw, p3.y.raw) > kMaxFlatExtent)
    return false;
  auto dev = [](int32_t a, int32_t b, int32_t c) {
    const int64_t v = 3 * int64_t(a) - 2 * int64_t(b) - c;
    return v < 0 ? -v : v;
  };
  return dev(p1.x.raw, p0.x.raw, p3.x.raw) + dev(p1.y.raw, p0.y.raw, p3.y.raw) <= m_tolerance &&
         dev(p2.x.raw, p3.x.raw, p0.x.raw) + dev(p2.y.raw, p3.y.raw, p0.y.raw) <= m_tolerance;
}

void ZVGPathProcessor::splitBezier4(const ZVPoint &p0, const ZVPoint &p1,
                                    const ZVPoint &p2, const ZVPoint &p3,
                                    ZVPoint half[5]) {
  const ZVPoint h = ZVPoint::midpoint(p1, p2);
  half[0] = ZVPoint::midpoint(p0, p1);
  half[4] = ZVPoint::midpoint(p2, p3);
  half[1] = ZVPoint::midpoint(half[0], h);
  half[3] = ZVPoint::midpoint(h, half[4]);
  half[2] = ZVPoint::midpoint(half[1], half[3]);
}

bool ZVGPathProcessor::flattenCubic(const ZVPoint &p1, const ZVPoint &p2,
                                    const ZVPoint &p3) {
  const ZVPoint p0 = m_current;
  if (m_depth == 0)
    m_flags |= kCurveFirstPiece;
  ++m_depth;
  bool ok;
  if (m_depth < kMaxDepth && !isFlat(p0, p1, p2, p3)) {
    ZVPoint half[5];
    splitBezier4(p0, p1, p2, p3, half);
    ok = flattenCubic(half[0], half[1], half[2]);
    if (ok) {
      m_current = half[2];
      ok = flattenCubic(half[3], half[4], p3);
    }
  } else {
    ok = m_strokeFlag == kStroke ? walkLine(ZVGPath::OpLine, p3)
                                 : addPoint(ZVGPath::OpLine, p3);
    m_flags &= ~kCurveFirstPiece;
  }
  --m_depth;
  return ok;
}

// ---------------------------------------------------------------------------
// Timing curves

ZVUnit32<16> ZVGPathProcessor::getBezierYFromX(ZVUnit32<16> x,
                                               const ZVPoint &c1,
                                               const ZVPoint &c2) {
  // The cubic (0, 0), c1, c2, (1, 1) in 16.16.
  auto widen = [](const ZVPoint &c) {
    return ZVPoint::fromRaw(zvWrap32(int64_t(c.x.raw) * 256), zvWrap32(int64_t(c.y.raw) * 256));
  };
  const ZVPoint curve[4] = {ZVPoint::fromRaw(0, 0), widen(c1), widen(c2),
                            ZVPoint::fromRaw(0x10000, 0x10000)};
  int32_t lo = 0, hi = 0x10000, y = 0;
  for (int i = 0; i < 8; ++i) {
    const int32_t t = (lo + hi) >> 1;
    const ZVPoint p = ZVGPath::cubicPoint(curve, ZVUnit32<16>(t));
    y = p.y.raw;
    if (p.x.raw == x.raw)
      break;
    if (p.x.raw < x.raw)
      lo = t;
    else
      hi = t;
  }
  return ZVUnit32<16>(y);
}

}  // namespace zorva

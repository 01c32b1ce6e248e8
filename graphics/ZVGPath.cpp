// Fixed-point path: building, copying, measuring and printing.  See ZVGPath.h.
#include "graphics/ZVGPath.h"

#include <clocale>
#include <cstring>
#include <locale.h>

#include "core/ZVFormatter.h"
#include "core/ZVUnit4816.h"

namespace zorva {

namespace {

constexpr int32_t kFixedOne16 = 0x10000;  // 1.0 in 16.16
constexpr int kChords = 16;                // chords per curve when measuring

// (v x t) >> 16 with t in 16.16: the product of every curve evaluation.
inline int32_t mul16(int32_t v, int32_t t) { return zvFixedMul(v, t, 16); }

// a + (b - a) x t per coordinate.
inline ZVPoint lerp(const ZVPoint &a, const ZVPoint &b, int32_t t) {
  return ZVPoint::fromRaw(zvWrapAdd(a.x.raw, mul16(zvWrapSub(b.x.raw, a.x.raw), t)),
                   zvWrapAdd(a.y.raw, mul16(zvWrapSub(b.y.raw, a.y.raw), t)));
}

// Bernstein weights at t, each kept to 32 bits after its shift.
inline int32_t blend3(int32_t p0, int32_t p1, int32_t p2, int32_t s2, int32_t m,
                      int32_t t2) {
  return zvWrapAdd(zvWrapAdd(mul16(s2, p0), mul16(m, p1)), mul16(t2, p2));
}

ZVPoint quadraticAt(const ZVPoint *p, int32_t t) {
  int32_t s = kFixedOne16 - t;
  int32_t s2 = mul16(s, s);
  int32_t m = mul16(s, 2 * t);
  int32_t t2 = mul16(t, t);
  return ZVPoint::fromRaw(blend3(p[0].x.raw, p[1].x.raw, p[2].x.raw, s2, m, t2),
                   blend3(p[0].y.raw, p[1].y.raw, p[2].y.raw, s2, m, t2));
}

ZVPoint cubicAt(const ZVPoint *p, int32_t t) {
  int32_t s = kFixedOne16 - t;
  int32_t s2 = mul16(s, s);
  int32_t t2 = mul16(t, t);
  int32_t c0 = mul16(s, s2);
  int32_t c1 = zvWrap32(int64_t(3) * mul16(s2, t));
  int32_t c2 = zvWrap32(int64_t(3) * mul16(s, t2));
  int32_t c3 = mul16(t2, t);
  auto axis = [&](int32_t v0, int32_t v1, int32_t v2, int32_t v3) {
    return zvWrapAdd(zvWrapAdd(mul16(c0, v0), mul16(c1, v1)),
                     zvWrapAdd(mul16(c2, v2), mul16(c3, v3)));
  };
  return ZVPoint::fromRaw(axis(p[0].x.raw, p[1].x.raw, p[2].x.raw, p[3].x.raw),
                   axis(p[0].y.raw, p[1].y.raw, p[2].y.raw, p[3].y.raw));
}

// A curve of `order` (2 or 3) starting at p[0], evaluated at t.
inline ZVPoint curveAt(int order, const ZVPoint *p, int32_t t) {
  return order == 2 ? quadraticAt(p, t) : cubicAt(p, t);
}

inline int32_t distance(const ZVPoint &a, const ZVPoint &b) {
  return (b - a).calculateLength().raw;
}

// Length of a curve as 16 chords, walked from the end point back to t = 0.
int32_t curveLength(int order, const ZVPoint *p) {
  ZVPoint previous = p[order];
  int32_t total = 0;
  for (int32_t t = kFixedOne16 - ZVUnit1616_SIXTEENTH.raw; t >= 0;
       t -= ZVUnit1616_SIXTEENTH.raw) {
    ZVPoint here = curveAt(order, p, t);
    total = zvWrapAdd(total, distance(previous, here));
    previous = here;
  }
  return total;
}

// The curve's derivative direction at t by de Casteljau (not normalised).
ZVPoint curveTangent(int order, const ZVPoint *p, int32_t t) {
  if (order == 2)
    return lerp(p[1], p[2], t) - lerp(p[0], p[1], t);
  ZVPoint a1 = lerp(p[0], p[1], t);
  ZVPoint a2 = lerp(p[1], p[2], t);
  ZVPoint a3 = lerp(p[2], p[3], t);
  return lerp(a2, a3, t) - lerp(a1, a2, t);
}

// The point at fraction t of the straight segment a-b.
ZVPoint segmentAt(const ZVPoint &a, const ZVPoint &b, int32_t t) {
  if (t <= 0)
    return a;
  if (t >= kFixedOne16)
    return b;
  return lerp(a, b, t);
}

// (part << 8) / whole << 8 in 64 bits: the 16.16 fraction of a length.
inline int32_t lengthFraction(int64_t part, int64_t whole) {
  return zvWrap32(((part * 256) / whole) * 256);
}

// The point at the fraction t of a curve's length: the curve is flattened
// into a move and 17 lines (chords at t = 0, 1/16, ..., 15/16 and the end),
// and the chord holding the target length is interpolated.
ZVPoint curvePointAtLength(int order, const ZVPoint *p, int32_t t) {
  constexpr int kOps = kChords + 2;
  ZVPoint flat[kOps];
  int32_t lengths[kOps];
  flat[0] = p[0];
  lengths[0] = 0;
  int64_t total = 0;
  for (int k = 1; k < kOps; ++k) {
    flat[k] = k == kOps - 1 ? p[order]
                            : curveAt(order, p, (k - 1) * ZVUnit1616_SIXTEENTH.raw);
    lengths[k] = distance(flat[k - 1], flat[k]);
    total += lengths[k];
  }
  int64_t target = (zvWrap32(total) * int64_t(t)) >> 16;
  int k = 0;
  while (k < kOps && target > lengths[k]) {
    target -= lengths[k];
    ++k;
  }
  if (k == kOps)
    return flat[kOps - 1];
  if (lengths[k] == 0)
    return flat[k];
  return segmentAt(flat[k - 1], flat[k], lengthFraction(target, lengths[k]));
}

// The C locale for number formatting, made once for the process.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

// Formats one coordinate (24.8) as the path text writes it: "%g" of the
// value kept to an 8-byte field.  "%g" switches to the exponent form from
// 1000000 up, whose text may be longer than the field, and cut short it would
// be no number; such coordinates are written as the nearest integer instead,
// which always fits (24.8 stops at 8388608).
unsigned int formatCoordinate(int32_t raw, char field[8]) {
  char text[32];
  unsigned int n = zv_snprintf(text, sizeof text, "%g", raw / 256.0);
  if (n > 8 && memchr(text, 'e', n) != nullptr) {
    int64_t rounded = raw >= 0 ? (int64_t(raw) + 128) >> 8 : -((128 - int64_t(raw)) >> 8);
    n = zv_snprintf(text, sizeof text, "%d", int(rounded));
  }
  if (n > 8)
    n = 8;
  memcpy(field, text, n);
  return n;
}

// Appends bytes at out + length when out is not null; answers the new length.
inline unsigned int put(char *out, unsigned int length, const char *bytes,
                        unsigned int n) {
  if (out != nullptr)
    memcpy(out + length, bytes, n);
  return length + n;
}

}  // namespace

ZVGPath::ZVGPath() : m_subpathStart(ZVPoint::fromRaw(0, 0)) {}

ZVGPath::ZVGPath(const ZVGPath &source) : ZVGPath() { *this = source; }

ZVGPath::ZVGPath(const ZVGPath &source, const ZVTransform &t) : ZVGPath() {
  *this = source;
  transform(t);
}

ZVGPath::~ZVGPath() {
  m_points.clear();
  m_ops.clear();
}

ZVGPath &ZVGPath::operator=(const ZVGPath &source) {
  if (this == &source)
    return *this;
  m_subpathStart = source.m_subpathStart;
  m_ops = source.m_ops;
  m_points = source.m_points;
  if (m_ops.getCount() != source.m_ops.getCount() ||
      m_points.getCount() != source.m_points.getCount()) {
    m_ops.clear();
    m_points.clear();
  }
  return *this;
}

ZVPoint ZVGPath::cubicPoint(const ZVPoint *p, ZVUnit32<16> t) { return cubicAt(p, t.raw); }

int ZVGPath::getPointsPerOp(int op) {
  static const int kPoints[] = {1, 1, 2, 3, 1};
  return op >= 0 && op <= OpClose ? kPoints[op] : 0;
}

bool ZVGPath::reserve(unsigned int ops, unsigned int points) {
  unsigned int needOps = m_ops.getCount() + ops;
  unsigned int needPoints = m_points.getCount() + points;
  // Point storage first: if the smaller operation array then fails, the
  // grown point array still holds every point, so nothing is lost.
  if (m_points.getCapacity() < needPoints && !m_points.setCapacity(needPoints))
    return false;
  if (m_ops.getCapacity() < needOps && !m_ops.setCapacity(needOps))
    return false;
  return true;
}

void ZVGPath::append(int op, const ZVPoint *points, int n) {
  m_ops.append(op);
  for (int i = 0; i < n; ++i)
    m_points.append(points[i]);
}

ZVPoint ZVGPath::lastPoint() const {
  unsigned int n = m_points.getCount();
  return n == 0 ? ZVPoint::fromRaw(0, 0) : m_points[n - 1];
}

ZVPoint ZVGPath::pointBefore(int i) const {
  return i <= 0 ? ZVPoint::fromRaw(0, 0) : m_points[unsigned(i - 1)];
}

ZVPoint ZVGPath::reflectedControl() const {
  ZVPoint current = lastPoint();
  unsigned int ops = m_ops.getCount();
  if (ops == 0)
    return current;
  int last = m_ops[ops - 1];
  if (last != OpQuadratic && last != OpCubic)
    return current;
  // A curve stores at least two points, so the control point is there.
  const ZVPoint &control = m_points[m_points.getCount() - 2];
  return ZVPoint::fromRaw(zvWrapSub(zvWrap32(int64_t(current.x.raw) * 2), control.x.raw),
                   zvWrapSub(zvWrap32(int64_t(current.y.raw) * 2), control.y.raw));
}

bool ZVGPath::appendOp(int op, ZVPoint *points, int n, bool relative) {
  if (relative) {
    const ZVPoint current = lastPoint();
    for (int i = 0; i < n; ++i)
      points[i] += current;
  }
  if (!reserve(1, static_cast<unsigned int>(n)))
    return false;
  append(op, points, n);
  return true;
}

bool ZVGPath::moveTo(ZVPoint p, bool relative) {
  if (!appendOp(OpMove, &p, 1, relative))
    return false;
  m_subpathStart = p;
  return true;
}

bool ZVGPath::lineTo(ZVPoint p, bool relative) { return appendOp(OpLine, &p, 1, relative); }

bool ZVGPath::hLineTo(ZVUnit32<8> x, bool relative) {
  ZVPoint current = lastPoint();
  if (relative)
    x = x + current.x;
  return lineTo(ZVPoint::fromRaw(x.raw, current.y.raw), false);
}

bool ZVGPath::vLineTo(ZVUnit32<8> y, bool relative) {
  ZVPoint current = lastPoint();
  if (relative)
    y = y + current.y;
  return lineTo(ZVPoint::fromRaw(current.x.raw, y.raw), false);
}

bool ZVGPath::bezier3To(ZVPoint control, ZVPoint end, bool relative) {
  ZVPoint points[2] = {control, end};
  return appendOp(OpQuadratic, points, 2, relative);
}

bool ZVGPath::bezier3To(ZVPoint end, bool relative) {
  if (relative)
    end += lastPoint();
  return bezier3To(reflectedControl(), end, false);
}

bool ZVGPath::bezier4To(ZVPoint control1, ZVPoint control2, ZVPoint end,
                        bool relative) {
  ZVPoint points[3] = {control1, control2, end};
  return appendOp(OpCubic, points, 3, relative);
}

bool ZVGPath::bezier4To(ZVPoint control2, ZVPoint end, bool relative) {
  if (relative) {
    ZVPoint current = lastPoint();
    control2 += current;
    end += current;
  }
  return bezier4To(reflectedControl(), control2, end, false);
}

bool ZVGPath::closePath() {
  ZVPoint start = m_subpathStart;
  return appendOp(OpClose, &start, 1, false);
}

bool ZVGPath::rectangle(const ZVRect<ZVUnit32<8>> &r, ZVUnit32<8> rxUnit,
                        ZVUnit32<8> ryUnit) {
  const int32_t L = r.left.raw, T = r.top.raw, R = r.right.raw, B = r.bottom.raw;
  if (R <= L || B <= T)
    return true;
  int32_t rx = rxUnit.raw, ry = ryUnit.raw;
  if (rx <= 0 || ry <= 0) {
    if (!reserve(5, 5))
      return false;
    moveTo(ZVPoint::fromRaw(L, T));
    lineTo(ZVPoint::fromRaw(R, T));
    lineTo(ZVPoint::fromRaw(R, B));
    lineTo(ZVPoint::fromRaw(L, B));
    closePath();
    return true;
  }
  int32_t hw = zvWrap32((int64_t(R) - L) / 2);
  int32_t hh = zvWrap32((int64_t(B) - T) / 2);
  bool horizontalSides = true, verticalSides = true;
  if (rx >= hw) {
    rx = hw;
    horizontalSides = false;
  }
  if (ry > hh) {
    ry = hh;
    verticalSides = false;
  }
  // Room for the move, four corners, the sides kept and the close.
  unsigned int sides = (horizontalSides ? 2 : 0) + (verticalSides ? 2 : 0);
  if (!reserve(6 + sides, 14 + sides))
    return false;
  int32_t kx = zvFixedMul(rx, ZVUnit2408_BEZIER_K.raw, 8);
  int32_t ky = zvFixedMul(ry, ZVUnit2408_BEZIER_K.raw, 8);
  auto P = [](int64_t x, int64_t y) { return ZVPoint::fromRaw(zvWrap32(x), zvWrap32(y)); };
  moveTo(P(int64_t(L) + rx, T));
  if (horizontalSides)
    lineTo(P(int64_t(R) - rx, T));
  bezier4To(P(int64_t(R) - rx + kx, T), P(R, int64_t(T) + ry - ky), P(R, int64_t(T) + ry));
  if (verticalSides)
    lineTo(P(R, int64_t(B) - ry));
  bezier4To(P(R, int64_t(B) - ry + ky), P(int64_t(R) - rx + kx, B), P(int64_t(R) - rx, B));
  if (horizontalSides)
    lineTo(P(int64_t(L) + rx, B));
  bezier4To(P(int64_t(L) + rx - kx, B), P(L, int64_t(B) - ry + ky), P(L, int64_t(B) - ry));
  if (verticalSides)
    lineTo(P(L, int64_t(T) + ry));
  bezier4To(P(L, int64_t(T) + ry - ky), P(int64_t(L) + rx - kx, T), P(int64_t(L) + rx, T));
  closePath();
  return true;
}

bool ZVGPath::ellipse(const ZVPoint &centre, ZVUnit32<8> rxUnit, ZVUnit32<8> ryUnit) {
  int32_t rx = rxUnit.raw, ry = ryUnit.raw;
  if (rx < 0 || ry < 0)
    return true;
  if (!reserve(6, 14))
    return false;
  const int64_t cx = centre.x.raw, cy = centre.y.raw;
  int32_t kx = zvFixedMul(rx, ZVUnit2408_BEZIER_K.raw, 8);
  int32_t ky = zvFixedMul(ry, ZVUnit2408_BEZIER_K.raw, 8);
  auto P = [](int64_t x, int64_t y) { return ZVPoint::fromRaw(zvWrap32(x), zvWrap32(y)); };
  moveTo(P(cx + rx, cy));
  bezier4To(P(cx + rx, cy + ky), P(cx + kx, cy + ry), P(cx, cy + ry));
  bezier4To(P(cx - kx, cy + ry), P(cx - rx, cy + ky), P(cx - rx, cy));
  bezier4To(P(cx - rx, cy - ky), P(cx - kx, cy - ry), P(cx, cy - ry));
  bezier4To(P(cx + kx, cy - ry), P(cx + rx, cy - ky), P(cx + rx, cy));
  closePath();
  return true;
}

bool ZVGPath::path(const ZVGPath &other) {
  // Appending a path to itself reads counts taken before the first append.
  const unsigned int ops = other.m_ops.getCount();
  const unsigned int points = other.m_points.getCount();
  const ZVPoint start = other.m_subpathStart;
  if (!reserve(ops, points))
    return false;
  for (unsigned int i = 0; i < ops; ++i)
    m_ops.append(other.m_ops[i]);
  for (unsigned int i = 0; i < points; ++i)
    m_points.append(other.m_points[i]);
  m_subpathStart = start;
  return true;
}

void ZVGPath::transform(const ZVTransform &t) {
  for (unsigned int i = 0; i < m_points.getCount(); ++i)
    m_points[i].transform(t);
  m_subpathStart.transform(t);
}

void ZVGPath::translate(const ZVPoint &offset) {
  for (unsigned int i = 0; i < m_points.getCount(); ++i)
    m_points[i] += offset;
  m_subpathStart += offset;
}

void ZVGPath::empty() {
  m_points.clear();
  m_ops.clear();
}

int ZVGPath::getNumNonMoveOps() const {
  int n = 0;
  for (unsigned int i = 0; i < m_ops.getCount(); ++i)
    n += m_ops[i] != OpMove;
  return n;
}

int ZVGPath::getPointsIndex(int op) const {
  int index = 0;
  for (int i = 0; i < op && unsigned(i) < m_ops.getCount(); ++i)
    index += getPointsPerOp(m_ops[unsigned(i)]);
  return index;
}

ZVRect<ZVUnit32<8>> ZVGPath::calculateBBox() const {
  ZVRect<ZVUnit32<8>> box(ZVUnit2408_MAX_POSITIVE, ZVUnit2408_MAX_POSITIVE,
                          ZVUnit2408_MIN_NEGATIVE, ZVUnit2408_MIN_NEGATIVE);
  for (unsigned int i = 0; i < m_points.getCount(); ++i)
    box.extend(m_points[i].x, m_points[i].y);
  return box;
}

bool ZVGPath::isCompatible(const ZVGPath &other) const {
  unsigned int n = m_ops.getCount();
  if (n != other.m_ops.getCount())
    return false;
  for (unsigned int i = 0; i < n; ++i)
    if (m_ops[i] != other.m_ops[i])
      return false;
  return true;
}

template <class Visit>
bool ZVGPath::walkOps(Visit visit) const {
  unsigned int point = 0;
  for (unsigned int i = 0; i < m_ops.getCount(); ++i) {
    const int op = m_ops[i];
    const int n = getPointsPerOp(op);
    if (n == 0)
      continue;
    if (!visit(i, op, point, n))
      return false;
    point += unsigned(n);
  }
  return true;
}

unsigned int ZVGPath::writeText(char *out) const {
  static const char kLetters[] = {'M', 'L', 'Q', 'C', 'Z'};
  unsigned int length = 0;
  const unsigned int ops = m_ops.getCount();
  walkOps([&](unsigned int i, int op, unsigned int point, int n) {
    length = put(out, length, &kLetters[op], 1);
    if (op == OpClose)
      return true;
    for (int k = 0; k < n; ++k) {
      const ZVPoint &p = m_points[point + unsigned(k)];
      char field[8];
      if (k > 0)
        length = put(out, length, " ", 1);
      length = put(out, length, field, formatCoordinate(p.x.raw, field));
      length = put(out, length, ",", 1);
      length = put(out, length, field, formatCoordinate(p.y.raw, field));
    }
    if (i + 1 < ops)
      length = put(out, length, " ", 1);
    return true;
  });
  return length;
}

ZVString ZVGPath::toString() const {
  if (m_ops.getCount() == 0)
    return ZVString();
  locale_t previous = uselocale(cLocale());
  ZVString result;
  unsigned int length = writeText(nullptr);
  if (length > 0) {
    ZVWritableString text = ZVWritableString::createBuffer(length);
    if (text.getLength() == length) {
      writeText(text.getBuffer());
      result = text;
    }
  }
  uselocale(previous);
  return result;
}

int32_t ZVGPath::opLength(int op, unsigned int point, const ZVPoint &previous) const {
  const ZVPoint &end = m_points[point + unsigned(getPointsPerOp(op)) - 1];
  if (op == OpLine || op == OpClose)
    return distance(previous, end);
  if (op != OpQuadratic && op != OpCubic)
    return 0;  // a move
  ZVPoint curve[4] = {previous, m_points[point], m_points[point + 1],
                      op == OpCubic ? m_points[point + 2] : end};
  return curveLength(op, curve);
}

ZVUnit32<8> ZVGPath::calculateLength(ZVArray<ZVUnit32<8>, 1> &lengths) const {
  const unsigned int ops = m_ops.getCount();
  if (lengths.getCount() < ops)
    lengths.grow(ops - lengths.getCount());  // on failure: write what fits
  const unsigned int room = lengths.getCount();
  ZVPoint previous = ZVPoint::fromRaw(0, 0);
  int32_t total = 0;
  walkOps([&](unsigned int i, int op, unsigned int point, int n) {
    const int32_t length = opLength(op, point, previous);
    if (i < room)
      lengths[i] = ZVUnit32<8>(length);
    total = zvWrapAdd(total, length);
    previous = m_points[point + unsigned(n) - 1];
    return true;
  });
  return ZVUnit32<8>(total);
}

ZVPoint ZVGPath::calculatePosition(int op, int pointIndex, ZVUnit32<16> tUnit,
                                   ZVPoint &tangent) const {
  const int32_t t = tUnit.raw;
  const int code = m_ops[unsigned(op)];
  const ZVPoint start = pointBefore(pointIndex);
  switch (code) {
  case OpLine:
  case OpClose: {
    const ZVPoint &end = m_points[unsigned(pointIndex)];
    tangent = end - start;
    return segmentAt(start, end, t);
  }
  case OpQuadratic:
  case OpCubic: {
    ZVPoint curve[4];
    curve[0] = start;
    for (int k = 0; k < code; ++k)
      curve[k + 1] = m_points[unsigned(pointIndex + k)];
    tangent = curveTangent(code, curve, t);
    return curvePointAtLength(code, curve, t);
  }
  default:  // a move
    tangent = ZVPoint::fromRaw(0, 0);
    return m_points[unsigned(pointIndex)];
  }
}

ZVPoint ZVGPath::calculatePosition(ZVUnit32<8> distanceUnit, ZVPoint &tangent) const {
  // The walk starts before the first operation at (0, 0): a leading move has
  // no length and sets the end point, so this is the walk from point 0 for a
  // path that begins with a move, and measures a leading line from (0, 0)
  // as calculateLength does.
  const int64_t target = distanceUnit.raw;
  ZVPoint end = ZVPoint::fromRaw(0, 0);
  int64_t accumulated = 0;
  ZVPoint found;
  const bool beyond = walkOps([&](unsigned int i, int op, unsigned int point, int n) {
    const int64_t length = opLength(op, point, end);
    if (length > 0 && target < accumulated + length) {
      int64_t part = target > accumulated ? target - accumulated : 0;
      found = calculatePosition(int(i), int(point), ZVUnit32<16>(lengthFraction(part, length)),
                                tangent);
      return false;
    }
    accumulated += length;
    end = m_points[point + unsigned(n) - 1];
    return true;
  });
  if (!beyond)
    return found;
  tangent = ZVPoint::fromRaw(0, 0);
  return end;
}

}  // namespace zorva

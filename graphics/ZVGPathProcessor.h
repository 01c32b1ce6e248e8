// The path processor: the one road from a ZVGPath to pixels, a bounding box,
// a hit-test answer, a stroke outline or a scanline holder.
//
// A pass walks the path's operations, flattens curves into lines, cuts
// stroked lines into dashes, has the stroker turn every stroked piece into
// closed clockwise polygons, maps every emitted point through the transform
// into device coordinates and hands it to the sink of the pass's mode:
//
//   mode 0 draw        drawFill / drawStroke    rasteriser, then the painters
//   mode 1 bbox        calculateBBox            a 24.8 rectangle
//   mode 2 hit test    isPointInside            rasteriser, one pixel row
//   mode 3 outline     processPath              a caller's ZVGPath
//   mode 4 holder      fillScanlineHolder       rasteriser, then a holder
//
// Units: path and device coordinates are 24.8 (ZVUnit32<8>: 256 per pixel);
// the flatness tolerance is 2 device pixels, held in path units (512 under
// a transform that does not scale); the mitre limit word is a squared 24.8
// length kept in 64 bits.  All arithmetic is integer.
//
// Protocol:
//   1. construct from the path and transform (both borrowed, they must
//      outlive the processor);
//   2. configure: colour, paint server, fill rule, stroke width, mitre word,
//      join, cap, dash;
//   3. run any number of passes; each starts afresh from the configuration
//      (walker state, dash position, the rasteriser's pass state) and keeps
//      the rasteriser's cell blocks for the next.
// The rasteriser is the processor's own unless useRasteriser lends it a
// longer-lived one (the drawing context's), whose storage then serves every
// processor it is lent to, with no allocation once it has grown to the
// drawings' size.  A lent rasteriser must outlive the processor and serve
// one processor at a time.
// The dash pattern is copied; everything else configured is borrowed.
//
// The stroker's members (strokeSegment, the joins and caps) are defined in
// ZVGStroker.cpp.
#ifndef ZV_GRAPHICS_ZVGPATHPROCESSOR_H
#define ZV_GRAPHICS_ZVGPATHPROCESSOR_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVPoint.h"
#include "core/ZVRect.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGStrokeTypes.h"

#include <cstdint>

namespace zorva {

class ZVGContext;
class ZVGPaintServer;
class ZVGPaintServerColour;
class ZVGPaintServerLinear;
class ZVGPaintServerRadial;
class ZVGScanlineHolder;
class ZVPixMap;

class ZVGPathProcessor {
public:
  ZV_MEMORY_OPERATORS

  // Glyph outlines and clip paths: width 1.0, mitre limit 4.0, mitre joins,
  // butt caps, no dash, opaque black, non-zero.
  ZVGPathProcessor(const ZVGPath &path, const ZVTransform &transform);
  // Strokes with the given float width and mitre limit (the drawing
  // context's state); join and cap as given.
  ZVGPathProcessor(const ZVGPath &path, const ZVTransform &transform,
                   float lineWidth, float mitreLimit, ZVGLineJoin join,
                   ZVGLineCap cap);
  // Strokes in the drawing context's current state: its float stroke
  // width, mitre limit, join and cap.  Without a context, as the glyph
  // constructor.
  ZVGPathProcessor(const ZVGPath &path, const ZVGContext *context,
                   const ZVTransform &transform);
  ~ZVGPathProcessor();
  ZVGPathProcessor(const ZVGPathProcessor &) = delete;
  ZVGPathProcessor &operator=(const ZVGPathProcessor &) = delete;

  // Configuration.
  void setColour(uint32_t colour) { m_colour = colour; }
  void setPaintServer(ZVGPaintServer *server) { m_paintServer = server; }
  void setFillRule(ZVGFillRule rule) { m_fillRule = rule; }
  void setStrokeWidth(ZVUnit32<8> width);
  // The squared 24.8 distance a mitre tip may lie from its vertex.
  void setMitreLimitWord(int64_t word) { m_mitreLimit = word; }
  // The flatness bound [24.8 path units, at least 1]; glyph outlines that are
  // already in device size set their own.
  void setTolerance(int32_t tolerance) { m_tolerance = tolerance > 0 ? tolerance : 1; }
  void setLineJoin(ZVGLineJoin join);
  void setLineCap(ZVGLineCap cap);
  // Dash lengths and phase.  An empty array, a negative entry or a sum of 0
  // strokes solid.  The lengths are copied; false when the copy cannot be
  // made, after which every stroke pass fails rather than drawing solid.
  bool setDash(const ZVArray<ZVUnit32<8>, 1> &lengths, ZVUnit32<8> offset);
  // Passes from now on run through rasteriser (borrowed); null goes back to
  // the processor's own.
  void useRasteriser(ZVGRasteriser *rasteriser) {
    m_rasteriser = rasteriser != nullptr ? rasteriser : &m_ownRasteriser;
  }

  static int64_t mitreLimitWord(ZVUnit32<8> width, float mitreLimit);

  // Passes.
  bool drawFill(ZVPixMap *pixmap);
  bool drawStroke(ZVPixMap *pixmap);
  ZVRect<int> calculateBBox(bool stroke);
  bool isPointInside(int x, int y, bool stroke);
  // Appends the stroke polygons (or, with stroke false, the flattened fill
  // outline) in device coordinates to out, which is not emptied first.
  bool processPath(ZVGPath &out, bool stroke = true);
  // Replaces the holder's coverage with the fill or the stroke; false (the
  // holder covering nothing) when its storage cannot be had.
  bool fillScanlineHolder(ZVGScanlineHolder *holder, bool stroke);

  // The y of the timing curve from (0, 0) to (1, 1) at x (16.16), with
  // control points c1, c2 in 24.8.
  static ZVUnit32<16> getBezierYFromX(ZVUnit32<16> x, const ZVPoint &c1,
                                      const ZVPoint &c2);

  // Fills of the rasteriser's sorted cells: a premultiplied colour, a colour
  // server scaled by the opacity, or a scanline holder sized once.
  bool fillSolid(uint32_t colour);
  bool fillColourServer(const ZVGPaintServerColour &server, uint8_t opacity);
  // Gradient fills: a linear server through the sweep of its spread (another
  // spread paints nothing), a radial server asked at every pixel.
  bool fillLinear(ZVGPaintServerLinear &server, uint8_t opacity);
  bool fillPaintServer(ZVGPaintServerRadial &server, uint8_t opacity);
  bool fillToScanlineHolder(ZVGScanlineHolder &holder);

  int32_t tolerance() const { return m_tolerance; }

private:
  enum Mode : uint32_t {
    kDraw = 0,
    kBBox = 1,
    kHitTest = 2,
    kOutline = 3,
    kHolder = 4
  };
  // A stroked piece's kind is the path operation it came from (OpMove,
  // OpLine or OpClose) or, for dashes, the gap before the next dash.
  enum : uint32_t { kGap = ZVGPath::OpClose + 1 };
  enum StrokeFlag : uint32_t { kFill = 0, kStroke = 1, kCircle = 2 };
  enum Flags : uint8_t {
    kCurveFirstPiece = 1,  // the next line emitted starts a curve
    kDashOn = 2,           // drawing rather than in a gap
    kHasFirstSegment = 8   // the subpath has a first stroked segment
  };

  // One stroked straight piece: start, end, offset vector.
  struct Segment {
    ZVPoint start;
    ZVPoint end;
    ZVPoint offset;
  };

  typedef bool (ZVGPathProcessor::*JoinOp)(const ZVPoint &p, const ZVPoint &v,
                                           const ZVPoint &n, const ZVPoint &a,
                                           const ZVPoint &b);
  typedef bool (ZVGPathProcessor::*CapOp)(const ZVPoint &q, const ZVPoint &c);

  void init(const ZVTransform &transform);
  bool processOps(ZVPixMap *pixmap);
  uint32_t passEvenOdd() const;
  bool addPoint(uint32_t op, const ZVPoint &p);
  bool addOpToPath(uint32_t op, const ZVPoint &p);
  bool walkLine(uint32_t kind, const ZVPoint &to);
  bool dashLine(uint32_t kind, const ZVPoint &to);
  uint32_t pieceKind(uint32_t kind, bool atEnd) const;
  void restartDash();
  bool flattenQuadratic(const ZVPoint &q, const ZVPoint &p2);
  bool flattenCubic(const ZVPoint &p1, const ZVPoint &p2, const ZVPoint &p3);
  // The halves of the cubic p0..p3 at t = 1/2: left (p0, l1, l2, m), right
  // (m, r1, r2, p3), as half[0..4] = l1, l2, m, r1, r2.
  static void splitBezier4(const ZVPoint &p0, const ZVPoint &p1,
                           const ZVPoint &p2, const ZVPoint &p3, ZVPoint half[5]);
  bool isFlat(const ZVPoint &p0, const ZVPoint &p1, const ZVPoint &p2,
              const ZVPoint &p3) const;
  bool paint();

  // Stroker (ZVGStroker.cpp).
  static ZVPoint scaleVector(int32_t x, int32_t y, int32_t length);
  ZVPoint offsetVector(const ZVPoint &s, const ZVPoint &t) const;
  // line: the whole line a dash piece is cut from (null for a whole line).
  bool strokeSegment(uint32_t kind, const ZVPoint &to, const Segment *line = nullptr);
  bool endCaps();
  bool polygon(const ZVPoint *points, int count, bool close);
  bool addCircle(const ZVPoint &centre);
  enum CircleReach { kCircleMisses, kCircleReaches, kCircleUnbounded };
  CircleReach circleReach(const ZVPoint &centre) const;
  static bool intersectLines(const ZVPoint &a1, const ZVPoint &b1,
                             const ZVPoint &a2, const ZVPoint &b2, ZVPoint &out);
  bool joinMitre(const ZVPoint &p, const ZVPoint &v, const ZVPoint &n,
                 const ZVPoint &a, const ZVPoint &b);
  bool joinRound(const ZVPoint &p, const ZVPoint &v, const ZVPoint &n,
                 const ZVPoint &a, const ZVPoint &b);
  bool joinBevel(const ZVPoint &p, const ZVPoint &v, const ZVPoint &n,
                 const ZVPoint &a, const ZVPoint &b);
  bool capButt(const ZVPoint &q, const ZVPoint &c);
  bool capRound(const ZVPoint &q, const ZVPoint &c);
  bool capSquare(const ZVPoint &q, const ZVPoint &c);

  const ZVGPath *m_path;
  int32_t m_tolerance = 512;  // flatness bound [24.8 path units]
  const ZVTransform *m_transform;
  uint32_t m_colour = 0xFF000000u;  // 0xAARRGGBB
  ZVGPaintServer *m_paintServer = nullptr;
  int32_t m_strokeWidth = 256;      // [24.8]
  int64_t m_mitreLimit = 1024;      // squared tip distance [24.8]
  ZVGFillRule m_fillRule = ZVGFillNonZero;
  ZVGLineJoin m_lineJoin = ZVGJoinMitre;
  JoinOp m_joinOp;
  ZVGLineCap m_lineCap = ZVGCapButt;
  CapOp m_capOp;

  int32_t *m_dash = nullptr;  // own copy of the pattern [24.8 each]
  uint32_t m_dashCount = 0;
  bool m_dashFailed = false;  // the pattern could not be copied
  // Where the phase puts the start of every subpath in the pattern.
  bool m_dashStartOn = true;
  uint32_t m_dashStartIndex = 0;
  int64_t m_dashStartRemaining = 0;  // [24.8]

  Segment m_firstSubpath{};   // for the closing join
  Segment m_firstPiece{};     // for the start cap
  uint32_t m_prevKind = ZVGPath::OpMove;
  Segment m_prev{};
  int32_t m_halfWidth = 128;      // [24.8]
  int32_t m_circleControl = 0;    // [24.8]

  int32_t m_box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // l t r b [24.8]
  bool m_hit = false;
  int m_hitX = 0;
  int m_hitY = 0;
  ZVGPath *m_outPath = nullptr;
  ZVGScanlineHolder *m_outHolder = nullptr;
  ZVGRasteriser m_ownRasteriser;
  ZVGRasteriser *m_rasteriser = &m_ownRasteriser;  // own or lent, never null

  ZVPoint m_current{};  // end of the last operation walked [path 24.8]
  uint32_t m_strokeFlag = kFill;
  uint32_t m_mode = kDraw;
  uint8_t m_depth = 0;
  uint8_t m_flags = 0;
  int64_t m_dashRemaining = 0;  // left in the current entry [24.8]
  uint32_t m_dashIndex = 0;
  uint32_t m_dashBudget = 0;    // dash steps left in this pass
  // Circles whose device rows cannot be bounded one pass may flatten.
  static const uint32_t kUnboundedCircleBudget = 1u << 12;
  uint32_t m_unboundedCircles = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPATHPROCESSOR_H

// Fixed-point path: the geometry the graphics engine draws.
//
// A path is a list of operation codes and, beside it, the points those
// operations store, all in 24.8 fixed point (256 subpixels per unit):
//
//   code  operation         points stored
//   0     move              the new current point
//   1     line              the end point
//   2     quadratic Bezier  control, end
//   3     cubic Bezier      control 1, control 2, end
//   4     close             the subpath start at the time of the close
//
// Invariants: the point count is the sum of the points of all operations;
// operation k starts at the last point of operation k - 1; the current point
// is the last stored point, or (0, 0) while there is none.  Nothing enforces
// that a path begins with a move: a path that begins with a line measures it
// from (0, 0).
//
// Builders reserve room for everything they append before appending, growing
// each array to exactly the size needed; when that fails they answer false
// and leave the path unchanged.  Copies are deep; a copy that cannot get its
// storage leaves an empty path rather than reporting failure.
//
// Measurement (lengths, positions, tangents) flattens curves into 16 chords
// at fixed parameters, so lengths of curves are those of the chords.  No
// overflow checks: coordinates and sums wrap in 32 bits as fixed point does
// elsewhere in the engine.  A path belongs to one thread at a time.
#ifndef ZV_GRAPHICS_ZVGPATH_H
#define ZV_GRAPHICS_ZVGPATH_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVPoint.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"

namespace zorva {

class ZVGPath {
public:
  ZV_MEMORY_OPERATORS

  enum Op { OpMove = 0, OpLine = 1, OpQuadratic = 2, OpCubic = 3, OpClose = 4 };

  ZVGPath();
  ZVGPath(const ZVGPath &source);
  // A copy whose points and subpath start are mapped through t; an empty
  // path when the storage cannot be had.
  ZVGPath(const ZVGPath &source, const ZVTransform &t);
  ~ZVGPath();

  // Copies subpath start, operations and points; when either array cannot
  // take the source's count both are emptied.
  ZVGPath &operator=(const ZVGPath &source);

  // Points stored by an operation code (0 for an unknown code).
  static int getPointsPerOp(int op);
  // The cubic p[0]..p[3] at parameter t (16.16, 0 to 1.0), every product
  // shifted right by 16 and kept to 32 bits: the evaluation that measuring
  // and positions use.
  static ZVPoint cubicPoint(const ZVPoint *p, ZVUnit32<16> t);

  // Builders.  `relative` adds the current point (as it was before the call)
  // to every given point.
  bool moveTo(ZVPoint p, bool relative = false);
  bool lineTo(ZVPoint p, bool relative = false);
  // Always append an absolute line, also when called relative.
  bool hLineTo(ZVUnit32<8> x, bool relative = false);
  bool vLineTo(ZVUnit32<8> y, bool relative = false);
  bool bezier3To(ZVPoint control, ZVPoint end, bool relative = false);
  // Smooth quadratic: the control point reflects the last control point
  // stored when the last operation is a curve, else it is the current point.
  bool bezier3To(ZVPoint end, bool relative = false);
  bool bezier4To(ZVPoint control1, ZVPoint control2, ZVPoint end,
                 bool relative = false);
  // Smooth cubic: control 1 reflected as for the smooth quadratic.
  bool bezier4To(ZVPoint control2, ZVPoint end, bool relative = false);
  // Appends a close carrying the subpath start; the start is unchanged.
  bool closePath();

  // A closed rectangle, with elliptical corners when rx and ry are both
  // positive; an empty rectangle adds nothing and answers true.
  bool rectangle(const ZVRect<ZVUnit32<8>> &r, ZVUnit32<8> rx, ZVUnit32<8> ry);
  // A closed ellipse of four cubics; a negative radius adds nothing and
  // answers true, zero radii are drawn.
  bool ellipse(const ZVPoint &centre, ZVUnit32<8> rx, ZVUnit32<8> ry);
  // Appends every operation and point of `other` and takes its subpath start.
  bool path(const ZVGPath &other);

  void transform(const ZVTransform &t);
  void translate(const ZVPoint &offset);
  // Removes all operations and points and frees their storage; the subpath
  // start stays.
  void empty();

  // Access for the path walkers.
  unsigned int getNumOps() const { return m_ops.getCount(); }
  int getOp(unsigned int i) const { return m_ops[i]; }
  unsigned int getNumPoints() const { return m_points.getCount(); }
  const ZVPoint &getPoint(unsigned int i) const { return m_points[i]; }
  const ZVPoint &getSubpathStart() const { return m_subpathStart; }
  bool isEmpty() const { return getNumOps() == 0; }
  // The current point: the last stored point, or (0, 0).
  ZVPoint lastPoint() const;

  int getNumNonMoveOps() const;
  // Index of operation op's first point.
  int getPointsIndex(int op) const;
  // Box of every stored point, control points included; right and bottom
  // are the largest coordinates themselves.  An empty path gives
  // {MAX_POSITIVE, MAX_POSITIVE, MIN_NEGATIVE, MIN_NEGATIVE}.
  ZVRect<ZVUnit32<8>> calculateBBox() const;
  // Same operation codes at every index (points not compared).
  bool isCompatible(const ZVGPath &other) const;

  // SVG path text ("M10,20 L30.5,40 ZM0,0 L1,1"), numbers in the C locale
  // whatever the process locale; the empty string when it cannot be made.
  ZVString toString() const;

  // Total length (24.8).  Operation i's length goes to lengths[i]; the array
  // is grown to one entry per operation when it is shorter, and entries it
  // cannot hold are not written.
  ZVUnit32<8> calculateLength(ZVArray<ZVUnit32<8>, 1> &lengths) const;
  // The point at fraction t (16.16, 0..1.0) of operation op's length, op's
  // first point being pointIndex; tangent receives the curve's derivative
  // direction at parameter t (not normalised), (0, 0) for a move.
  ZVPoint calculatePosition(int op, int pointIndex, ZVUnit32<16> t,
                            ZVPoint &tangent) const;
  // The point at a distance (24.8) along the whole path, and its tangent.
  // At or beyond the end: the last end point and tangent (0, 0); a negative
  // distance gives the start of the first operation with a length.
  ZVPoint calculatePosition(ZVUnit32<8> distance, ZVPoint &tangent) const;

private:
  // Grows both arrays so that `ops` operations and `points` points can be
  // appended without failing; false (nothing changed) when that fails.
  bool reserve(unsigned int ops, unsigned int points);
  // Appends with room already reserved.
  void append(int op, const ZVPoint *points, int n);
  // Appends op with its n points, each moved by the current point first when
  // relative; false (nothing changed) when room cannot be had.
  bool appendOp(int op, ZVPoint *points, int n, bool relative);
  ZVPoint reflectedControl() const;
  // Calls visit(index, op, first point, points) for each operation of a
  // known code in order while it answers true; false when a visit stopped
  // the walk.
  template <class Visit>
  bool walkOps(Visit visit) const;
  // Length (24.8) of operation op whose first point is `point`, starting at
  // previous; 0 for a move.
  int32_t opLength(int op, unsigned int point, const ZVPoint &previous) const;
  // Point i - 1, or (0, 0) before the first point.
  ZVPoint pointBefore(int i) const;
  // Text of the path into out (measured only when out is null); the length.
  unsigned int writeText(char *out) const;

  ZVArray<int, 8> m_ops;
  ZVArray<ZVPoint, 4> m_points;
  ZVPoint m_subpathStart;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPATH_H

// Float path: the path type of the public drawing interface.
//
// A thin front end over ZVGPath: every float is converted to 24.8 on the way
// in (through double, x 256, truncated toward zero, saturating) and back to
// float on the way out (x 1/256 in single precision), so geometry,
// measurement and rendering all work on the fixed-point record.  Floats whose
// magnitude reaches 8388608.0 do not fit 24.8 and saturate.
//
// The path owns one private record, a ZVGPathFPrivates, which is a ZVGPath
// and is handed to the drawing context as one (getPrivates).  The record is
// allocated by the constructors; when that fails the pointer is null, the
// path is "without storage": the drawing context draws nothing for it, its
// builders answer false, its queries answer an empty path's values, and
// assigning a path with storage to it tries to allocate one again.  Copies
// are deep.
#ifndef ZV_GRAPHICS_ZVGPATHF_H
#define ZV_GRAPHICS_ZVGPATHF_H

#include "core/ZVMemory.h"
#include "core/ZVPointF.h"
#include "core/ZVRect.h"
#include "core/ZVTransformF.h"
#include "graphics/ZVGPath.h"

namespace zorva {

// The fixed-point record behind a ZVGPathF, used as the ZVGPath it is.
class ZVGPathFPrivates : public ZVGPath {
public:
  ZV_MEMORY_OPERATORS
  ZVGPathFPrivates() = default;
  ZVGPathFPrivates(const ZVGPath &source, const ZVTransform &t) : ZVGPath(source, t) {}
};

class ZVGPathF {
public:
  ZV_MEMORY_OPERATORS

  ZVGPathF();
  ZVGPathF(const ZVGPathF &source);
  // A copy mapped through t converted to fixed point; without storage when
  // no memory is left (or when the source has none).
  ZVGPathF(const ZVGPathF &source, const ZVTransformF &t);
  ~ZVGPathF();
  ZVGPathF &operator=(const ZVGPathF &source);

  // The record, null for a path without storage.
  const ZVGPathFPrivates *getPrivates() const { return m_privates; }

  bool moveTo(ZVPointF p, bool relative = false);
  bool lineTo(ZVPointF p, bool relative = false);
  bool hLineTo(float x, bool relative = false);
  bool vLineTo(float y, bool relative = false);
  bool bezier3To(ZVPointF control, ZVPointF end, bool relative = false);
  bool bezier3To(ZVPointF end, bool relative = false);
  bool bezier4To(ZVPointF control1, ZVPointF control2, ZVPointF end,
                 bool relative = false);
  bool bezier4To(ZVPointF control2, ZVPointF end, bool relative = false);
  bool closePath();
  bool rectangle(const ZVRect<float> &r, float rx, float ry);
  bool ellipse(const ZVPointF &centre, float rx, float ry);
  bool path(const ZVGPathF &other);
  void transform(const ZVTransformF &t);
  void translate(const ZVPointF &offset);
  void empty();

  bool isEmpty() const;
  // The current point (or (0, 0)) in floats.
  ZVPointF lastPoint() const;
  // ZVGPath::calculateBBox with each side converted to float; an empty path
  // gives {8388608, 8388608, -8388608, -8388608}.
  ZVRect<float> boundingBox() const;

private:
  ZVGPathFPrivates *m_privates;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPATHF_H

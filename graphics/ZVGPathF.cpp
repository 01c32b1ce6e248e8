// Float path: conversions around the fixed-point record.  See ZVGPathF.h.
#include "graphics/ZVGPathF.h"

#include "core/ZVPoint.h"
#include "core/ZVTransform.h"

namespace zorva {

namespace {

inline ZVUnit32<8> toFixed(float v) { return ZVUnit32<8>::fromFloat(v); }

inline float toFloat(ZVUnit32<8> v) { return static_cast<float>(v.raw) * 0.00390625f; }

inline ZVPointF toPointF(const ZVPoint &p) { return ZVPointF(toFloat(p.x), toFloat(p.y)); }

}  // namespace

ZVGPathF::ZVGPathF() : mPrivates(new ZVGPathFPrivates()) {}

ZVGPathF::ZVGPathF(const ZVGPathF &source) : ZVGPathF() {
  if (mPrivates != nullptr && source.mPrivates != nullptr)
    *mPrivates = *source.mPrivates;
}

ZVGPathF::ZVGPathF(const ZVGPathF &source, const ZVTransformF &t)
    : mPrivates(source.mPrivates != nullptr
                    ? new ZVGPathFPrivates(*source.mPrivates, ZVTransform(t))
                    : nullptr) {}

ZVGPathF::~ZVGPathF() {
  delete mPrivates;
  mPrivates = nullptr;
}

ZVGPathF &ZVGPathF::operator=(const ZVGPathF &source) {
  if (this == &source)
    return *this;
  if (source.mPrivates == nullptr) {
    if (mPrivates != nullptr)
      mPrivates->empty();
    return *this;
  }
  if (mPrivates == nullptr)
    mPrivates = new ZVGPathFPrivates();
  if (mPrivates != nullptr)
    *mPrivates = *source.mPrivates;
  return *this;
}

bool ZVGPathF::moveTo(ZVPointF p, bool relative) {
  return mPrivates != nullptr && mPrivates->moveTo(ZVPoint(p), relative);
}

bool ZVGPathF::lineTo(ZVPointF p, bool relative) {
  return mPrivates != nullptr && mPrivates->lineTo(ZVPoint(p), relative);
}

bool ZVGPathF::hLineTo(float x, bool relative) {
  return mPrivates != nullptr && mPrivates->hLineTo(toFixed(x), relative);
}

bool ZVGPathF::vLineTo(float y, bool relative) {
  return mPrivates != nullptr && mPrivates->vLineTo(toFixed(y), relative);
}

bool ZVGPathF::bezier3To(ZVPointF control, ZVPointF end, bool relative) {
  return mPrivates != nullptr &&
         mPrivates->bezier3To(ZVPoint(control), ZVPoint(end), relative);
}

bool ZVGPathF::bezier3To(ZVPointF end, bool relative) {
  return mPrivates != nullptr && mPrivates->bezier3To(ZVPoint(end), relative);
}

bool ZVGPathF::bezier4To(ZVPointF control1, ZVPointF control2, ZVPointF end,
                         bool relative) {
  return mPrivates != nullptr &&
         mPrivates->bezier4To(ZVPoint(control1), ZVPoint(control2), ZVPoint(end), relative);
}

bool ZVGPathF::bezier4To(ZVPointF control2, ZVPointF end, bool relative) {
  return mPrivates != nullptr &&
         mPrivates->bezier4To(ZVPoint(control2), ZVPoint(end), relative);
}

bool ZVGPathF::closePath() { return mPrivates != nullptr && mPrivates->closePath(); }

bool ZVGPathF::rectangle(const ZVRect<float> &r, float rx, float ry) {
  if (mPrivates == nullptr)
    return false;
  ZVRect<ZVUnit32<8>> fixed(toFixed(r.left), toFixed(r.top), toFixed(r.right),
                            toFixed(r.bottom));
  return mPrivates->rectangle(fixed, toFixed(rx), toFixed(ry));
}

bool ZVGPathF::ellipse(const ZVPointF &centre, float rx, float ry) {
  return mPrivates != nullptr &&
         mPrivates->ellipse(ZVPoint(centre), toFixed(rx), toFixed(ry));
}

bool ZVGPathF::path(const ZVGPathF &other) {
  if (mPrivates == nullptr)
    return false;
  if (other.mPrivates == nullptr)
    return true;  // nothing to append
  return mPrivates->path(*other.mPrivates);
}

void ZVGPathF::transform(const ZVTransformF &t) {
  if (mPrivates != nullptr)
    mPrivates->transform(ZVTransform(t));
}

void ZVGPathF::translate(const ZVPointF &offset) {
  if (mPrivates != nullptr)
    mPrivates->translate(ZVPoint(offset));
}

void ZVGPathF::empty() {
  if (mPrivates != nullptr)
    mPrivates->empty();
}

bool ZVGPathF::isEmpty() const { return mPrivates == nullptr || mPrivates->isEmpty(); }

ZVPointF ZVGPathF::lastPoint() const {
  return mPrivates != nullptr ? toPointF(mPrivates->lastPoint()) : ZVPointF(0, 0);
}

ZVRect<float> ZVGPathF::boundingBox() const {
  ZVRect<ZVUnit32<8>> box = mPrivates != nullptr
                                ? mPrivates->calculateBBox()
                                : ZVGPath().calculateBBox();
  return ZVRect<float>(toFloat(box.left), toFloat(box.top), toFloat(box.right),
                       toFloat(box.bottom));
}

}  // namespace zorva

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

ZVGPathF::ZVGPathF() : m_privates(new ZVGPathFPrivates()) {}

ZVGPathF::ZVGPathF(const ZVGPathF &source) : ZVGPathF() {
  if (m_privates != nullptr && source.m_privates != nullptr)
    *m_privates = *source.m_privates;
}

ZVGPathF::ZVGPathF(const ZVGPathF &source, const ZVTransformF &t)
    : m_privates(source.m_privates != nullptr
                    ? new ZVGPathFPrivates(*source.m_privates, ZVTransform(t))
                    : nullptr) {}

ZVGPathF::~ZVGPathF() {
  delete m_privates;
  m_privates = nullptr;
}

ZVGPathF &ZVGPathF::operator=(const ZVGPathF &source) {
  if (this == &source)
    return *this;
  if (source.m_privates == nullptr) {
    if (m_privates != nullptr)
      m_privates->empty();
    return *this;
  }
  if (m_privates == nullptr)
    m_privates = new ZVGPathFPrivates();
  if (m_privates != nullptr)
    *m_privates = *source.m_privates;
  return *this;
}

bool ZVGPathF::moveTo(ZVPointF p, bool relative) {
  return m_privates != nullptr && m_privates->moveTo(ZVPoint(p), relative);
}

bool ZVGPathF::lineTo(ZVPointF p, bool relative) {
  return m_privates != nullptr && m_privates->lineTo(ZVPoint(p), relative);
}

bool ZVGPathF::hLineTo(float x, bool relative) {
  return m_privates != nullptr && m_privates->hLineTo(toFixed(x), relative);
}

bool ZVGPathF::vLineTo(float y, bool relative) {
  return m_privates != nullptr && m_privates->vLineTo(toFixed(y), relative);
}

bool ZVGPathF::bezier3To(ZVPointF control, ZVPointF end, bool relative) {
  return m_privates != nullptr &&
         m_privates->bezier3To(ZVPoint(control), ZVPoint(end), relative);
}

bool ZVGPathF::bezier3To(ZVPointF end, bool relative) {
  return m_privates != nullptr && m_privates->bezier3To(ZVPoint(end), relative);
}

bool ZVGPathF::bezier4To(ZVPointF control1, ZVPointF control2, ZVPointF end,
                         bool relative) {
  return m_privates != nullptr &&
         m_privates->bezier4To(ZVPoint(control1), ZVPoint(control2), ZVPoint(end), relative);
}

bool ZVGPathF::bezier4To(ZVPointF control2, ZVPointF end, bool relative) {
  return m_privates != nullptr &&
         m_privates->bezier4To(ZVPoint(control2), ZVPoint(end), relative);
}

bool ZVGPathF::closePath() { return m_privates != nullptr && m_privates->closePath(); }

bool ZVGPathF::rectangle(const ZVRect<float> &r, float rx, float ry) {
  if (m_privates == nullptr)
    return false;
  ZVRect<ZVUnit32<8>> fixed(toFixed(r.left), toFixed(r.top), toFixed(r.right),
                            toFixed(r.bottom));
  return m_privates->rectangle(fixed, toFixed(rx), toFixed(ry));
}

bool ZVGPathF::ellipse(const ZVPointF &centre, float rx, float ry) {
  return m_privates != nullptr &&
         m_privates->ellipse(ZVPoint(centre), toFixed(rx), toFixed(ry));
}

bool ZVGPathF::path(const ZVGPathF &other) {
  if (m_privates == nullptr)
    return false;
  if (other.m_privates == nullptr)
    return true;  // nothing to append
  return m_privates->path(*other.m_privates);
}

void ZVGPathF::transform(const ZVTransformF &t) {
  if (m_privates != nullptr)
    m_privates->transform(ZVTransform(t));
}

void ZVGPathF::translate(const ZVPointF &offset) {
  if (m_privates != nullptr)
    m_privates->translate(ZVPoint(offset));
}

void ZVGPathF::empty() {
  if (m_privates != nullptr)
    m_privates->empty();
}

bool ZVGPathF::isEmpty() const { return m_privates == nullptr || m_privates->isEmpty(); }

ZVPointF ZVGPathF::lastPoint() const {
  return m_privates != nullptr ? toPointF(m_privates->lastPoint()) : ZVPointF(0, 0);
}

ZVRect<float> ZVGPathF::boundingBox() const {
  ZVRect<ZVUnit32<8>> box = m_privates != nullptr
                                ? m_privates->calculateBBox()
                                : ZVGPath().calculateBBox();
  return ZVRect<float>(toFloat(box.left), toFloat(box.top), toFloat(box.right),
                       toFloat(box.bottom));
}

}  // namespace zorva

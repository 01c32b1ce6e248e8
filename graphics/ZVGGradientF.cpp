// Float gradient description.  See ZVGGradientF.h.
#include "graphics/ZVGGradientF.h"

#include <atomic>

namespace zorva {

namespace {

// The last serial handed out; 0 is never one.
std::atomic<uint64_t> gLastSerial{0};

// (unsigned)(c x 255.0f) in single precision, low byte kept.  Values the
// conversion cannot represent give 0 (negative, NaN) or all ones.
unsigned channelByte(float c) {
  float v = c * 255.0f;
  if (!(v >= 0.0f))
    return 0;
  if (v >= 4294967296.0f)
    return 0xFF;
  return static_cast<unsigned>(v) & 0xFF;
}

}  // namespace

ZVGGradientFPrivates::ZVGGradientFPrivates()
    : m_radial(1), m_p0(0, 0), m_p1(0, 0), m_startRadius(0), m_endRadius(0),
      m_aspectRatio(0x10000), m_spread(ZVGGradientF::SpreadPad),
      m_serial(gLastSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

ZVGGradientF *ZVGGradientF::create() {
  ZVGGradientF *gradient = new ZVGGradientF();
  if (gradient == nullptr)
    return nullptr;
  gradient->m_privates = new ZVGGradientFPrivates();
  if (gradient->m_privates == nullptr) {
    delete gradient;
    return nullptr;
  }
  return gradient;
}

void ZVGGradientF::destroy(ZVGGradientF *gradient) { delete gradient; }

ZVGGradientF::~ZVGGradientF() { delete m_privates; }

void ZVGGradientF::setP0(float x, float y) { m_privates->m_p0 = ZVPointF(x, y); }

void ZVGGradientF::setP1(float x, float y) { m_privates->m_p1 = ZVPointF(x, y); }

void ZVGGradientF::setRadial(bool radial) { m_privates->m_radial = radial ? 1 : 0; }

void ZVGGradientF::setSpreadMethod(SpreadMethod spread) {
  m_privates->m_spread = static_cast<uint32_t>(spread);
}

void ZVGGradientF::setAspectRatio(float ratio) {
  m_privates->m_aspectRatio = ZVUnit32<16>::fromFloat(ratio);
}

void ZVGGradientF::setStartRadius(float r) { m_privates->m_startRadius = ZVUnit32<8>::fromFloat(r); }

void ZVGGradientF::setEndRadius(float r) { m_privates->m_endRadius = ZVUnit32<8>::fromFloat(r); }

void ZVGGradientF::addStop(float offset, float red, float green, float blue, float alpha) {
  ZVGGradientStop stop;
  stop.offset = ZVUnit32<16>::fromFloat(offset);
  stop.colour = ZVColour::fromChannels(channelByte(alpha), channelByte(red),
                                       channelByte(green), channelByte(blue));
  m_privates->m_stops.append(stop);  // a stop that cannot be stored is dropped
}

}  // namespace zorva

// Float gradient description.  See ZVGGradientF.h.
#include "graphics/ZVGGradientF.h"

namespace zorva {

namespace {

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
    : mRadial(1), mP0(0, 0), mP1(0, 0), mStartRadius(0), mEndRadius(0),
      mAspectRatio(0x10000), mSpread(ZVGGradientF::SpreadPad) {}

ZVGGradientF *ZVGGradientF::create() {
  ZVGGradientF *gradient = new ZVGGradientF();
  if (gradient == nullptr)
    return nullptr;
  gradient->mPrivates = new ZVGGradientFPrivates();
  if (gradient->mPrivates == nullptr) {
    delete gradient;
    return nullptr;
  }
  return gradient;
}

void ZVGGradientF::destroy(ZVGGradientF *gradient) { delete gradient; }

ZVGGradientF::~ZVGGradientF() { delete mPrivates; }

void ZVGGradientF::setP0(float x, float y) { mPrivates->mP0 = ZVPointF(x, y); }

void ZVGGradientF::setP1(float x, float y) { mPrivates->mP1 = ZVPointF(x, y); }

void ZVGGradientF::setRadial(bool radial) { mPrivates->mRadial = radial ? 1 : 0; }

void ZVGGradientF::setSpreadMethod(SpreadMethod spread) {
  mPrivates->mSpread = static_cast<uint32_t>(spread);
}

void ZVGGradientF::setAspectRatio(float ratio) {
  mPrivates->mAspectRatio = ZVUnit32<16>::fromFloat(ratio);
}

void ZVGGradientF::setStartRadius(float r) { mPrivates->mStartRadius = ZVUnit32<8>::fromFloat(r); }

void ZVGGradientF::setEndRadius(float r) { mPrivates->mEndRadius = ZVUnit32<8>::fromFloat(r); }

void ZVGGradientF::addStop(float offset, float red, float green, float blue, float alpha) {
  ZVGGradientStop stop;
  stop.offset = ZVUnit32<16>::fromFloat(offset);
  stop.colour = ZVColour::fromChannels(channelByte(alpha), channelByte(red),
                                       channelByte(green), channelByte(blue));
  mPrivates->mStops.append(stop);  // a stop that cannot be stored is dropped
}

}  // namespace zorva

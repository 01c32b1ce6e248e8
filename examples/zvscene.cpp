// Draws a small scene with the library's pixmaps, cell rasteriser and solid
// span painter, and writes it as a PNG file: zvscene.png in the working
// directory (or the path given as the first argument).
//
// The scene: a vertical colour ramp drawn a row at a time, a translucent
// grid, three overlapping translucent discs, a pentagram filled by the
// even-odd rule (hollow centre), a ring (two circles, even-odd), a fan of
// thin rays that shows the anti-aliasing, and a star that runs off the
// pixmap's edge.  Below them, through the path processor: an ellipse and a
// cubic blob filled from their curves, strokes of each join (mitre, round,
// bevel) with each cap (butt, round, square), a dashed curve, and stripes
// painted through an elliptical clip path.
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/ZVTransform.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVGSolidSpanFiller.h"
#include "graphics/ZVPixMap.h"
#include "text_image/images/ZVPngEncoder.h"

using namespace zorva;

namespace {

const int kWidth = 480, kHeight = 480;
const double kPi = 3.14159265358979323846;

// A pixmap whose pixels live in a block of its own, as a platform would make.
class ScenePixMap : public ZVPixMap {
public:
  ScenePixMap(uint16_t w, uint16_t h) : ZVPixMap(w, h, 32), m_pixels(static_cast<size_t>(w) * h, 0) {
    uint8_t *p = reinterpret_cast<uint8_t *>(m_pixels.data());
    setStorage(p, p, w * 4u, w * 4);
  }

private:
  std::vector<uint32_t> m_pixels;
};

struct Pt {
  double x, y;
};
using Outline = std::vector<Pt>;

// Premultiplied 0xAARRGGBB from straight components.
uint32_t colour(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255);
}

Outline circle(double cx, double cy, double r, int steps = 96) {
  Outline o;
  for (int i = 0; i < steps; ++i) o.push_back({cx + r * std::cos(2 * kPi * i / steps), cy + r * std::sin(2 * kPi * i / steps)});
  return o;
}

Outline star(double cx, double cy, double r1, double r2, int points) {
  Outline o;
  for (int i = 0; i < 2 * points; ++i) {
    const double a = -kPi / 2 + i * kPi / points, r = (i & 1) ? r2 : r1;
    o.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return o;
}

Outline pentagram(double cx, double cy, double r) {
  Outline o;
  for (int i = 0; i < 5; ++i) o.push_back({cx + r * std::cos(-kPi / 2 + i * 4 * kPi / 5), cy + r * std::sin(-kPi / 2 + i * 4 * kPi / 5)});
  return o;
}

// Fills the outlines (each one closed) in one pass with the colour.
bool fill(ZVGRasteriser &r, ZVPixMap &pm, const std::vector<Outline> &outlines, uint32_t evenOdd, uint32_t c) {
  r.beginDraw(&pm, evenOdd);
  for (const Outline &o : outlines)
    for (size_t i = 0; i < o.size(); ++i)
      if (!r.addPathOp(i == 0 ? ZVGRasteriser::OpMove : ZVGRasteriser::OpLine, static_cast<int32_t>(o[i].x * 256),
                       static_cast<int32_t>(o[i].y * 256)))
        return false;
  if (!r.finish()) return false;
  ZVGSolidSpanFiller painter(&pm, c);
  if (painter.getPixMap() == nullptr) return false;
  r.sweepSolid(painter);
  pm.unlock();
  return true;
}

ZVPoint at(double x, double y) { return ZVPoint::fromRaw(int32_t(x * 256), int32_t(y * 256)); }

// The lower band: everything drawn through ZVGPathProcessor.
bool drawPaths(ZVPixMap &pm) {
  const ZVTransform identity;
  bool ok = true;

  // Curves filled: an ellipse and a blob of cubics.
  ZVGPath shapes;
  ok &= shapes.ellipse(at(60, 400), ZVUnit32<8>(45 * 256), ZVUnit32<8>(28 * 256));
  ok &= shapes.moveTo(at(120, 380));
  ok &= shapes.bezier4To(at(150, 330), at(200, 350), at(180, 400));
  ok &= shapes.bezier4To(at(170, 450), at(120, 460), at(120, 380));
  ok &= shapes.closePath();
  ZVGPathProcessor filler(shapes, identity);
  filler.setColour(colour(220, 60, 170, 120));
  ok &= filler.drawFill(&pm);

  // Each join with each cap: three zigzags, thick and translucent.
  const ZVGLineJoin joins[] = {ZVGJoinMitre, ZVGJoinRound, ZVGJoinBevel};
  const ZVGLineCap caps[] = {ZVGCapButt, ZVGCapRound, ZVGCapSquare};
  for (int i = 0; i < 3; ++i) {
    ZVGPath zigzag;
    const double y = 350 + i * 40;
    ok &= zigzag.moveTo(at(215, y + 20));
    ok &= zigzag.lineTo(at(240, y));
    ok &= zigzag.lineTo(at(265, y + 20));
    ok &= zigzag.lineTo(at(290, y));
    ZVGPathProcessor stroker(zigzag, identity, 9.0f, 4.0f, joins[i], caps[i]);
    stroker.setColour(colour(210, 30, 30, 60));
    ok &= stroker.drawStroke(&pm);
  }

  // A dashed curve with round caps.
  ZVGPath curve;
  ok &= curve.moveTo(at(310, 460));
  ok &= curve.bezier4To(at(330, 320), at(400, 480), at(465, 345));
  ZVArray<ZVUnit32<8>, 1> dashes;
  ok &= dashes.append(ZVUnit32<8>(14 * 256));
  ok &= dashes.append(ZVUnit32<8>(8 * 256));
  ZVGPathProcessor dasher(curve, identity, 5.0f, 4.0f, ZVGJoinRound, ZVGCapRound);
  dasher.setColour(colour(255, 250, 240, 200));
  ok &= dasher.setDash(dashes, ZVUnit32<8>(3 * 256));
  ok &= dasher.drawStroke(&pm);

  // Stripes through an elliptical clip path.
  ZVGPath clipPath;
  ok &= clipPath.ellipse(at(390, 400), ZVUnit32<8>(40 * 256), ZVUnit32<8>(25 * 256));
  ZVGClipRegion *clip = ZVGClipRegion::create(clipPath, identity, 0);
  if (clip == nullptr)
    return false;
  pm.setClipMask(clip);
  for (int i = 0; i < 12; ++i) {
    ZVGPath stripe;
    const double x = 340 + i * 9;
    ok &= stripe.moveTo(at(x, 360));
    ok &= stripe.lineTo(at(x + 5, 360));
    ok &= stripe.lineTo(at(x + 25, 440));
    ok &= stripe.lineTo(at(x + 20, 440));
    ok &= stripe.closePath();
    ZVGPathProcessor painter(stripe, identity);
    painter.setColour(i & 1 ? colour(255, 40, 40, 40) : colour(255, 240, 200, 40));
    ok &= painter.drawFill(&pm);
  }
  pm.setClipMask(nullptr);
  delete clip;
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "zvscene.png";
  ScenePixMap pm(kWidth, kHeight);
  ZVGRasteriser r;
  bool ok = true;

  // A ramp from deep blue to warm sand, one row at a time.
  for (int y = 0; y < kHeight; ++y) {
    const unsigned t = y * 255 / (kHeight - 1);
    ok &= pm.drawHLine(0, y, kWidth, colour(255, 20 + t * 200 / 255, 40 + t * 150 / 255, 90 + t * 40 / 255));
  }
  // A translucent grid.
  for (int x = 0; x < kWidth; x += 24) ok &= pm.blendVLine(x, 0, kHeight, colour(40, 255, 255, 255));
  for (int y = 0; y < kHeight; y += 24) ok &= pm.blendHLine(0, y, kWidth, colour(40, 255, 255, 255));

  // Three discs, each half transparent.
  ok &= fill(r, pm, {circle(110, 120, 60)}, 0, colour(150, 230, 40, 40));
  ok &= fill(r, pm, {circle(160, 120, 60)}, 0, colour(150, 40, 200, 60));
  ok &= fill(r, pm, {circle(135, 165, 60)}, 0, colour(150, 40, 80, 230));
  // A pentagram with its centre left open, and a ring.
  ok &= fill(r, pm, {pentagram(330, 120, 85)}, 1, colour(235, 250, 210, 60));
  ok &= fill(r, pm, {circle(330, 245, 50), circle(338, 245, 32)}, 1, colour(255, 250, 250, 250));
  // A fan of thin rays.
  std::vector<Outline> rays;
  for (int i = 0; i < 24; ++i) {
    const double a = 0.1 + 1.3 * i / 23.0, spread = 0.0015 + 0.0004 * i;
    rays.push_back({{20, 310}, {20 + 230 * std::cos(a - spread), 310 - 230 * std::sin(a - spread)},
                    {20 + 230 * std::cos(a + spread), 310 - 230 * std::sin(a + spread)}});
  }
  ok &= fill(r, pm, rays, 0, colour(255, 20, 20, 30));
  // A star running off the right edge.
  ok &= fill(r, pm, {star(470, 40, 70, 28, 6)}, 0, colour(200, 255, 120, 0));
  ok &= drawPaths(pm);

  ZVPngEncoder *encoder = ZVPngEncoder::create(0x45);
  uint32_t size = 0;
  const char *png = encoder != nullptr ? encoder->encodeAll(&pm, size) : nullptr;
  FILE *f = png != nullptr ? std::fopen(path, "wb") : nullptr;
  bool written = f != nullptr && std::fwrite(png, 1, size, f) == size;
  if (f != nullptr) written &= std::fclose(f) == 0;
  delete encoder;
  if (!ok || !written) {
    std::fprintf(stderr, "zvscene: could not draw or write %s\n", path);
    return 1;
  }
  std::printf("zvscene: wrote %s (%d x %d pixels, %u bytes of PNG)\n", path, kWidth, kHeight, size);
  return 0;
}

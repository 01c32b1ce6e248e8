// zvscene: a small host that starts the library with ZVApp::run and shows
// one scene through an application view, then writes what the view shows
// as a PNG file: zvscene.png in the working directory (or the path given as
// the first argument).
//
// The scene, top to bottom: a vertical colour ramp drawn a row at a time, a
// translucent grid, three overlapping translucent discs, a pentagram filled
// by the even-odd rule (hollow centre), a ring (two circles, even-odd), a
// fan of thin rays that shows the anti-aliasing, and a star that runs off
// the pixmap's edge.  Below them: an ellipse and a cubic blob filled from
// their curves, strokes of each join (mitre, round, bevel) with each cap
// (butt, round, square), a dashed curve, and stripes painted through an
// elliptical clip path.  The bottom: an even-odd and a non-zero star,
// linear and radial gradients, a dashed stroke, rectangles with shadows of
// blur 0, 2 and 10, every applied compositing operator over a two-colour
// background (each cell clipped to itself), a clip path, and an image
// (a checker board with a yellow bar on its left) rotated, then scaled and
// mirrored.  Last, a strip with two fetched images: a JPEG photograph and a
// PNG with alpha over a checker board, each loaded from a file: URL through
// ZVGImage (decoded at the first timer passes; the strip is repainted when
// they arrive) and plotted by the drawing context.
//
// The host side is what a real host supplies, kept small: a platform object
// whose pixmaps live on the heap, an off-screen platform view, and an event
// loop that ends after a fixed number of frames.  The application view
// paints the scene through its redraw list: the first frame paints the
// whole view scrolled down by a third of its height, the second scrolls
// back to the top (the pixels are copied and only the uncovered strip is
// painted), the next ones repaint a few dirty rectangles.  Each paint draws
// the scene under the clip the list sets, with the scroll offset applied as
// the pixmap's drawing origin.  At the end the view's pixmap is compared
// with the scene drawn directly, and written: the PNG encoder's bytes as
// they are.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/ZVConfigDB.h"
#include "core/ZVMemory.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPathF.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVPlatformView.h"
#include "platform/ZVRedrawList.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/fonts/ZVFontInstance.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVPngEncoder.h"

#ifndef ZV_SCENE_IMAGES
#define ZV_SCENE_IMAGES "tests/data/images"
#endif

using namespace zorva;

namespace {

const int kWidth = 480, kUpper = 480, kLower = 360, kText = 190;
const int kStrip = kUpper + kLower + kText, kHeight = kStrip + 140;
const double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};

ZVGPathF outline(const Pt *points, int count, ZVGPathF &&into = ZVGPathF()) {
  for (int i = 0; i < count; ++i) {
    const ZVPointF q(static_cast<float>(points[i].x), static_cast<float>(points[i].y));
    if (i == 0)
      into.moveTo(q);
    else
      into.lineTo(q);
  }
  into.closePath();
  return static_cast<ZVGPathF &&>(into);
}

ZVGPathF circle(double cx, double cy, double r, ZVGPathF &&into = ZVGPathF()) {
  Pt o[96];
  for (int i = 0; i < 96; ++i) o[i] = {cx + r * std::cos(2 * kPi * i / 96), cy + r * std::sin(2 * kPi * i / 96)};
  return outline(o, 96, static_cast<ZVGPathF &&>(into));
}

ZVGPathF spikes(double cx, double cy, double r1, double r2, int points) {
  Pt o[32];
  for (int i = 0; i < 2 * points; ++i) {
    const double a = -kPi / 2 + i * kPi / points, r = (i & 1) ? r2 : r1;
    o[i] = {cx + r * std::cos(a), cy + r * std::sin(a)};
  }
  return outline(o, 2 * points);
}

// Straight 0xAARRGGBB.
uint32_t colour(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void drawUpper(ZVGContext &c) {
  // A ramp from deep blue to warm sand, one row at a time.
  for (int y = 0; y < kUpper; ++y) {
    const unsigned t = y * 255 / (kUpper - 1);
    c.setFillColour(colour(255, 20 + t * 200 / 255, 40 + t * 150 / 255, 90 + t * 40 / 255));
    c.fillRect(ZVRect<int>(0, y, kWidth, y + 1), false);
  }
  // A translucent grid.
  c.setFillColour(colour(40, 255, 255, 255));
  for (int x = 0; x < kWidth; x += 24) c.fillRect(ZVRect<int>(x, 0, x + 1, kUpper), false);
  for (int y = 0; y < kUpper; y += 24) c.fillRect(ZVRect<int>(0, y, kWidth, y + 1), false);
  // Three discs, each half transparent.
  c.setFillColour(colour(150, 230, 40, 40));
  c.fillPath(circle(110, 120, 60), ZVGFillNonZero);
  c.setFillColour(colour(150, 40, 200, 60));
  c.fillPath(circle(160, 120, 60), ZVGFillNonZero);
  c.setFillColour(colour(150, 40, 80, 230));
  c.fillPath(circle(135, 165, 60), ZVGFillNonZero);
  // A pentagram with its centre left open, and a ring.
  Pt penta[5];
  for (int i = 0; i < 5; ++i)
    penta[i] = {330 + 85 * std::cos(-kPi / 2 + i * 4 * kPi / 5), 120 + 85 * std::sin(-kPi / 2 + i * 4 * kPi / 5)};
  c.setFillColour(colour(235, 250, 210, 60));
  c.fillPath(outline(penta, 5), ZVGFillEvenOdd);
  c.setFillColour(colour(255, 250, 250, 250));
  c.fillPath(circle(338, 245, 32, circle(330, 245, 50)), ZVGFillEvenOdd);
  // A fan of thin rays.
  ZVGPathF rays;
  for (int i = 0; i < 24; ++i) {
    const double a = 0.1 + 1.3 * i / 23.0, spread = 0.0015 + 0.0004 * i;
    const Pt ray[3] = {{20, 310},
                       {20 + 230 * std::cos(a - spread), 310 - 230 * std::sin(a - spread)},
                       {20 + 230 * std::cos(a + spread), 310 - 230 * std::sin(a + spread)}};
    rays = outline(ray, 3, static_cast<ZVGPathF &&>(rays));
  }
  c.setFillColour(colour(255, 20, 20, 30));
  c.fillPath(rays, ZVGFillNonZero);
  // A star running off the right edge.
  c.setFillColour(colour(200, 255, 120, 0));
  c.fillPath(spikes(470, 40, 70, 28, 6), ZVGFillNonZero);
}

// The band of curves, joins and caps, dashes and a clip path.
void drawCurves(ZVGContext &c) {
  // Curves filled: an ellipse and a blob of cubics.
  ZVGPathF shapes;
  shapes.ellipse(ZVPointF(60, 400), 45, 28);
  shapes.moveTo(ZVPointF(120, 380));
  shapes.bezier4To(ZVPointF(150, 330), ZVPointF(200, 350), ZVPointF(180, 400));
  shapes.bezier4To(ZVPointF(170, 450), ZVPointF(120, 460), ZVPointF(120, 380));
  shapes.closePath();
  c.setFillColour(colour(220, 60, 170, 120));
  c.fillPath(shapes, ZVGFillNonZero);

  // Each join with each cap: three zigzags, thick and translucent.
  const ZVGLineJoin joins[] = {ZVGJoinMitre, ZVGJoinRound, ZVGJoinBevel};
  const ZVGLineCap caps[] = {ZVGCapButt, ZVGCapRound, ZVGCapSquare};
  c.save();
  c.setStrokeThickness(9);
  c.setMitreLimit(4);
  c.setStrokeColour(colour(210, 30, 30, 60));
  for (int i = 0; i < 3; ++i) {
    ZVGPathF zigzag;
    const float y = 350 + i * 40.0f;
    zigzag.moveTo(ZVPointF(215, y + 20));
    zigzag.lineTo(ZVPointF(240, y));
    zigzag.lineTo(ZVPointF(265, y + 20));
    zigzag.lineTo(ZVPointF(290, y));
    c.setLineJoin(joins[i]);
    c.setLineCap(caps[i]);
    c.strokePath(zigzag);
  }

  // A dashed curve with round caps.
  ZVGPathF curve;
  curve.moveTo(ZVPointF(310, 460));
  curve.bezier4To(ZVPointF(330, 320), ZVPointF(400, 480), ZVPointF(465, 345));
  const float dashes[2] = {14, 8};
  c.setLineDash(dashes, 2, 3);
  c.setStrokeThickness(5);
  c.setLineJoin(ZVGJoinRound);
  c.setLineCap(ZVGCapRound);
  c.setStrokeColour(colour(255, 250, 240, 200));
  c.strokePath(curve);
  c.restore();

  // Stripes through an elliptical clip path.
  c.save();
  ZVGPathF clip;
  clip.ellipse(ZVPointF(390, 400), 40, 25);
  c.setClipPath(clip, ZVGFillNonZero);
  for (int i = 0; i < 12; ++i) {
    ZVGPathF stripe;
    const float x = 340 + i * 9.0f;
    stripe.moveTo(ZVPointF(x, 360));
    stripe.lineTo(ZVPointF(x + 5, 360));
    stripe.lineTo(ZVPointF(x + 25, 440));
    stripe.lineTo(ZVPointF(x + 20, 440));
    stripe.closePath();
    c.setFillColour(i & 1 ? colour(255, 40, 40, 40) : colour(255, 240, 200, 40));
    c.fillPath(stripe, ZVGFillNonZero);
  }
  c.restore();
}

ZVGPathF star(float cx, float cy, float r) {
  ZVGPathF p;
  for (int i = 0; i < 5; ++i) {
    const double a = -kPi / 2 + i * 4 * kPi / 5;
    const ZVPointF q(static_cast<float>(cx + r * std::cos(a)), static_cast<float>(cy + r * std::sin(a)));
    if (i == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  p.closePath();
  return p;
}

void gradient(ZVGContext &c, bool radial, float x, float y) {
  ZVGGradientF *g = ZVGGradientF::create();
  if (g == nullptr) return;
  g->setRadial(radial);
  g->setP0(x + 40, y + 30);
  g->setP1(x + 80, y + 30);
  g->setEndRadius(40);
  if (!radial) g->setP0(x, y + 30);
  g->addStop(0, 1, 0.8f, 0, 1);
  g->addStop(0.5f, 0.9f, 0.1f, 0.3f, 1);
  g->addStop(1, 0.1f, 0.2f, 0.8f, 1);
  c.setFillGradient(g);
  c.fillRect(ZVRect<float>(x, y, x + 80, y + 60), false);
  c.setFillColour(0xFF000000);
  ZVGGradientF::destroy(g);
}

// The bottom, drawn under a translation to below the top.
void drawLower(ZVGContext &c) {
  c.save();
  ZVTransformF below;
  below.translate(0, kUpper);
  c.setTransform(below);
  c.setFillColour(0xFFF4F1EA);
  c.fillRect(ZVRect<int>(0, 0, 480, 360), false);

  // Stars by both fill rules.
  c.setStrokeStyle(ZVGContext::StrokeNone);
  c.setFillColour(0xFF2E6FB8);
  c.drawPath(star(50, 50, 40));  // even-odd: the centre stays empty
  c.fillPath(star(140, 50, 40), ZVGFillNonZero);
  c.setStrokeStyle(ZVGContext::StrokeSolid);

  // Gradients.
  gradient(c, false, 200, 20);
  gradient(c, true, 300, 20);

  // A dashed stroke with round joins.
  c.save();
  const float dash[2] = {12, 6};
  c.setLineDash(dash, 2, 0);
  c.setStrokeThickness(5);
  c.setLineJoin(ZVGJoinRound);
  c.setStrokeColour(0xFFB83A2E);
  ZVGPathF zig;
  zig.moveTo(ZVPointF(400, 20));
  zig.lineTo(ZVPointF(460, 50));
  zig.lineTo(ZVPointF(400, 80));
  zig.lineTo(ZVPointF(460, 100));
  c.strokePath(zig);
  c.restore();

  // Shadows of blur 0, 2 and 10.
  const float blurs[3] = {0, 2, 10};
  for (int i = 0; i < 3; ++i) {
    c.save();
    c.setShadow(ZVPointF(6, 6), blurs[i], 0xA0202020);
    c.setFillColour(0xFF3FA34D);
    const float x = 20 + 90.0f * i;
    c.fillRect(ZVRect<float>(x, 130, x + 60, 180), false);
    c.restore();
  }

  // Every applied operator: a yellow cell with a translucent blue band,
  // and a translucent red square composited onto it, inside the cell only.
  const ZVGCompOp ops[11] = {ZVG_COMP_SRC_OVER, ZVG_COMP_DST_OVER, ZVG_COMP_SRC_IN,
                             ZVG_COMP_DST_IN,   ZVG_COMP_SRC_OUT,  ZVG_COMP_DST_OUT,
                             ZVG_COMP_SRC_ATOP, ZVG_COMP_DST_ATOP, ZVG_COMP_XOR,
                             ZVG_COMP_DARKEN,   ZVG_COMP_LIGHTEN};
  for (int i = 0; i < 11; ++i) {
    const int x = 10 + 42 * i, y = 210;
    c.save();
    c.setClip(ZVRect<int>(x, kUpper + y, x + 38, kUpper + y + 50));  // drawing coordinates
    c.setFillColour(0xFFE0C000);
    c.fillRect(ZVRect<int>(x, y, x + 38, y + 50), false);
    c.setFillColour(0x800000FF);
    c.fillRect(ZVRect<int>(x, y + 25, x + 38, y + 50), false);
    c.setBlendMode(ops[i]);
    c.setFillColour(0xB0FF2000);
    c.fillRect(ZVRect<int>(x + 8, y + 10, x + 30, y + 40), false);
    c.restore();
  }

  // A clip path: stripes seen through a star.
  c.save();
  c.setClipPath(star(80, 310, 45), ZVGFillNonZero);
  for (int i = 0; i < 10; ++i) {
    c.setFillColour(i & 1 ? 0xFF7A3FA0 : 0xFFE8A33D);
    c.fillRect(ZVRect<int>(30 + 10 * i, 260, 40 + 10 * i, 360), false);
  }
  c.restore();

  // A rotated image: a checker board plotted under a rotation.
  ZVHostPixMap *image = ZVHostPixMap::create(32, 24);
  if (image != nullptr) {
    ZVGContext ic(image);
    for (int y = 0; y < 24; y += 6)
      for (int x = 0; x < 32; x += 8) {
        ic.setFillColour(((x / 8 + y / 6) & 1) ? 0xFFB83A2E : 0xFF2E6FB8);
        ic.fillRect(ZVRect<int>(x, y, x + 8, y + 6), false);
      }
    ic.setFillColour(0xFFF2C12E);
    ic.fillRect(ZVRect<int>(0, 0, 5, 24), false);
    c.save();
    ZVTransformF t;
    t.translate(370, 305);
    t.rotate(static_cast<float>(kPi / 7));
    c.concatTransform(t);
    c.plotPixMap(image, ZVRect<float>(0, 0, 32, 24), ZVRect<float>(-40, -30, 40, 30));
    c.restore();
    // The same image scaled by 1.5 and mirrored left to right: the bar ends
    // up on the right.
    c.save();
    ZVTransformF m;
    m.translate(230, 305);
    m.scale(-1.5f, 1.5f);
    c.concatTransform(m);
    c.plotPixMap(image, ZVRect<float>(0, 0, 32, 24), ZVRect<float>(-32, -24, 32, 24));
    c.restore();
    delete image;
  }
  c.restore();
}

// --- text ------------------------------------------------------------------------

// The glyphs of an ASCII text in the font (0 where the face has none).
int glyphsOf(ZVFontHandle *font, const char *text, uint16_t *glyphs) {
  int n = 0;
  for (; text[n] != '\0'; ++n) glyphs[n] = font->getGlyphIndex(static_cast<unsigned char>(text[n]));
  return n;
}

ZVFontInstance *instanceOf(const char *family, double size) {
  // Every handle the font managers make is an instance.
  return static_cast<ZVFontInstance *>(
      ZVGContext::createFont(ZVString(family), ZVFontStyleNormal, ZVFontWeight400,
                             ZVFontVariantNormal, ZVFontQualityDefault, size, ZVTransformF()));
}

ZVTransform penAt(double x, double y) { return ZVTransform(ZVTransformF(1, 0, 0, 1, float(x), float(y))); }

// Five lines under the lower panel: the built-in face through the context;
// DejaVu Serif, found on "font.path"; a gradient in the run's bounding box
// (drawn by the instance into a layer) plotted with a shadow; a run right to
// left with letter spacing; and outlines filled and stroked.
void drawText(ZVGContext &c) {
  const int top = kUpper + kLower;
  c.save();
  c.setTransform(ZVTransformF());
  c.setFillColour(0xFFFFFFFF);
  c.fillRect(ZVRect<int>(0, top, kWidth, kHeight), false);
  uint16_t glyphs[64];
  ZVPixMap *target = static_cast<ZVPixMap *>(c.getPixMap());

  ZVFontHandle *sans = ZVGContext::createFont(ZVGContext::getDefaultFontFamily(), ZVFontStyleNormal,
                                              ZVFontWeight400, ZVFontVariantNormal,
                                              ZVFontQualityDefault, 18, ZVTransformF());
  if (sans != nullptr) {
    c.setFillColour(0xFF202020);
    const int n = glyphsOf(sans, "The built-in face, through the context", glyphs);
    c.drawGlyphs(sans, ZVTransformF(1, 0, 0, 1, 12, float(top + 26)), glyphs, uint32_t(n));
    sans->release();
  }

  if (ZVFontHandle *serif = ZVGContext::createFont(ZVString("DejaVu Serif"), ZVFontStyleNormal,
                                                   ZVFontWeight400, ZVFontVariantNormal,
                                                   ZVFontQualityDefault, 18, ZVTransformF())) {
    c.setFillColour(0xFF6A2C10);
    const int n = glyphsOf(serif, "DejaVu Serif, found on the font path", glyphs);
    c.drawGlyphs(serif, ZVTransformF(1, 0, 0, 1, 12, float(top + 58)), glyphs, uint32_t(n));
    serif->release();
  }

  if (ZVFontInstance *bold = instanceOf("DejaVu Sans", 26)) {
    ZVGPaintServerLinear server;  // the unit square maps onto the run's bounds
    server.addStop(ZVUnit32<16>(0), ZVColour(0xFFE0301E));
    server.addStop(ZVUnit32<16>(0x8000), ZVColour(0xFFF2B705));
    server.addStop(ZVUnit32<16>(0x10000), ZVColour(0xFF1E6FE0));
    server.created();
    server.setP0(ZVPoint::fromRaw(0, 0));
    server.setP1(ZVPoint::fromRaw(256, 0));
    bold->setFillPaint(ZVGHolderPaint{1, 0xFF000000, &server});
    const int n = glyphsOf(bold, "Gradient with a shadow", glyphs);
    ZVPixMap *layer = ZVHostPixMap::create(320, 36);
    if (layer != nullptr) {
      bold->drawGlyphs(layer, glyphs, uint32_t(n), penAt(2, 27), nullptr, false);
      c.save();
      c.setShadow(ZVPointF(3, 3), 2, 0x90000000);
      c.plotPixMap(layer, ZVRect<int>(0, 0, 320, 36), 10, top + 66);
      c.restore();
      delete layer;
    }
    bold->release();
  }

  if (ZVFontInstance *rtl = instanceOf("DejaVu Sans", 16)) {
    rtl->setFillPaint(ZVGHolderPaint{0, 0xFF0B6E4F, nullptr});
    rtl->setLetterSpacing(ZVPoint(ZVUnit32<8>::fromFloat(2.5f), ZVUnit32<8>(0)));
    // The run's glyphs in reading order of a right-to-left script: the last
    // is placed first, so this Latin text, given backwards, reads forwards.
    const int n = glyphsOf(rtl, "decaps ,tfel ot thgir", glyphs);
    rtl->drawGlyphs(target, glyphs, uint32_t(n), penAt(12, top + 134), nullptr, true);
    rtl->release();
  }

  if (ZVFontInstance *outline = instanceOf("DejaVu Sans", 30)) {
    outline->setOutlineMode(true);
    outline->setFillPaint(ZVGHolderPaint{0, 0xFFFFE9A8, nullptr});
    outline->setStrokePaint(ZVGHolderPaint{0, 0xFF8A3B12, nullptr});
    outline->setStrokeWidth(ZVUnit32<16>::fromDouble(1.5));
    const int n = glyphsOf(outline, "Outlines, stroked", glyphs);
    outline->drawGlyphs(target, glyphs, uint32_t(n), penAt(12, top + 176), nullptr, false);
    outline->release();
  }
  c.restore();
}

// The two fetched images; each tells the view to repaint the strip when
// its pixmap arrives.
class SceneImage : public ZVGImageReceiver {
public:
  void open(const char *directory, const char *name) {
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s", directory, name);
    const ZVString text = ZVPlatform::instance()->pathToUrlString(path);
    image = ZVGImage::create(*this, ZVUrl(text, false), false, 0, false, 0);
  }
  void close() {
    if (image != nullptr) image = image->release(*this);
  }
  void imageStateChanged(int s) override;
  ZVPixMap *pixmap() const { return image != nullptr ? image->getPixMap() : nullptr; }

  ZVGImage *image = nullptr;
  int state = -1;
};

SceneImage g_photo, g_alpha;
bool g_stripChanged = false;  // an image arrived: the view repaints the strip

void SceneImage::imageStateChanged(int s) {
  state = s;
  g_stripChanged = true;
}

void drawStrip(ZVGContext &c) {
  c.save();
  c.setTransform(ZVTransformF());
  c.setFillColour(0xFF30343A);
  c.fillRect(ZVRect<int>(0, kStrip, kWidth, kHeight), false);
  if (ZVPixMap *photo = g_photo.pixmap())
    c.plotPixMap(photo, ZVRect<float>(0, 0, float(photo->getWidth()), float(photo->getHeight())),
                 ZVRect<float>(20, kStrip + 10, 20 + 1.2f * photo->getWidth(), kStrip + 10 + 1.2f * photo->getHeight()));
  // The alpha image over a checker board, at three times its size.
  for (int y = 0; y < 120; y += 12)
    for (int x = 0; x < 120; x += 12) {
      c.setFillColour(((x + y) / 12) & 1 ? 0xFFDDDDDD : 0xFF888888);
      c.fillRect(ZVRect<int>(220 + x, kStrip + 10 + y, 232 + x, kStrip + 22 + y), false);
    }
  if (ZVPixMap *alpha = g_alpha.pixmap()) {
    const ZVRect<float> whole(0, 0, float(alpha->getWidth()), float(alpha->getHeight()));
    c.plotPixMap(alpha, whole, ZVRect<float>(220, kStrip + 10, 340, kStrip + 130));
    c.plotPixMap(alpha, whole, ZVRect<float>(360, kStrip + 30, 440, kStrip + 110));
  }
  c.restore();
}

// Every drawing of the scene, in its own coordinates.
void drawScene(ZVGContext &c) {
  drawUpper(c);
  drawCurves(c);
  drawLower(c);
  drawText(c);
  drawStrip(c);
}

// --- the host ------------------------------------------------------------------

class SceneApp;

// An off-screen view: it collects what the application view invalidates and
// shows it (counts it) when it is flushed.
class SceneView : public ZVPlatformView {
public:
  explicit SceneView(ZVPlatform &platform) : ZVPlatformView(platform) {}
  ~SceneView() override { releaseAppView(); }

  void invalidate(const ZVRect<int> &area, bool) override {
    if (m_dirty.isEmpty())
      m_dirty = area;
    else
      m_dirty.unite(area);
  }
  // The frame loop, then the dirty area is shown.
  void flush() {
    if (runFrames() > 0 && !m_dirty.isEmpty()) {
      ++areasShown;
      m_dirty = ZVRect<int>();
    }
  }
  int areasShown = 0;

private:
  ZVRect<int> m_dirty;
};

class ScenePlatform : public ZVHeadlessPlatform {
public:
  using ZVPlatform::print;
  static const int kFrames = 6;

  ZVPixMap *createPixMap(uint32_t w, uint32_t h, uint32_t bpp) override {
    return bpp == 0 || bpp == 32 ? ZVHostPixMap::create(w, h) : nullptr;
  }
  uint32_t getTime() override { return m_ticks; }
  uint64_t getTimeMs() override { return uint64_t(m_ticks) * 10; }
  bool initialise() override { return true; }
  ZVPlatformView *createPlatformView(uint32_t w, uint32_t h) override {
    ZVPixMap *pixmap = createPixMap(w, h, 32);
    SceneView *view = pixmap ? new SceneView(*this) : nullptr;
    if (view == nullptr) {
      delete pixmap;
      return nullptr;
    }
    view->setPixMap(pixmap);
    m_view = view;
    return view;
  }
  // A frame every 40 ms (4 ticks): the timers run, the views are updated
  // and the view is flushed; the loop ends after kFrames frames.
  bool runMessageLoop() override {
    for (int frame = 0; frame < kFrames; ++frame) {
      m_ticks += 4;
      runTimersAndUpdateViews();
      if (m_view != nullptr && !ZVApp::getAllAppViews().isEmpty())
        m_view->flush();
    }
    return true;
  }
  void print(LogType, const char *format, va_list args) override { std::vfprintf(stderr, format, args); }
  // Local files, for the fetched images: absolute POSIX paths as file: URLs.
  ZVString pathToUrlString(const char *path) override {
    char url[1100];
    const int n = std::snprintf(url, sizeof url, "file://%s", path);
    return n > 0 && n < int(sizeof url) && path[0] == '/' ? ZVString(url) : ZVString();
  }
  bool readFile(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) override {
    char name[1024];
    if (path.length >= sizeof name) return false;
    std::memcpy(name, path.data, path.length);
    name[path.length] = 0;
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = size > 0 && size < (1l << 30) && std::fseek(f, 0, SEEK_SET) == 0 && data.resize(unsigned(size)) &&
         std::fread(data.data, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    return ok;
  }

  SceneView *m_view = nullptr;

private:
  uint32_t m_ticks = 0;
};

// The application view: the scene at a vertical scroll offset, repainted
// through the redraw list.  update() plays the script, one step a frame.
class SceneAppView : public ZVQuietAppView, public ZVRedrawListHolder {
public:
  SceneAppView(ZVApp &app, ZVPlatformView &view) : ZVQuietAppView(app, view), m_list(*this) {}

  void drawFrame(uint32_t) override {
    m_list.doRedraw(false);
    ++frames;
  }
  bool needsFrame() override { return m_list.isRedrawPending(); }
  ZVRedrawList *getRedrawList() override { return &m_list; }

  void update() override {
    switch (m_step++) {
    case 0:  // the first frame shows the scene a third of a screen down
      m_scrollY = kHeight / 3;
      m_list.queueRedraw(ZVRect<int>(0, 0, kWidth, kHeight));
      break;
    case 1:  // back to the top: the contents move down, the top is uncovered
      m_list.queueScroll(ZVRect<int>(0, 0, kWidth, kHeight), 0, m_scrollY);
      m_scrollY = 0;
      ++scrolls;
      break;
    case 2:  // parts of the document change: the discs, the rays, a shadow
      m_list.queueRedraw(ZVRect<int>(40, 50, 210, 240));
      m_list.queueRedraw(ZVRect<int>(10, 80, 260, 320));
      m_list.queueRedraw(ZVRect<int>(100, kUpper + 120, 200, kUpper + 200));
      break;
    case 3:  // and the operator cells, the image
      m_list.queueRedraw(ZVRect<int>(0, kUpper + 200, kWidth, kUpper + 270));
      m_list.queueRedraw(ZVRect<int>(300, kUpper + 250, 450, kUpper + 360));
      m_list.queueRedraw(ZVRect<int>(40, kUpper + kLower + 40, 260, kUpper + kLower + 150));
      break;
    default:
      break;
    }
    // After the step's own changes, so that its scroll does not move it.
    if (g_stripChanged) {
      m_list.queueRedraw(ZVRect<int>(0, kStrip, kWidth, kHeight));
      g_stripChanged = false;
    }
  }

  // ZVRedrawListHolder: the scene under the clip, scrolled by the drawing
  // origin (buffer row = scene row - scroll).
  void areaUpdated(const ZVRect<int> &area, bool now) override {
    if (getPlatformView() != nullptr)
      getPlatformView()->invalidate(area, now);
  }
  void paint(ZVPixMap *pixmap) override {
    ++rectsPainted;
    const ZVRect<int> clip = pixmap->getClipRect();
    pixmap->setDrawingOrigin(0, -m_scrollY);
    {
      ZVGContext c(pixmap);
      c.fillRect(ZVRect<int>(clip.left, clip.top + m_scrollY, clip.right, clip.bottom + m_scrollY), true);
      drawScene(c);
    }
    pixmap->setDrawingOrigin(0, 0);
    pixmap->setClipRect(clip);
  }
  void redrawRequested() override {}

  int frames = 0, scrolls = 0, rectsPainted = 0;

private:
  ZVRedrawList m_list;
  int m_step = 0;
  int m_scrollY = 0;
};

class SceneApp : public ZVApp {
public:
  ~SceneApp() override { deleteViews(); }
  ZVAppView *createAppView(ZVPlatformView &view) override { return new SceneAppView(*this, view); }
  bool handlesFile(const ZVSubString &) override { return true; }
};

// The pixmap as PNG into the file at path; false when it cannot be encoded
// or written.
bool writePng(ZVPixMap *pixmap, const char *path) {
  ZVPngEncoder *encoder = ZVPngEncoder::create(0x45);
  if (encoder == nullptr) return false;
  bool written = false;
  uint32_t size = 0;
  const char *bytes = encoder->encodeAll(pixmap, size);
  if (bytes != nullptr) {
    FILE *f = std::fopen(path, "wb");
    if (f != nullptr) {
      written = std::fwrite(bytes, 1, size, f) == size;
      if (std::fclose(f) != 0) written = false;
    }
    encoder->release(bytes);
  }
  delete encoder;
  return written;
}

// Pixels of the view that differ from the scene drawn directly.
long differences(ZVPixMap *shown) {
  ZVHostPixMap *direct = ZVHostPixMap::create(kWidth, kHeight);
  if (direct == nullptr) return -1;
  {
    ZVGContext c(direct);
    drawScene(c);
  }
  long n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      n += shown->getPixel(x, y) != direct->getPixel(x, y);
  delete direct;
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  const char *out = argc > 1 ? argv[1] : "zvscene.png";
  int status = 1;
  {
    ScenePlatform platform;
    ZVConfigDB *config = ZVConfigDB::instance();
    char geometry[32];
    std::snprintf(geometry, sizeof geometry, "%dx%d", kWidth, kHeight);
    if (config != nullptr) {
      config->set("application.geometry", geometry);
      // DejaVu Serif comes from here; the font managers scan it at start-up.
      config->set("font.path", "/usr/share/fonts/truetype/dejavu");
    }
    platform.initialiseGlobals();
    platform.addFontManager(new FreeTypeFM(&platform));  // the platform deletes it
    new SceneApp;  // registered; finalise deletes it
    const char *images = argc > 2 ? argv[2] : ZV_SCENE_IMAGES;
    g_photo.open(images, "go/video-001.jpeg");
    g_alpha.open(images, "pngsuite/basn6a08.png");
    const char *const args[] = {"zvscene"};
    if (ZVApp::run(platform, 1, args, true) && !ZVApp::getAllAppViews().isEmpty()) {
      SceneAppView *view = static_cast<SceneAppView *>(ZVApp::getAllAppViews()[0]);
      ZVPixMap *pixmap = view->getPlatformView()->getPixMap();
      if (writePng(pixmap, out)) {
        status = 0;
        std::printf("zvscene: wrote %s (%d x %d pixels) after %d frames: %d scroll, %d rectangles "
                    "painted, %d areas shown; %ld pixels differ from a direct drawing; images: %s, %s\n",
                    out, kWidth, kHeight, view->frames, view->scrolls, view->rectsPainted,
                    platform.m_view->areasShown, differences(pixmap),
                    g_photo.state == 0 ? "JPEG shown" : "JPEG missing",
                    g_alpha.state == 0 ? "PNG shown" : "PNG missing");
      }
    }
    g_photo.close();
    g_alpha.close();
    platform.finalise();
  }
  if (status != 0) std::fprintf(stderr, "zvscene: could not draw or write %s\n", out);
  return status;
}

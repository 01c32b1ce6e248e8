// Shapes as a new user draws them, through the drawing context, beside AGG
// and cairo: 1000 calls per timed iteration into a 513 x 513 premultiplied
// ARGB surface, each shape of the scene's size (8 to 256 px) at its own
// place, the places the same for all three.
//
// Scenes: axis-aligned rectangles on whole pixels and at fractional
// coordinates, each filled as a path (fillPath of a rectangle path) and
// through fillRect; circles and ellipses; a rectangle turned by 30 degrees;
// a 10-vertex star; that star stroked 3 and 10 px wide; and the star filled
// with a linear gradient set up for each shape (two stops across its box).
// Solid paint is translucent (source-over blending); OpaqueCircle paints an
// opaque colour (full-coverage runs are stores).  Each run counts the
// pixels its shapes cover as a rate ("pixels" per second), the figure to
// hold against other engines' fill rates.
//
// Runs are named <scene>/<size>_<peer>; after them the ratio table gives this
// library's time over each peer's and over the faster of the two (below 1 is
// faster).  AGG draws through its scanline rasteriser and solid or gradient
// span renderer, the whole-pixel fillRect scene through renderer_base's bar
// (AGG's own rectangle fill); cairo through cairo_fill and cairo_stroke with
// its rectangles as cairo_rectangle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPathF.h"

#ifdef ZV_HAVE_AGG
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_gradient_lut.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#endif
#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const int kSurface = 513;
const int kCalls = 1000;
const double kPi = 3.14159265358979323846;
const double kKappa = 0.5522847498;
// Straight colours (cairo and the context take straight colour, AGG's
// premultiplied formats the premultiplied one).
const uint32_t kTranslucent = 0xC02E6FB8u;
const uint32_t kOpaque = 0xFF2E6FB8u;
const uint32_t kStop0 = 0xFFFF8000u, kStop1 = 0xFF2060C0u;

enum Scene {
  RectPath,
  RectFill,
  FracRectPath,
  FracRectFill,
  Circle,
  OpaqueCircle,
  Ellipse,
  RotatedRect,
  Star,
  Stroke3,
  Stroke10,
  GradientStar,
  kScenes
};
const char *const kSceneNames[kScenes] = {"RectPath", "RectFill",     "FracRectPath", "FracRectFill",
                                          "Circle",   "OpaqueCircle", "Ellipse",      "RotatedRect",
                                          "Star",     "Stroke3",      "Stroke10",     "GradientStar"};

// One outline operation in pixels: 0 move, 1 line, 3 cubic (p[0..5]), 4 close.
struct Op {
  int op;
  double p[6];
};
using Outline = std::vector<Op>;

struct Shape {
  Outline outline;
  double left, top, right, bottom;  // box, for rectangles and the gradient axis
};

// Where shape i of size s lies: the origin of its box.
void place(int i, int size, double &x, double &y) {
  const int room = kSurface - size - 2;
  x = 1 + (i * 37) % room;
  y = 1 + (i * 61) % room;
}

Outline polygon(const std::vector<std::pair<double, double>> &pts) {
  Outline o;
  for (size_t k = 0; k < pts.size(); ++k) o.push_back({k == 0 ? 0 : 1, {pts[k].first, pts[k].second}});
  o.push_back({4, {}});
  return o;
}

Outline ellipseOutline(double cx, double cy, double rx, double ry) {
  const double kx = rx * kKappa, ky = ry * kKappa;
  Outline o;
  o.push_back({0, {cx + rx, cy}});
  o.push_back({3, {cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry}});
  o.push_back({3, {cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy}});
  o.push_back({3, {cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry}});
  o.push_back({3, {cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy}});
  o.push_back({4, {}});
  return o;
}

Shape makeShape(Scene scene, int i, int size) {
  double x, y;
  place(i, size, x, y);
  const double s = size;
  Shape sh{{}, x, y, x + s, y + s};
  switch (scene) {
  case FracRectPath:
  case FracRectFill:
    sh.left = x + 0.3;
    sh.top = y + 0.6;
    sh.right = x + s - 0.2;
    sh.bottom = y + s - 0.45;
    // fall through
  case RectPath:
  case RectFill:
    sh.outline = polygon({{sh.left, sh.top}, {sh.right, sh.top}, {sh.right, sh.bottom}, {sh.left, sh.bottom}});
    break;
  case Circle:
  case OpaqueCircle: sh.outline = ellipseOutline(x + s / 2, y + s / 2, s / 2, s / 2); break;
  case Ellipse: sh.outline = ellipseOutline(x + s / 2, y + s / 2, s / 2, s / 3); break;
  case RotatedRect: {
    // A rectangle s x s/2 turned by 30 degrees about the box's centre.
    const double cx = x + s / 2, cy = y + s / 2, c = std::cos(kPi / 6), n = std::sin(kPi / 6);
    std::vector<std::pair<double, double>> pts;
    const double hx[4] = {-0.45, 0.45, 0.45, -0.45}, hy[4] = {-0.22, -0.22, 0.22, 0.22};
    for (int k = 0; k < 4; ++k)
      pts.push_back({cx + s * (hx[k] * c - hy[k] * n), cy + s * (hx[k] * n + hy[k] * c)});
    sh.outline = polygon(pts);
    break;
  }
  case Star:
  case Stroke3:
  case Stroke10:
  case GradientStar: {
    // Ten vertices, alternately on the full and the 0.45 radius; strokes
    // stay inside the box.
    const double inset = scene == Stroke10 ? 5 : (scene == Stroke3 ? 1.5 : 0);
    const double cx = x + s / 2, cy = y + s / 2, r = std::max(s / 2 - inset, 1.0);
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < 10; ++k) {
      const double a = -kPi / 2 + k * kPi / 5, rr = (k & 1) ? r * 0.45 : r;
      pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    sh.outline = polygon(pts);
    break;
  }
  default: break;
  }
  return sh;
}

// Every scene's shapes, made once per size.
const std::vector<Shape> &shapes(Scene scene, int size) {
  static std::map<std::pair<int, int>, std::vector<Shape>> cache;
  std::vector<Shape> &v = cache[{scene, size}];
  if (v.empty())
    for (int i = 0; i < kCalls; ++i) v.push_back(makeShape(scene, i, size));
  return v;
}

bool isStroke(Scene scene) { return scene == Stroke3 || scene == Stroke10; }
double strokeWidth(Scene scene) { return scene == Stroke10 ? 10 : 3; }
// AGG's own rectangle fill: its renderer's bar, for rectangles on whole
// pixels that are not paths.
bool aggBar(Scene scene) { return scene == RectFill; }
uint32_t solidColour(Scene scene) { return scene == OpaqueCircle ? kOpaque : kTranslucent; }

// Pixels left non-transparent: every engine must do the same work.
double painted(const uint32_t *pixels, int strideWords) {
  long n = 0;
  for (int y = 0; y < kSurface; ++y)
    for (int x = 0; x < kSurface; ++x) n += pixels[y * strideWords + x] != 0;
  return double(n);
}

// Pixels the shapes of one iteration cover (their areas), as a rate.
void countPixels(benchmark::State &state, Scene scene, int size) {
  double area = 0;
  for (const Shape &sh : shapes(scene, size)) {
    if (isStroke(scene)) continue;
    const Outline &o = sh.outline;
    if (o.size() == 6 && o[1].op == 3) {  // an ellipse
      area += kPi * (o[0].p[0] - o[2].p[4]) * (o[1].p[5] - o[3].p[5]) / 4;
      continue;
    }
    double a = 0;
    for (size_t k = 0; k + 1 < o.size(); ++k) {
      const Op &p = o[k], &q = o[k + 2 < o.size() ? k + 1 : 0];
      a += p.p[0] * q.p[1] - q.p[0] * p.p[1];
    }
    area += std::fabs(a) / 2;
  }
  if (area > 0)
    state.counters["pixels"] = benchmark::Counter(area, benchmark::Counter::kIsIterationInvariantRate);
}

// --- this library -------------------------------------------------------------

void buildPath(ZVGPathF &path, const Outline &o) {
  path.empty();
  for (const Op &op : o) {
    switch (op.op) {
    case 0: path.moveTo(ZVPointF(float(op.p[0]), float(op.p[1]))); break;
    case 1: path.lineTo(ZVPointF(float(op.p[0]), float(op.p[1]))); break;
    case 3:
      path.bezier4To(ZVPointF(float(op.p[0]), float(op.p[1])), ZVPointF(float(op.p[2]), float(op.p[3])),
                     ZVPointF(float(op.p[4]), float(op.p[5])));
      break;
    case 4: path.closePath(); break;
    }
  }
}

void runZv(benchmark::State &state, Scene scene, int size) {
  std::unique_ptr<ZVHostPixMap> target(ZVHostPixMap::create(kSurface, kSurface));
  const std::vector<Shape> &list = shapes(scene, size);
  ZVGGradientF *gradient = ZVGGradientF::create();
  gradient->setRadial(false);
  gradient->addStop(0, ((kStop0 >> 16) & 255) / 255.f, ((kStop0 >> 8) & 255) / 255.f, (kStop0 & 255) / 255.f, 1);
  gradient->addStop(1, ((kStop1 >> 16) & 255) / 255.f, ((kStop1 >> 8) & 255) / 255.f, (kStop1 & 255) / 255.f, 1);
  ZVGPathF path;
  for (auto _ : state) {
    ZVGContext c(target.get());
    c.setFillColour(solidColour(scene));
    c.setStrokeColour(kTranslucent);
    c.setStrokeThickness(float(strokeWidth(scene)));
    for (const Shape &sh : list) {
      switch (scene) {
      case RectFill:
      case FracRectFill:
        c.fillRect(ZVRect<float>(float(sh.left), float(sh.top), float(sh.right), float(sh.bottom)), false);
        break;
      case RectPath:
      case FracRectPath:
        path.empty();
        path.rectangle(ZVRect<float>(float(sh.left), float(sh.top), float(sh.right), float(sh.bottom)), 0, 0);
        c.fillPath(path, ZVGFillNonZero);
        break;
      case GradientStar:
        gradient->setP0(float(sh.left), float(sh.top));
        gradient->setP1(float(sh.right), float(sh.bottom));
        c.setFillGradient(gradient);
        buildPath(path, sh.outline);
        c.fillPath(path, ZVGFillNonZero);
        break;
      default:
        buildPath(path, sh.outline);
        if (isStroke(scene))
          c.strokePath(path);
        else
          c.fillPath(path, ZVGFillNonZero);
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  ZVGGradientF::destroy(gradient);
  countPixels(state, scene, size);
  state.counters["painted"] = painted(target->words(), kSurface);
}

// --- AGG ----------------------------------------------------------------------

#ifdef ZV_HAVE_AGG
agg::rgba8 aggColour(uint32_t straight) {
  return agg::rgba8((straight >> 16) & 255, (straight >> 8) & 255, straight & 255, straight >> 24).premultiply();
}

void aggPath(agg::path_storage &path, const Outline &o) {
  path.remove_all();
  for (const Op &op : o) {
    switch (op.op) {
    case 0: path.move_to(op.p[0], op.p[1]); break;
    case 1: path.line_to(op.p[0], op.p[1]); break;
    case 3: path.curve4(op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]); break;
    case 4: path.close_polygon(); break;
    }
  }
}

void runAgg(benchmark::State &state, Scene scene, int size) {
  typedef agg::pixfmt_bgra32_pre PixFmt;
  typedef agg::renderer_base<PixFmt> Base;
  std::vector<uint32_t> pixels(size_t(kSurface) * kSurface);
  agg::rendering_buffer buf(reinterpret_cast<agg::int8u *>(pixels.data()), kSurface, kSurface, kSurface * 4);
  PixFmt pf(buf);
  Base base(pf);
  agg::renderer_scanline_aa_solid<Base> solid(base);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_p8 sl;
  agg::scanline_u8 slu;
  agg::path_storage path;
  agg::conv_curve<agg::path_storage> curves(path);
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curves);
  stroke.width(strokeWidth(scene));
  stroke.miter_limit(10);
  // The gradient: along x of its own space, mapped onto each shape's axis.
  typedef agg::span_interpolator_linear<> Interpolator;
  typedef agg::gradient_lut<agg::color_interpolator<agg::rgba8>, 256> Lut;
  typedef agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_x, Lut> Gradient;
  Lut lut;
  lut.remove_all();
  lut.add_color(0, aggColour(kStop0));
  lut.add_color(1, aggColour(kStop1));
  lut.build_lut();
  agg::gradient_x gx;
  agg::trans_affine mtx;
  Interpolator interpolator(mtx);
  agg::span_allocator<agg::rgba8> alloc;
  const agg::rgba8 colour = aggColour(solidColour(scene));
  solid.color(colour);
  const std::vector<Shape> &list = shapes(scene, size);
  for (auto _ : state) {
    for (const Shape &sh : list) {
      if (aggBar(scene)) {
        base.blend_bar(int(sh.left), int(sh.top), int(sh.right) - 1, int(sh.bottom) - 1, colour, 255);
        continue;
      }
      ras.reset();
      aggPath(path, sh.outline);
      if (isStroke(scene)) {
        ras.add_path(stroke);
      } else if (scene == RectPath || scene == FracRectPath || scene == FracRectFill || scene == RotatedRect || scene == Star ||
                 scene == GradientStar) {
        ras.add_path(path);
      } else {
        ras.add_path(curves);
      }
      if (scene == GradientStar) {
        const double dx = sh.right - sh.left, dy = sh.bottom - sh.top;
        const double len = std::sqrt(dx * dx + dy * dy);
        mtx = agg::trans_affine_scaling(len / 100.0) * agg::trans_affine_rotation(std::atan2(dy, dx)) *
              agg::trans_affine_translation(sh.left, sh.top);
        mtx.invert();
        Gradient span(interpolator, gx, lut, 0, 100);
        agg::render_scanlines_aa(ras, slu, base, alloc, span);
      } else {
        agg::render_scanlines(ras, sl, solid);
      }
    }
    benchmark::ClobberMemory();
  }
  countPixels(state, scene, size);
  state.counters["painted"] = painted(pixels.data(), kSurface);
}
#endif

// --- cairo --------------------------------------------------------------------

#ifdef ZV_HAVE_CAIRO
void cairoPath(cairo_t *cr, const Outline &o) {
  for (const Op &op : o) {
    switch (op.op) {
    case 0: cairo_move_to(cr, op.p[0], op.p[1]); break;
    case 1: cairo_line_to(cr, op.p[0], op.p[1]); break;
    case 3: cairo_curve_to(cr, op.p[0], op.p[1], op.p[2], op.p[3], op.p[4], op.p[5]); break;
    case 4: cairo_close_path(cr); break;
    }
  }
}

void setCairoColour(cairo_t *cr, uint32_t c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                        (c >> 24) / 255.0);
}

void runCairo(benchmark::State &state, Scene scene, int size) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSurface, kSurface);
  const std::vector<Shape> &list = shapes(scene, size);
  for (auto _ : state) {
    cairo_t *cr = cairo_create(surface);
    setCairoColour(cr, solidColour(scene));
    cairo_set_line_width(cr, strokeWidth(scene));
    cairo_set_miter_limit(cr, 10);
    for (const Shape &sh : list) {
      switch (scene) {
      case RectPath:
      case RectFill:
      case FracRectPath:
      case FracRectFill:
        cairo_rectangle(cr, sh.left, sh.top, sh.right - sh.left, sh.bottom - sh.top);
        cairo_fill(cr);
        break;
      case GradientStar: {
        cairo_pattern_t *p = cairo_pattern_create_linear(sh.left, sh.top, sh.right, sh.bottom);
        cairo_pattern_add_color_stop_rgb(p, 0, ((kStop0 >> 16) & 255) / 255.0, ((kStop0 >> 8) & 255) / 255.0,
                                         (kStop0 & 255) / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, ((kStop1 >> 16) & 255) / 255.0, ((kStop1 >> 8) & 255) / 255.0,
                                         (kStop1 & 255) / 255.0);
        cairo_set_source(cr, p);
        cairoPath(cr, sh.outline);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        break;
      }
      default:
        cairoPath(cr, sh.outline);
        if (isStroke(scene))
          cairo_stroke(cr);
        else
          cairo_fill(cr);
        break;
      }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  countPixels(state, scene, size);
  state.counters["painted"] = painted(reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(surface)),
                                      cairo_image_surface_get_stride(surface) / 4);
  cairo_surface_destroy(surface);
}
#endif

// The ratio table with one row per scene and size: this library's time over
// each peer's and over the faster one's.
class ShapeReporter : public zv_bench::RatioReporter {
public:
  ShapeReporter() : RatioReporter("1000 calls") {}

protected:
  void printRatios(const char *what, const std::vector<Ratio> &ratios) override {
    std::printf("\nratio (this library / peer, %s per %s; below 1 is faster)\n", what, unit());
    std::printf("  %-20s %6s %6s %6s\n", "scene/size", "agg", "cairo", "best");
    // The pairs come sorted by case, each case's peers together.
    for (size_t i = 0; i < ratios.size();) {
      const std::string &stem = ratios[i].caseName;
      double agg = 0, cairo = 0, best = 0;
      for (; i < ratios.size() && ratios[i].caseName == stem; ++i) {
        const Ratio &r = ratios[i];
        (r.peer == "agg" ? agg : cairo) = r.ratio();
        if (best == 0 || r.ratio() > best) best = r.ratio();
      }
      std::printf("  %-20s", stem.c_str());
      for (double v : {agg, cairo, best})
        if (v > 0)
          std::printf(" %6.2f", v);
        else
          std::printf(" %6s", "-");
      std::printf("\n");
    }
  }
};

void registerAll() {
  static const int kSizes[] = {8, 16, 32, 64, 128, 256};
  for (int s = 0; s < kScenes; ++s) {
    for (int size : kSizes) {
      char stem[64];
      std::snprintf(stem, sizeof stem, "%s/%03d", kSceneNames[s], size);
      const Scene scene = static_cast<Scene>(s);
      benchmark::RegisterBenchmark((std::string(stem) + "_zv").c_str(),
                                   [scene, size](benchmark::State &st) { runZv(st, scene, size); });
#ifdef ZV_HAVE_AGG
      benchmark::RegisterBenchmark((std::string(stem) + "_agg").c_str(),
                                   [scene, size](benchmark::State &st) { runAgg(st, scene, size); });
#endif
#ifdef ZV_HAVE_CAIRO
      benchmark::RegisterBenchmark((std::string(stem) + "_cairo").c_str(),
                                   [scene, size](benchmark::State &st) { runCairo(st, scene, size); });
#endif
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  sharedHeadlessPlatform();
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ShapeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

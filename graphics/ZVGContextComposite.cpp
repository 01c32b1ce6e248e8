// Shadows and compositing: the end of the context's indirect road.
//
// drawShadow turns a drawing made alone in a transparent pixmap into its
// shadow: the drawing's alpha in a map with a margin of half a kernel on
// every side, blurred by a separable Gaussian (a row pass, then a column
// pass of the same n coefficients through the convolution filter) and
// coloured with the state's shadow colour.  The kernel is normalised to sum
// to one, so a blurred shadow keeps the drawing's total opacity; its length
// is odd and at most kMaxShadowKernel, the length of the largest blur at
// unit scale.  A blur too small to form a kernel gives a sharp shadow.
//
// renderCompositeOp puts shadow and drawing onto the target.  Source-over
// plots them (the clip rectangle and clip mask apply as to any plot).  The
// other applied operators act on every pixel of the target's clip
// rectangle, the result stored through the clip mask (a pixel of mask
// coverage c becomes result x c + previous x (255 - c), per byte).  Where
// the layers cover the clip, each is brought into a map of the rectangle
// they cover together and composited with a copy of the target there;
// around it the layers are transparent, and each operator's result there is
// known from the target pixel alone (emptySourceOf), so no map reaches it.
//
// Units: pixels throughout; shadow offsets are truncated toward zero and not
// transformed; the blur's sigma is half the blur, scaled by the magnitude of
// the transform's horizontal factor.
#include "graphics/ZVGContext.h"

#include <cmath>
#include <cstring>

#include "core/ZVColour.h"
#include "core/ZVOwnedPtr.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/ZVGFilterConvolveMatrix.h"
#include "graphics/ZVGFilterFactory.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMapLock.h"
#include "graphics/internal/ZVGContextInternals.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// The largest blur; at unit scale its kernel has kMaxShadowKernel entries.
const double kMaxBlur = 42.666666666666664;

// A pixmap of the platform's default depth, cleared unless every pixel is
// about to be written; null when none.
ZVPixMap *temporaryPixMap(uint32_t width, uint32_t height, bool clear = true) {
  ZVPlatform *platform = ZVPlatform::instance();
  if (platform == nullptr || width < 1 || height < 1 || width > 65535 || height > 65535 ||
      ZVPixMapInternals::storageBytes(width, height, 32) > ZVGContext::kMaxTemporaryBytes)
    return nullptr;
  ZVPixMap *p = platform->createPixMap(width, height, 0);
  if (p != nullptr && clear &&
      !p->fillRect(ZVRect<int>(0, 0, static_cast<int>(width), static_cast<int>(height)), 0,
                   ZVG_COMP_SRC)) {
    delete p;
    p = nullptr;
  }
  return p;
}

// Copies the buffer rectangle r of source to (0, 0) of dest.
void copyOut(ZVPixMap *source, const ZVRect<int> &r, ZVPixMap *dest) {
  ZVPixMapLock from(source, ZVPixMap::LOCK_READ), to(dest, ZVPixMap::LOCK_DRAW);
  if (!from.ok() || !to.ok()) return;
  const size_t bytes = static_cast<size_t>(r.right - r.left) * 4;
  for (int y = r.top; y < r.bottom; ++y) std::memcpy(to.row(y - r.top), from.row(y) + r.left, bytes);
}

// Stores result (whose (0, 0) is buffer (r.left, r.top) of target) into
// the rectangle r of target, through the target's clip mask.
void storeThroughMask(const ZVPixMap *result, ZVPixMap *target, const ZVRect<int> &r) {
  ZVPixMapLock from(result, ZVPixMap::LOCK_READ);
  ZVPixMapLock to(target, ZVPixMap::LOCK_READ_WRITE);
  if (!from.ok() || !to.ok()) return;
  const ZVGClipRegion *mask = target->getClipMask();
  for (int y = r.top; y < r.bottom; ++y) {
    const uint32_t *in = from.row(y - r.top) - r.left;
    uint32_t *out = to.row(y);
    if (mask == nullptr) {
      std::memcpy(out + r.left, in + r.left, static_cast<size_t>(r.right - r.left) * 4);
      continue;
    }
    for (const ZVGSpan *s = mask->row(y); s != nullptr && s->coverage != 0; ++s) {
      int x0 = s->x, x1 = s->x + s->length;
      if (x0 < r.left) x0 = r.left;
      if (x1 > r.right) x1 = r.right;
      const unsigned char c = s->coverage, rest = static_cast<unsigned char>(255 - c);
      for (int x = x0; x < x1; ++x) {
        if (c == 255) {
          out[x] = in[x];
          continue;
        }
        // Each channel: the result scaled by c plus the target by 255 - c, at most 255.
        out[x] = (ZVColour(in[x]) * c + ZVColour(out[x]) * rest).value;
      }
    }
  }
}

// What an applied operator makes of a target pixel d under a transparent
// source: d itself (destination-over, destination-out, darken, lighten),
// d where its alpha is not 0 and 0 where it is (source-over, source-atop,
// xor: the formulas' transparent-destination cases), or 0 (source-in,
// destination-in, source-out, destination-atop).
enum EmptySource { KeepsTarget, KeepsVisibleTarget, ClearsTarget };

EmptySource emptySourceOf(ZVGCompOp op) {
  switch (op) {
    case ZVG_COMP_DST_OVER:
    case ZVG_COMP_DST_OUT:
    case ZVG_COMP_DARKEN:
    case ZVG_COMP_LIGHTEN:
      return KeepsTarget;
    case ZVG_COMP_SRC_IN:
    case ZVG_COMP_DST_IN:
    case ZVG_COMP_SRC_OUT:
    case ZVG_COMP_DST_ATOP:
      return ClearsTarget;
    default:
      return KeepsVisibleTarget;
  }
}

template <EmptySource E>
inline uint32_t underEmptySource(uint32_t d) {
  return E == KeepsTarget ? d : E == ClearsTarget || (d >> 24) == 0 ? 0 : d;
}

// Calls fn(y, x0, x1) for the runs of the rectangle r that lie outside u.
template <class Fn>
void forEachRunOutside(const ZVRect<int> &r, const ZVRect<int> &u, const Fn &fn) {
  for (int y = r.top; y < r.bottom; ++y) {
    if (u.isEmpty() || y < u.top || y >= u.bottom) {
      fn(y, r.left, r.right);
      continue;
    }
    if (r.left < u.left) fn(y, r.left, u.left);
    if (u.right < r.right) fn(y, u.right, r.right);
  }
}

// The composite of a layer that is transparent over the pixels of the clip
// rectangle outside u, through the target's clip mask (the mix of
// storeThroughMask).
template <EmptySource E>
void compositeEmptySource(ZVPixMap *target, const ZVRect<int> &clip, const ZVRect<int> &u) {
  const ZVGClipRegion *mask = target->getClipMask();
  if (E == KeepsTarget && mask == nullptr) return;  // nothing changes
  ZVPixMapLock to(target, ZVPixMap::LOCK_READ_WRITE);
  if (!to.ok()) return;
  forEachRunOutside(clip, u, [&](int y, int x0, int x1) {
    uint32_t *out = to.row(y);
    if (mask == nullptr) {
      for (int x = x0; x < x1; ++x) out[x] = underEmptySource<E>(out[x]);
      return;
    }
    for (const ZVGSpan *s = mask->row(y); s != nullptr && s->coverage != 0; ++s) {
      const int a = s->x > x0 ? s->x : x0, b = s->x + s->length < x1 ? s->x + s->length : x1;
      const unsigned char c = s->coverage, rest = static_cast<unsigned char>(255 - c);
      for (int x = a; x < b; ++x) {
        const uint32_t result = underEmptySource<E>(out[x]);
        out[x] = c == 255 ? result : (ZVColour(result) * c + ZVColour(out[x]) * rest).value;
      }
    }
  });
}

void compositeEmptySource(ZVGCompOp op, ZVPixMap *target, const ZVRect<int> &clip,
                          const ZVRect<int> &u) {
  switch (emptySourceOf(op)) {
    case KeepsTarget: compositeEmptySource<KeepsTarget>(target, clip, u); break;
    case KeepsVisibleTarget: compositeEmptySource<KeepsVisibleTarget>(target, clip, u); break;
    case ClearsTarget: compositeEmptySource<ClearsTarget>(target, clip, u); break;
  }
}

// Fills the map with what a source-over plot of `layer` with its top left
// at (x, y) leaves on a transparent map: the layer's own pixels, those of
// alpha 0 as 0, and 0 around them.
void placeLayer(ZVPixMap *map, ZVPixMap *layer, int64_t x, int64_t y) {
  const ZVRect<int> all(0, 0, static_cast<int>(map->getWidth()), static_cast<int>(map->getHeight()));
  if (layer->getBitsPerPixel() != 32 || map->getBitsPerPixel() != 32) {
    if (map->fillRect(all, 0, ZVG_COMP_SRC))
      map->plot(layer, zvSaturate32(x - map->getDrawingOriginX()), zvSaturate32(y - map->getDrawingOriginY()), 255);
    return;
  }
  ZVRect<int> r(zvSaturate32(x), zvSaturate32(y), zvSaturate32(x + layer->getWidth()),
                zvSaturate32(y + layer->getHeight()));
  r.intersect(all);
  if (r.isEmpty()) r = ZVRect<int>();
  ZVPixMapLock from(layer, ZVPixMap::LOCK_READ), to(map, ZVPixMap::LOCK_DRAW);
  if (!from.ok() || !to.ok()) return;
  for (int row = 0; row < all.bottom; ++row) {
    uint32_t *out = to.row(row);
    if (row < r.top || row >= r.bottom) {
      std::memset(out, 0, static_cast<size_t>(all.right) * 4);
      continue;
    }
    const uint32_t *in = from.row(static_cast<int>(row - y)) - x;
    std::memset(out, 0, static_cast<size_t>(r.left) * 4);
    for (int col = r.left; col < r.right; ++col) out[col] = (in[col] >> 24) != 0 ? in[col] : 0;
    std::memset(out + r.right, 0, static_cast<size_t>(all.right - r.right) * 4);
  }
}

// The buffer rectangle of the target that a layer of the given size placed
// at (left, top) in drawing coordinates covers, cut to the clip rectangle.
ZVRect<int> coveredBy(const ZVPixMap *target, const ZVRect<int> &clip, int64_t left, int64_t top,
                      uint32_t width, uint32_t height) {
  left += target->getDrawingOriginX();
  top += target->getDrawingOriginY();
  ZVRect<int> r(zvSaturate32(left), zvSaturate32(top), zvSaturate32(left + width), zvSaturate32(top + height));
  r.intersect(clip);
  return r.isEmpty() ? ZVRect<int>() : r;
}

// Whether the target can be drawn: 32-bit, with storage, and granting the
// lock, as the direct road's painters need it.
bool takesDrawing(ZVPixMap *target) { return ZVPixMapLock(target, ZVPixMap::LOCK_READ_WRITE).ok(); }

}  // namespace

unsigned ZVGContextInternals::shadowKernel(float blur, float horizontalScale, float *coefficients) {
  double b = blur;
  if (!(b > 0)) b = 0;  // NaN too
  if (b >= kMaxBlur) b = kMaxBlur;
  // sigma in 24.8, scaled by the magnitude of the horizontal factor (a
  // mirror blurs as much as its unmirrored form), capped at the largest
  // unit-scale sigma so that no kernel outgrows kMaxShadowKernel.
  const int32_t sigma256 = static_cast<int32_t>(b * 0.5 * 256);
  const int32_t scale16 = ZVUnit32<16>::fromDouble(std::fabs(static_cast<double>(horizontalScale))).raw;
  int64_t sigma = zvFixedMulWide(sigma256, scale16, 16);
  const int64_t maxSigma = static_cast<int32_t>(kMaxBlur * 0.5 * 256);
  if (sigma > maxSigma) sigma = maxSigma;
  if (b == 0 || sigma <= 0) {
    if (coefficients != nullptr) coefficients[0] = 1.0f;
    return 1;
  }
  const float s = static_cast<float>(sigma) / 256.0f;
  unsigned n = static_cast<unsigned>(std::ceil(static_cast<double>(s * 6.0f)));
  if ((n & 1) == 0) ++n;
  if (n > kMaxShadowKernel) n = kMaxShadowKernel;
  if (coefficients == nullptr) return n;
  const float norm = 1.0f / std::sqrt(s * s * 6.2831855f);
  float sum = 0;
  for (unsigned i = 0; i < n; ++i) {
    const float x = static_cast<float>(-static_cast<int>(n >> 1) + static_cast<int>(i));
    coefficients[i] = static_cast<float>(std::exp(static_cast<double>(-(x * x) / (2 * s * s)))) * norm;
    sum += coefficients[i];
  }
  for (unsigned i = 0; i < n; ++i) coefficients[i] /= sum;
  return n;
}

void ZVGContext::setShadowKernel(ZVGFilterConvolveMatrix *filter, ZVGFilterMatrix &matrix) {
  ZVGFilterMatrix &kernel = filter->getKernel();
  kernel.columns = matrix.columns;
  kernel.rows = matrix.rows;
  kernel.values = static_cast<ZVArray<float, 1> &&>(matrix.values);
  matrix.columns = 0;
  matrix.rows = 0;
}

ZVPixMap *ZVGContext::drawShadow(ZVPixMap *drawn, const ZVRect<int> &drawnArea,
                                 ZVRect<int> &shadowArea) {
  const ZVGContextState &s = *m_state;
  float coefficients[ZVGContextInternals::kMaxShadowKernel];
  const unsigned n = ZVGContextInternals::shadowKernel(s.shadowBlur, s.transform.a, coefficients);
  const uint32_t p = (n + 1) / 2;
  const uint32_t w = drawn->getWidth(), h = drawn->getHeight();
  const uint32_t mw = w + 2 * p, mh = h + 2 * p;

  // a holds the alpha and then its blur; b the blur's first pass and then
  // the shadow, handed to the caller.
  ZVOwnedPtr<ZVPixMap> a(temporaryPixMap(mw, mh));
  ZVOwnedPtr<ZVPixMap> b(a ? temporaryPixMap(mw, mh) : nullptr);
  if (!b) {
    ZVPlatform::prettyPrint(LOG_ERROR, "Couldn't allocate shadow alpha map\n");
    return nullptr;
  }
  {
    ZVPixMapLock from(drawn, ZVPixMap::LOCK_READ), to(a.get(), ZVPixMap::LOCK_DRAW);
    if (from.ok() && to.ok())
      for (uint32_t y = 0; y < h; ++y) {
        const uint32_t *in = from.row(static_cast<int>(y));
        uint32_t *out = to.row(static_cast<int>(y + p)) + p;
        for (uint32_t x = 0; x < w; ++x) out[x] = in[x] & 0xFF000000u;
      }
  }

  // A kernel of one coefficient (1.0) leaves the map as it is; without a
  // filter factory the shadow stays sharp.
  ZVPlatform *platform = ZVPlatform::instance();
  ZVGFilterFactory *factory = platform->getFilterFactory();
  ZVGFilterConvolveMatrix *filter =
      n > 1 && factory != nullptr
          ? static_cast<ZVGFilterConvolveMatrix *>(factory->create(ZVGFilter::ConvolveMatrix))
          : nullptr;
  if (filter != nullptr) {
    const ZVRect<int> region(0, 0, static_cast<int>(mw), static_cast<int>(mh));
    filter->setRegion(region);
    ZVGFilterMatrix row, column;
    if (row.resize(static_cast<int>(n), 1, 0) && column.resize(1, static_cast<int>(n), 0)) {
      for (unsigned i = 0; i < n; ++i) row.values[i] = column.values[i] = coefficients[i];
      setShadowKernel(filter, row);
      filter->apply(a.get(), b.get(), 0, 0);
      setShadowKernel(filter, column);
      filter->apply(b.get(), a.get(), 0, 0);
    }
    factory->destroy(filter);
  }

  // Colouring: the blurred alpha times the shadow colour's alpha.  The
  // shadow pixel depends on the blurred alpha alone: one word per value.
  {
    ZVPixMapLock from(a.get(), ZVPixMap::LOCK_READ), to(b.get(), ZVPixMap::LOCK_DRAW);
    if (from.ok() && to.ok()) {
      const uint32_t sa = s.shadowColour >> 24;
      const bool premultiply = b->isPremultiplied();
      uint32_t colourOf[256];
      for (uint32_t v = 0; v < 256; ++v) {
        uint8_t alpha = static_cast<uint8_t>((v * sa) / 255);
        uint8_t red = static_cast<uint8_t>(s.shadowColour >> 16);
        uint8_t green = static_cast<uint8_t>(s.shadowColour >> 8);
        uint8_t blue = static_cast<uint8_t>(s.shadowColour);
        if (premultiply) ZVGFilter::premultiply(red, green, blue, alpha);
        colourOf[v] = (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
      }
      for (uint32_t y = 0; y < mh; ++y) {
        const uint32_t *in = from.row(static_cast<int>(y));
        uint32_t *out = to.row(static_cast<int>(y));
        for (uint32_t x = 0; x < mw; ++x) out[x] = colourOf[in[x] >> 24];
      }
    }
  }

  const int64_t left = int64_t(ZVGContextInternals::truncateToInt(s.shadowOffset.x)) - p + drawnArea.left;
  const int64_t top = int64_t(ZVGContextInternals::truncateToInt(s.shadowOffset.y)) - p + drawnArea.top;
  shadowArea = ZVRect<int>(zvSaturate32(left), zvSaturate32(top), zvSaturate32(left + mw),
                           zvSaturate32(top + mh));
  return b.release();
}

bool ZVGContext::renderCompositeOp(ZVPixMap *drawnLayer, const ZVRect<int> &drawnArea,
                                   ZVPixMap *shadowLayer, const ZVRect<int> &shadowArea,
                                   bool shadowOutOfSight) {
  // Both layers are this function's to free, on every road.
  ZVOwnedPtr<ZVPixMap> drawn(drawnLayer), shadow(shadowLayer);
  ZVPixMap *target = m_state->pixmap;
  const uint32_t op = m_state->compOp;
  if ((op == ZVG_COMP_SRC_OVER || !target->getClipRect().isEmpty()) && !takesDrawing(target)) return false;
  if (op == ZVG_COMP_SRC_OVER) {
    if (shadow) target->plot(shadow.get(), shadowArea.left, shadowArea.top, 255);
    if (drawn) target->plot(drawn.get(), drawnArea.left, drawnArea.top, 255);
    return true;
  }
  const ZVGCompOp applied = zvCompositesThroughMap(op) ? static_cast<ZVGCompOp>(op) : ZVG_COMP_SRC_OVER;

  // Everything happens inside the target's clip rectangle.  The layers
  // are transparent outside the rectangle u they cover there, where the
  // operator's result follows from the target pixel alone; the maps cover
  // u only, their drawing origins making target drawing coordinates land
  // in them.
  const ZVRect<int> clip = target->getClipRect();
  if (clip.isEmpty()) return true;
  ZVRect<int> u;
  if (drawn)
    u = coveredBy(target, clip, drawnArea.left, drawnArea.top, drawn->getWidth(), drawn->getHeight());
  if (shadow) {
    const ZVRect<int> s = coveredBy(target, clip, shadowArea.left, shadowArea.top,
                                    shadow->getWidth(), shadow->getHeight());
    if (u.isEmpty())
      u = s;
    else if (!s.isEmpty())
      u.unite(s);
  }
  if (u.isEmpty()) {
    for (int pass = shadow || shadowOutOfSight ? 0 : 1; pass < 2; ++pass)
      compositeEmptySource(applied, target, clip, u);
    return true;
  }
  const uint32_t w = static_cast<uint32_t>(u.right - u.left);
  const uint32_t h = static_cast<uint32_t>(u.bottom - u.top);
  const int32_t ox = target->getDrawingOriginX() - u.left;
  const int32_t oy = target->getDrawingOriginY() - u.top;

  // The layers placed on maps of u, each layer freed once it is placed.
  ZVOwnedPtr<ZVPixMap> fullShadow, source, blend, result;
  const char *failure = nullptr;
  if (shadow) {
    fullShadow.reset(temporaryPixMap(w, h, false));
    if (!fullShadow) {
      failure = "Couldn't create temporary shadow composite map";
    } else {
      fullShadow->setDrawingOrigin(ox, oy);
      placeLayer(fullShadow.get(), shadow.get(), int64_t(shadowArea.left) + ox, int64_t(shadowArea.top) + oy);
    }
    shadow.reset();
  }
  if (failure == nullptr) {
    source.reset(temporaryPixMap(w, h, !drawn));
    if (!source) {
      failure = "Couldn't create temporary source composite map";
    } else if (drawn) {
      source->setDrawingOrigin(ox, oy);
      placeLayer(source.get(), drawn.get(), int64_t(drawnArea.left) + ox, int64_t(drawnArea.top) + oy);
    }
  }
  drawn.reset();
  // Every pixel of the maps is written before it is read: the layers'
  // maps by placeLayer, the blend map by a copy of the target, the result
  // map by the composite.
  if (failure == nullptr) {
    blend.reset(temporaryPixMap(w, h, false));
    result.reset(blend ? temporaryPixMap(w, h, false) : nullptr);
    if (!result) failure = "Couldn't create temporary blend composite map";
  }
  if (failure != nullptr) {
    ZVPlatform::prettyPrint(LOG_ERROR, failure);
    return false;
  }
  ZVGFilterComposite composite;
  composite.setRegion(ZVRect<int>(0, 0, static_cast<int>(w), static_cast<int>(h)));
  const ZVArray<ZVUnit32<16>, 1> noFactors;
  ZVPixMap *inputs[2] = {fullShadow.get(), source.get()};
  // A shadow out of sight is transparent over the whole clip rectangle.
  if (shadowOutOfSight) compositeEmptySource(applied, target, clip, ZVRect<int>());
  bool ok = true;
  for (ZVPixMap *input : inputs) {
    if (input == nullptr) continue;
    copyOut(target, u, blend.get());
    ZVArray<ZVPixMap *, 1> pair;
    if (pair.append(input) && pair.append(blend.get()) &&
        composite.apply(static_cast<ZVArray<ZVPixMap *, 1> &&>(pair), result.get(), applied, noFactors)) {
      storeThroughMask(result.get(), target, u);
      compositeEmptySource(applied, target, clip, u);
    } else {
      ok = false;
    }
  }
  return ok;
}

}  // namespace zorva

// The drawing context's state stack, accessors, clipping, paint set-up and
// static services.  Drawing is in ZVGContextDraw.cpp, shadows and
// compositing in ZVGContextComposite.cpp.
//
// Invariant kept by every member here: the pixmap's clip rectangle and clip
// mask are those of the current record after the constructor, setClip,
// setClipPath, save and restore.
#include "graphics/ZVGContext.h"

#include "graphics/ZVGRasteriser.h"

#include "core/ZVBase64.h"
#include "core/ZVSubString.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPaintServerRadial.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVGSpanTarget.h"
#include "platform/ZVPlatform.h"
#include "text_image/images/ZVPngEncoder.h"

namespace zorva {

void ZVGContextState::release() {
  delete clipRegion;
  clipRegion = nullptr;
  delete fillServer;
  fillServer = nullptr;
  delete strokeServer;
  strokeServer = nullptr;
}

ZVGContext::ZVGContext(ZVGPixMapBase *pixmap) : m_state(&m_bottom) {
  // The library's only pixmap implementation is ZVPixMap; platform pixmaps
  // derive from it.
  ZVPixMap *p = static_cast<ZVPixMap *>(pixmap);
  m_bottom.pixmap = p;
  if (p != nullptr) {
    const ZVRect<int> &c = p->getClipRect();
    const int64_t ox = p->getDrawingOriginX(), oy = p->getDrawingOriginY();
    m_bottom.clip = ZVRect<int>(static_cast<int>(c.left - ox), static_cast<int>(c.top - oy),
                                static_cast<int>(c.right - ox), static_cast<int>(c.bottom - oy));
    m_pixmapClip = m_bottom.clip;
  } else {
    m_bottom.clip = ZVRect<int>(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
  }
}

ZVGContext::~ZVGContext() {
  delete m_rasteriser;
  while (m_state != &m_bottom) restore();
  m_bottom.release();
  // The mask belonged to the bottom record: the pixmap must not keep it.
  // Nor the rectangle: a clip path that ran out of memory empties it, and a
  // later context on the same pixmap would start from that and draw nothing.
  if (m_bottom.pixmap != nullptr) {
    m_bottom.pixmap->setClipMask(nullptr);
    m_bottom.pixmap->setClipRect(m_pixmapClip);
  }
}

// --- stack --------------------------------------------------------------------

bool ZVGContext::save() {
  const ZVGContextState &cur = *m_state;
  ZVGContextState *s = new ZVGContextState;
  if (s == nullptr) return false;
  static_cast<ZVGContextValues &>(*s) = cur;

  // All or nothing: a record without the clip region would draw unclipped,
  // one without a paint server would draw the plain colour.
  bool ok = true;
  if (cur.clipRegion != nullptr) {
    s->clipRegion = new ZVGClipRegion(*cur.clipRegion);
    ok = s->clipRegion != nullptr && s->clipRegion->hasSpans() == cur.clipRegion->hasSpans();
  }
  if (ok && cur.fillServer != nullptr) {
    s->fillServer = static_cast<ZVGPaintServerGradient *>(cur.fillServer->clone());
    ok = s->fillServer != nullptr;
  }
  if (ok && cur.strokeServer != nullptr) {
    s->strokeServer = static_cast<ZVGPaintServerGradient *>(cur.strokeServer->clone());
    ok = s->strokeServer != nullptr;
  }
  if (!ok) {
    s->release();
    delete s;
    return false;
  }
  s->previous = m_state;
  m_state = s;
  if (s->pixmap != nullptr) s->pixmap->setClipMask(s->clipRegion);
  return true;
}

void ZVGContext::restore() {
  ZVGContextState *popped = m_state;
  if (popped->previous == nullptr) return;
  m_state = popped->previous;
  // The pixmap stops pointing at the popped mask before it is freed.
  applyClip();
  popped->release();
  delete popped;
}

void ZVGContext::applyClip() {
  if (m_state->pixmap == nullptr) return;
  m_state->pixmap->setClipRect(m_state->clip);
  m_state->pixmap->setClipMask(m_state->clipRegion);
}

// --- accessors ----------------------------------------------------------------

ZVGPixMapBase *ZVGContext::getPixMap() const { return m_state->pixmap; }

uint8_t ZVGContext::getBPP() const {
  return m_state->pixmap != nullptr ? static_cast<uint8_t>(m_state->pixmap->getBitsPerPixel())
                                    : 0;
}

void ZVGContext::setFillColour(uint32_t colour) {
  m_state->fillColour = colour;
  delete m_state->fillServer;
  m_state->fillServer = nullptr;
  m_state->fillDisabled = false;
}

void ZVGContext::setStrokeColour(uint32_t colour) {
  m_state->strokeColour = colour;
  delete m_state->strokeServer;
  m_state->strokeServer = nullptr;
  m_state->strokeDisabled = false;
}

bool ZVGContext::setLineDash(const float *lengths, uint32_t count, float offset) {
  if (count > ZVGContextState::kMaxDashes || (count > 0 && lengths == nullptr)) return false;
  for (uint32_t i = 0; i < count; ++i) m_state->dashes[i] = lengths[i];
  m_state->dashCount = count;
  m_state->dashOffset = offset;
  return true;
}

void ZVGContext::setShadow(ZVPointF offset, float blur, uint32_t colour) {
  m_state->shadowOffset = offset;
  m_state->shadowBlur = blur;
  m_state->shadowColour = colour;
}

// --- clipping -----------------------------------------------------------------

void ZVGContext::setClip(const ZVRect<int> &rect) {
  m_state->clip.intersect(rect);
  if (m_state->pixmap != nullptr) m_state->pixmap->setClipRect(m_state->clip);
}

bool ZVGContext::setClipPath(const ZVGPathF &path, ZVGFillRule rule) {
  const ZVGPathFPrivates *p = path.getPrivates();
  if (p == nullptr) return true;
  // The mask is read in buffer coordinates: the pixmap's drawing origin
  // follows the transform.
  ZVTransform t(m_state->transform);
  if (m_state->pixmap != nullptr) {
    t.e += ZVUnit32<8>::fromInt(m_state->pixmap->getDrawingOriginX());
    t.f += ZVUnit32<8>::fromInt(m_state->pixmap->getDrawingOriginY());
  }
  bool filled = false;
  ZVGClipRegion *region = ZVGClipRegion::create(*p, t, rule, &filled);
  // The old mask leaves the pixmap before it is freed.
  if (m_state->pixmap != nullptr) m_state->pixmap->setClipMask(region);
  delete m_state->clipRegion;
  m_state->clipRegion = region;
  // A region's columns and rows are 16-bit: on a pixmap beyond them it
  // cannot describe the clip.
  const bool fits = m_state->pixmap == nullptr || ZVGSpanTarget::fits(*m_state->pixmap);
  if (region != nullptr && filled && fits) return true;
  // Fail closed: an empty clip rectangle lets nothing through.
  ZVRect<int> &c = m_state->clip;
  c = ZVRect<int>(c.left, c.top, c.left, c.top);
  if (m_state->pixmap != nullptr) m_state->pixmap->setClipRect(c);
  return false;
}

// --- paint servers ------------------------------------------------------------

void ZVGContext::setFillGradient(ZVGGradientF *gradient) {
  configGradientPaintServer(m_state->fillServer, m_state->fillDisabled, m_state->fillColour,
                            gradient);
}

void ZVGContext::setStrokeGradient(ZVGGradientF *gradient) {
  configGradientPaintServer(m_state->strokeServer, m_state->strokeDisabled,
                            m_state->strokeColour, gradient);
}

void ZVGContext::configGradientPaintServer(ZVGPaintServerGradient *&slot, bool &disabled,
                                           uint32_t &colour, ZVGGradientF *gradient) {
  (void)colour;  // the colour's alpha stays the paint's opacity
  if (gradient == nullptr) {
    delete slot;
    slot = nullptr;
    disabled = false;
    return;
  }
  const ZVGGradientFPrivates *g = gradient->getPrivates();
  if (g == nullptr) return;
  const bool radial = g->isRadial();
  // Radial gradients are drawn round only: another aspect ratio paints
  // nothing with this paint, and leaves the colour for later drawings.
  if (radial && g->getAspectRatio().raw != ZVUnit32<16>::kOne) {
    disabled = true;
    return;
  }
  const int wanted = radial ? ZVGPaintServer::TypeRadial : ZVGPaintServer::TypeLinear;
  if (slot == nullptr || slot->getType() != wanted) {
    delete slot;
    slot = radial ? static_cast<ZVGPaintServerGradient *>(new ZVGPaintServerRadial)
                  : static_cast<ZVGPaintServerGradient *>(new ZVGPaintServerLinear);
    if (slot == nullptr) {
      disabled = false;
      return;
    }
  }
  disabled = false;
  if (slot->getType() == ZVGPaintServer::TypeRadial)
    static_cast<ZVGPaintServerRadial *>(slot)->setRadius(g->getEndRadius());
  // The colour table depends on the stops alone: built from the same ones
  // already, it stays.
  const ZVArray<ZVGGradientStop, 1> &stops = g->getStops();
  const bool sameStops = slot->builtFrom(g->getSerial(), stops.getCount());
  if (!sameStops) slot->reset();
  slot->setUserSpace(1);
  slot->setP0(ZVPoint(g->getP0()));
  slot->setP1(ZVPoint(g->getP1()));
  if (!sameStops)
    for (unsigned int i = 0; i < stops.getCount(); ++i) slot->addStop(stops[i].offset, stops[i].colour);
  const uint32_t spread = g->getSpreadMethod();
  if (spread <= ZVGGradientF::SpreadRepeat) slot->setSpread(spread);
  if (!sameStops) {
    slot->created();
    slot->setStopsSource(g->getSerial(), stops.getCount());
  }
}

// --- static services ----------------------------------------------------------

ZVGPixMapBase *ZVGContext::createPixMap(uint32_t width, uint32_t height, uint8_t bitsPerPixel,
                                        bool accelerated) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535) return nullptr;
  ZVPlatform *platform = ZVPlatform::instance();
  if (platform == nullptr) return nullptr;
  ZVPixMap *p = nullptr;
  if (accelerated) p = platform->createAcceleratedPixMap(width, height, bitsPerPixel);
  if (p == nullptr) p = platform->createPixMap(width, height, bitsPerPixel);
  return p;
}

void ZVGContext::deletePixMap(ZVGPixMapBase *pixmap) { delete pixmap; }

ZVString ZVGContext::createPixMapEncodingBase64(ZVGPixMapBase *pixmap) {
  if (pixmap == nullptr) return ZVString();
  ZVPngEncoder *encoder = ZVPngEncoder::create(0x45);
  if (encoder == nullptr) return ZVString();
  ZVString text;
  uint32_t size = 0;
  const char *bytes = encoder->encodeAll(static_cast<ZVPixMap *>(pixmap), size);
  if (bytes != nullptr) {
    text = zv_base64_encode(ZVSubString(bytes, size));
    encoder->release(bytes);
  }
  delete encoder;
  return text;
}

}  // namespace zorva

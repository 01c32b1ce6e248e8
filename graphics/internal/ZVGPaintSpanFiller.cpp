// Gradient span painters.  See ZVGPaintSpanFiller.h.
#include "graphics/internal/ZVGPaintSpanFiller.h"

#include "graphics/ZVGRasteriser.h"
#include "graphics/internal/ZVGSweep.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGPaintSpanFiller::ZVGPaintSpanFiller(ZVPixMap *pixmap, ZVGPaintServer *server, uint8_t opacity)
    : ZVGSpanTarget(server != nullptr ? pixmap : nullptr), m_server(server), m_opacity(opacity) {
  if (getPixMap() == nullptr)
    return;
  m_originX = pixmap->getDrawingOriginX();
  m_originY = pixmap->getDrawingOriginY();
}

void ZVGPaintSpanFiller::startRowRadial(int16_t y) { Radial::beginRow(*this, y); }

void ZVGPaintSpanFiller::flush() { Radial::flush(*this); }

void ZVGPaintSpanFiller::flushLinearPad() { LinearPad::flush(*this); }

void ZVGPaintSpanFiller::flushLinearReflect() { LinearReflect::flush(*this); }

void ZVGPaintSpanFiller::flushLinearRepeat() { LinearRepeat::flush(*this); }

namespace {

template <class Paint>
void sweep(const ZVGRasteriser &rasteriser, ZVGPaintSpanFiller &filler) {
  ZVGPaintSpanFiller::Painter<Paint> painter(filler);
  rasteriser.sweepPaint(painter);
}

// Finishes the rasteriser and, when its target can be painted, paints it
// with paint(filler) (false: nothing painted); the filler's end unlocks it.
template <class Paint>
bool fillTarget(ZVGRasteriser &rasteriser, ZVGPaintServer &server, uint8_t opacity, Paint paint) {
  if (!rasteriser.finish())
    return false;
  ZVGPaintSpanFiller filler(rasteriser.target(), &server, opacity);
  return filler.getPixMap() != nullptr && paint(filler);
}

}  // namespace

bool ZVGPaintSpanFiller::fill(ZVGRasteriser &rasteriser, ZVGPaintServer *server,
                              uint8_t opacity) {
  if (server == nullptr)
    return false;
  switch (server->getType()) {
  case ZVGPaintServer::TypeLinear:
    return fillLinear(rasteriser, *static_cast<ZVGPaintServerLinear *>(server), opacity);
  case ZVGPaintServer::TypeRadial:
    return fillRadial(rasteriser, *static_cast<ZVGPaintServerRadial *>(server), opacity);
  default:
    return false;
  }
}

bool ZVGPaintSpanFiller::fillLinear(ZVGRasteriser &rasteriser, ZVGPaintServerLinear &server,
                                    uint8_t opacity) {
  return fillTarget(rasteriser, server, opacity, [&](ZVGPaintSpanFiller &filler) {
    switch (server.getSpread()) {
    case ZVGGradientF::SpreadPad: sweep<LinearPad>(rasteriser, filler); return true;
    case ZVGGradientF::SpreadReflect: sweep<LinearReflect>(rasteriser, filler); return true;
    case ZVGGradientF::SpreadRepeat: sweep<LinearRepeat>(rasteriser, filler); return true;
    default: return false;
    }
  });
}

bool ZVGPaintSpanFiller::fillRadial(ZVGRasteriser &rasteriser, ZVGPaintServerRadial &server,
                                    uint8_t opacity) {
  return fillTarget(rasteriser, server, opacity, [&](ZVGPaintSpanFiller &filler) {
    sweep<Radial>(rasteriser, filler);
    return true;
  });
}

}  // namespace zorva

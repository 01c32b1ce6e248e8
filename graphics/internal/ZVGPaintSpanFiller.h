// Gradient span painters: spans of equal coverage painted from a gradient
// server's colour table into a locked 32-bit pixmap.
//
// One painter object serves every gradient paint; what differs per paint is
// the row set-up and the flush, chosen at compile time by a paint policy so
// that a row carries no per-pixel dispatch:
//   Radial         the radial server is asked for a colour at every pixel;
//   LinearPad      the linear server's 16.16 position steps through the
//   LinearReflect  table, its index clamped, mirrored or wrapped.
//   LinearRepeat
// Fully covered spans of an opaque linear gradient at full opacity are plain
// stores of table colours; everything else is scaled by
// (coverage x opacity) / 255 and blended by source-over.  A linear gradient
// without stops paints nothing.
//
// Protocol: construct over the target (locks it for reading and writing
// until the painter is destroyed; getPixMap() is null, and nothing is
// painted, without a server, when the lock is refused or the target is not
// a 32-bit pixmap with pixels and 16-bit dimensions); then per row a row
// set-up, addSpan... in increasing x, a flush of what is pending.  Target,
// pending span and merging are those of every span painter
// (ZVGSpanTarget.h).  The sweeps of
// ZVGRasteriser drive it through Painter<Paint> (beginRow, addSpan, endRow);
// fill() does the whole fill of a finished rasteriser.
//
// Units: rows and columns handed in are pixels of the target's buffer; the
// server is stepped in pixels relative to the drawing origin.  Spans are
// clamped to the target's clip columns.  The server's transform() must have
// run for this drawing.  Painting never allocates.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGPAINTSPANFILLER_H
#define ZV_GRAPHICS_INTERNAL_ZVGPAINTSPANFILLER_H

#include <cstddef>
#include <cstdint>

#include "core/ZVColour.h"
#include "core/ZVMemory.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPaintServerRadial.h"
#include "graphics/internal/ZVGSpanTarget.h"
#include "graphics/internal/ZVPixMapInternals.h"

namespace zorva {

class ZVPixMap;
class ZVGRasteriser;

class ZVGPaintSpanFiller : public ZVGSpanTarget {
public:
  ZV_MEMORY_OPERATORS

  ZVGPaintSpanFiller(ZVPixMap *pixmap, ZVGPaintServer *server, uint8_t opacity);
  ZVGPaintSpanFiller(const ZVGPaintSpanFiller &) = delete;
  ZVGPaintSpanFiller &operator=(const ZVGPaintSpanFiller &) = delete;

  ZVGPaintServer *getServer() const { return m_server; }
  uint8_t getOpacity() const { return m_opacity; }

  // Paints the cells of a rasteriser whose pass drew into a target: finishes
  // it, paints with the server by its type (fillLinear or fillRadial; nothing
  // for another type); the target is unlocked again when it returns.  False
  // when nothing could be painted.
  static bool fill(ZVGRasteriser &rasteriser, ZVGPaintServer *server, uint8_t opacity);
  // The same for a linear server, through the painter of its spread (nothing
  // for a spread outside 0..2).
  static bool fillLinear(ZVGRasteriser &rasteriser, ZVGPaintServerLinear &server,
                         uint8_t opacity);
  // The same for a radial server, asked for a colour at every pixel.
  static bool fillRadial(ZVGRasteriser &rasteriser, ZVGPaintServerRadial &server,
                         uint8_t opacity);

  // --- paint policies -------------------------------------------------------
  struct Radial;
  template <int Spread> struct Linear;
  using LinearPad = Linear<ZVGGradientF::SpreadPad>;
  using LinearReflect = Linear<ZVGGradientF::SpreadReflect>;
  using LinearRepeat = Linear<ZVGGradientF::SpreadRepeat>;

  // The painter protocol of the sweeps and holder renderers for one paint.
  template <class Paint>
  class Painter {
  public:
    explicit Painter(ZVGPaintSpanFiller &filler) : m_filler(filler) {}
    void beginRow(int y) { Paint::beginRow(m_filler, y); }
    void addSpan(int16_t start, int16_t end, uint8_t coverage) {
      m_filler.queue<Paint>(start, end, coverage);
    }
    void endRow() {
      if (m_filler.hasPending())
        Paint::flush(m_filler);
    }

  private:
    ZVGPaintSpanFiller &m_filler;
  };

  // --- the operations by name ------------------------------------------------
  // Linear row set-up for buffer row y: nothing pending, the row address,
  // the server's row at y minus the origin.
  void startRow(int16_t y);
  // Radial row set-up (the same with the radial server's row).
  void startRowRadial(int16_t y);
  void addSpan(int16_t start, int16_t end, uint8_t coverage) { queue<Radial>(start, end, coverage); }
  void addSpanLinearPad(int16_t start, int16_t end, uint8_t coverage) {
    queue<LinearPad>(start, end, coverage);
  }
  void addSpanLinearReflect(int16_t start, int16_t end, uint8_t coverage) {
    queue<LinearReflect>(start, end, coverage);
  }
  void addSpanLinearRepeat(int16_t start, int16_t end, uint8_t coverage) {
    queue<LinearRepeat>(start, end, coverage);
  }
  void flush();
  void flushLinearPad();
  void flushLinearReflect();
  void flushLinearRepeat();

private:
  // Queues a span, painting the pending one by the paint's flush when the
  // two cannot merge.
  template <class Paint>
  void queue(int16_t start, int16_t end, uint8_t coverage) {
    queueSpan(start, end, coverage, [this] { Paint::flush(*this); });
  }

  // The combined coverage factor of the pending span.
  uint8_t pendingFactor() const {
    return static_cast<uint8_t>((unsigned(m_pendingCoverage) * m_opacity) / 255);
  }

  ZVGPaintServer *m_server;
  uint8_t m_opacity;             // 255 for fully opaque paint
  int32_t m_originX = 0;         // target's drawing origin [px]
  int32_t m_originY = 0;
};

// Radial: one colour per pixel from the server, stored when opaque after
// scaling, blended otherwise.  The server's flags are not consulted.
struct ZVGPaintSpanFiller::Radial {
  static void beginRow(ZVGPaintSpanFiller &f, int y) {
    f.resetRow(y);
    static_cast<ZVGPaintServerRadial *>(f.m_server)->startRow(y - f.m_originY);
  }
  static void flush(ZVGPaintSpanFiller &f) {
    int start, end;
    if (!f.takePending(start, end))
      return;
    auto *server = static_cast<ZVGPaintServerRadial *>(f.m_server);
    server->startSpan(start - f.m_originX);
    const uint8_t a = f.pendingFactor();
    uint32_t *p = f.m_row + start;
    for (int n = end - start; n > 0; --n, ++p) {
      ZVColour c(server->getColour());
      c *= a;
      if (c.getAlpha() == 255)
        *p = c.value;
      else
        c.blendOnto(*p);
    }
  }
};

// Linear: one table lookup per pixel, the index mapped by the spread.
template <int Spread>
struct ZVGPaintSpanFiller::Linear {
  static uint32_t lookup(ZVGPaintServerLinear *s) {
    if (Spread == ZVGGradientF::SpreadPad)
      return s->lookupPad();
    if (Spread == ZVGGradientF::SpreadReflect)
      return s->lookupReflect();
    return s->lookupRepeat();
  }
  static void beginRow(ZVGPaintSpanFiller &f, int y) {
    f.resetRow(y);
    static_cast<ZVGPaintServerLinear *>(f.m_server)->startRow(y - f.m_originY);
  }
  static void flush(ZVGPaintSpanFiller &f) {
    auto *server = static_cast<ZVGPaintServerLinear *>(f.m_server);
    int start, end;
    if (!f.takePending(start, end) || !server->hasStops())
      return;
    server->startSpan(start - f.m_originX);
    uint32_t *p = f.m_row + start;
    const int n = end - start;
    if (f.m_pendingCoverage == 255 && f.m_opacity == 255 && server->isOpaque()) {
      for (int i = 0; i < n; ++i)
        p[i] = lookup(server);
      return;
    }
    const uint8_t a = f.pendingFactor();
    if (n < 4) {
      for (int i = 0; i < n; ++i) {
        ZVColour c(lookup(server));
        c *= a;
        c.blendOnto(p[i]);
      }
      return;
    }
    // Longer runs: the table colours gathered a batch at a time, then
    // scaled and blended in the pixel lanes.
    uint32_t colours[kBatch];
    for (int done = 0; done < n;) {
      const int k = n - done < kBatch ? n - done : kBatch;
      for (int i = 0; i < k; ++i)
        colours[i] = lookup(server);
      ZVPixMapInternals::blendScaled(p + done, colours, k, a);
      done += k;
    }
  }
  static const int kBatch = 64;
};

inline void ZVGPaintSpanFiller::startRow(int16_t y) { LinearPad::beginRow(*this, y); }

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGPAINTSPANFILLER_H

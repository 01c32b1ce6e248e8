// The solid-colour span painter: writes spans of equal coverage in one
// premultiplied colour into a locked 32-bit pixmap.
//
// Protocol: construct (locks the pixmap for reading and writing until the
// painter is destroyed; on a refused lock, a pixmap that is not 32-bit, has
// no pixels, or is too large for 16-bit columns and rows, getPixMap()
// answers null and nothing is painted); then, per row, beginRow(y), any
// number of addSpan in increasing x, endRow().  It plugs into the sweeps of
// ZVGRasteriser (ZVGSweep.h) and into the holder renderers.  Target, pending
// span and merging are those of every span painter (ZVGSpanTarget.h).
//
// Units: columns and rows are pixels of the target's buffer; coverage 0..255.
// Spans are clamped to the target's clip columns when painted; the row must
// lie inside the buffer (the sweeps and renderers keep it there).  Painting
// never allocates.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGSOLIDSPANFILLER_H
#define ZV_GRAPHICS_INTERNAL_ZVGSOLIDSPANFILLER_H

#include <cstddef>
#include <cstdint>

#include "core/ZVColour.h"
#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVGSpanTarget.h"
#include "graphics/internal/ZVPixMapInternals.h"

namespace zorva {

class ZVGSolidSpanFiller : public ZVGSpanTarget {
public:
  ZV_MEMORY_OPERATORS

  ZVGSolidSpanFiller(ZVPixMap *pixmap, uint32_t colour);
  ZVGSolidSpanFiller(const ZVGSolidSpanFiller &) = delete;
  ZVGSolidSpanFiller &operator=(const ZVGSolidSpanFiller &) = delete;

  uint32_t getColour() const { return m_colour; }

  // Row set-up for buffer row y: nothing pending.
  void beginRow(int y) { resetRow(y); }

  // Queues [start, end) at coverage, merging with a touching pending span.
  // A single pixel that cannot merge (an edge cell's) is painted at once:
  // it lies right of the pending span, so the order of the two paints
  // changes no pixel.
  __attribute__((always_inline)) void addSpan(int16_t start, int16_t end, uint8_t coverage) {
    if (end - start == 1 && !(m_pendingEnd == start && m_pendingCoverage == coverage)) {
      paintPixel(start, coverage);
      return;
    }
    queueSpan(start, end, coverage, [this] { flush(); });
  }

  // Paints pixel x of the row begun last (nothing outside the clip columns)
  // in the colour scaled by coverage.
  void paintPixel(int x, uint8_t coverage) {
    if (!insideClip(x) || (m_colour >> 24) == 0) return;
    const uint64_t c = coverage == 255 ? m_lanes : ZVColour::scaleLanes(m_lanes, coverage);
    m_row[x] = (c >> 48) == 255 ? ZVColour::fromLanes(c) : ZVColour::overLanes(c, m_row[x]);
  }

  // Paints the pending span in the colour scaled by its coverage.
  void flush() {
    int start, end;
    if (!takePending(start, end) || (m_colour >> 24) == 0) return;
    paintScaled(start, end, scaled(m_pendingCoverage));
  }

  // The colour scaled by a coverage: the colour itself at full coverage.
  uint32_t scaled(uint8_t coverage) const {
    return coverage == 255 ? m_colour : (ZVColour(m_colour) * coverage).value;
  }

  // Paints [start, end) of the row begun last (inside the clip columns,
  // start < end) in c, a colour already scaled: stored when opaque, blended
  // by source-over otherwise.  Edge pixels and short runs go word by word,
  // longer runs through the pixel lanes.
  void paintScaled(int start, int end, uint32_t c) {
    uint32_t *p = m_row + start;
    const int n = end - start;
    if ((c >> 24) == 255) {
      if (n < 8) {
        for (int i = 0; i < n; ++i) p[i] = c;
      } else {
        ZVPixMapInternals::storeSpan(p, n, c);
      }
      return;
    }
    if (n < 4) {
      const ZVColour one(c);
      for (int i = 0; i < n; ++i) one.blendOnto(p[i]);
    } else {
      ZVPixMapInternals::blendSpan(p, n, c);
    }
  }

  // Paints what is still pending at the end of a row.
  void endRow() {
    if (hasPending()) flush();
  }

private:
  uint32_t m_colour;  // premultiplied 0xAARRGGBB
  uint64_t m_lanes;   // the colour in ZVColour's 64-bit lanes
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGSOLIDSPANFILLER_H

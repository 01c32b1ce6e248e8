// The solid-colour span painter: writes spans of equal coverage in one
// premultiplied colour into a locked 32-bit pixmap.
//
// Protocol: construct (locks the pixmap for reading and writing; on a
// refused lock, a pixmap that is not 32-bit, has no pixels, or is too large
// for 16-bit columns and rows, getPixMap() answers null and nothing is
// painted); then, per row, beginRow(y), any number of addSpan in increasing
// x, endRow(); finally the fill operation unlocks the pixmap
// (ZVPixMap::unlock) when getPixMap() was not null.  It plugs into the sweeps
// of ZVGRasteriser (ZVGSweep.h) and into the holder renderers.
//
// Merging: a span that starts exactly where the pending one ends, with the
// same coverage, extends it; anything else flushes the pending span first.
// So the inside of a shape is one store per row.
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
#include "graphics/internal/ZVPixMapInternals.h"

namespace zorva {

class ZVGSolidSpanFiller {
public:
  ZV_MEMORY_OPERATORS

  ZVGSolidSpanFiller(ZVPixMap *pixmap, uint32_t colour);
  ZVGSolidSpanFiller(const ZVGSolidSpanFiller &) = delete;
  ZVGSolidSpanFiller &operator=(const ZVGSolidSpanFiller &) = delete;

  // The locked target, or null when nothing can be painted.
  ZVPixMap *getPixMap() const { return m_pixmap; }
  uint32_t getColour() const { return m_colour; }

  // Row set-up for buffer row y: nothing pending.
  void beginRow(int y) {
    m_pendingEnd = -1;
    m_pendingCoverage = 0;
    m_row = m_pixels + static_cast<ptrdiff_t>(y) * m_stride;
  }

  // Queues [start, end) at coverage, merging with a touching pending span.
  void addSpan(int16_t start, int16_t end, uint8_t coverage) {
    if (m_pendingEnd >= 0) {
      if (m_pendingEnd == start && m_pendingCoverage == coverage) {
        m_pendingEnd = end;
        return;
      }
      flush();
    }
    m_pendingCoverage = coverage;
    m_pendingStart = start;
    m_pendingEnd = end;
  }

  // Paints the pending span: the colour scaled by its coverage, stored when
  // that is opaque, blended by source-over otherwise.
  void flush() {
    const int16_t endColumn = m_pendingEnd;
    m_pendingEnd = -1;
    if ((m_colour >> 24) == 0) return;
    ZVColour c(m_colour);
    c *= m_pendingCoverage;
    const int start = m_pendingStart < m_clipLeft ? m_clipLeft : m_pendingStart;
    const int end = endColumn > m_clipRight ? m_clipRight : endColumn;
    if (start >= end) return;
    uint32_t *p = reinterpret_cast<uint32_t *>(m_row) + start;
    const int n = end - start;
    if (n == 1) {
      // Edge pixels come one at a time: no loop set-up for them.
      if ((c.value >> 24) == 255)
        *p = c.value;
      else
        c.blendOnto(*p);
      return;
    }
    if ((c.value >> 24) == 255) {
      for (int i = 0; i < n; ++i) p[i] = c.value;
    } else {
      ZVPixMapInternals::blendSpan(p, n, c.value);
    }
  }

  // Paints what is still pending at the end of a row.
  void endRow() {
    if (m_pendingEnd >= 0) flush();
  }

private:
  ZVPixMap *m_pixmap = nullptr;  // null when the lock failed or the target is refused
  uint8_t *m_pixels = nullptr;   // locked pixels, row 0
  uint8_t *m_row = nullptr;      // first pixel of the row being painted
  uint8_t m_pendingCoverage = 0;
  int16_t m_pendingStart = 0;
  int16_t m_pendingEnd = -1;     // -1: nothing pending
  uint32_t m_colour;             // premultiplied 0xAARRGGBB
  ptrdiff_t m_stride = 0;        // [bytes] row to row
  int16_t m_clipLeft = 0;        // target's clip columns [px], right exclusive
  int16_t m_clipRight = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGSOLIDSPANFILLER_H

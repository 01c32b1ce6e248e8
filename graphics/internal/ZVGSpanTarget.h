// What the two span painters (ZVGSolidSpanFiller, ZVGPaintSpanFiller) share:
// their target, locked for reading and writing for the painter's life, its
// clip columns, the row being painted and the one span waiting to be painted.
//
// Painters address pixels with 16-bit columns and rows, so a target must be
// a 32-bit pixmap with storage whose width and height are at most 32767; a
// painter over anything else, or over a pixmap refusing the lock, holds
// nothing (getPixMap() is null) and paints nothing.  The lock ends when the
// painter is destroyed (ZVPixMapLock).  The clip columns lie inside the
// buffer: an empty clip that starts beyond the right edge is pulled back to
// it.
//
// Merging: a span that starts exactly where the pending one ends, with the
// same coverage, extends it; anything else paints the pending span first.
// So the inside of a shape is one paint per row.  Units: columns [px], right
// exclusive; stride [bytes]; coverage 0..255.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H
#define ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H

#include <cstddef>
#include <cstdint>

#include "core/ZVMemory.h"
#include "graphics/ZVPixMapLock.h"

namespace zorva {

class ZVPixMap;

class ZVGSpanTarget {
public:
  ZV_MEMORY_OPERATORS

  // Whether painters can address the pixmap's rows and columns.
  static bool fits(const ZVPixMap &pixmap);

  // The locked target, or null when nothing can be painted.
  ZVPixMap *getPixMap() const { return m_pixmap; }

protected:
  // Locks pixmap (may be null) when a painter can take it.
  explicit ZVGSpanTarget(ZVPixMap *pixmap);
  ZVGSpanTarget(const ZVGSpanTarget &) = delete;
  ZVGSpanTarget &operator=(const ZVGSpanTarget &) = delete;

  // Row set-up for buffer row y: nothing pending.
  void resetRow(int y) {
    m_pendingEnd = -1;
    m_pendingCoverage = 0;
    m_pendingStart = 0;
    m_row = reinterpret_cast<uint32_t *>(m_pixels + static_cast<ptrdiff_t>(y) * m_stride);
  }

  // Queues [start, end) at coverage, merging with a touching pending span;
  // paintPending() paints the pending span when it cannot be merged.
  template <class PaintPending>
  void queueSpan(int16_t start, int16_t end, uint8_t coverage, PaintPending paintPending) {
    if (m_pendingEnd >= 0) {
      if (m_pendingEnd == start && m_pendingCoverage == coverage) {
        m_pendingEnd = end;
        return;
      }
      paintPending();
    }
    m_pendingCoverage = coverage;
    m_pendingStart = start;
    m_pendingEnd = end;
  }

  bool hasPending() const { return m_pendingEnd >= 0; }

  bool insideClip(int x) const { return x >= m_clipLeft && x < m_clipRight; }

  // Takes the pending span, clamped to the clip columns: false when empty.
  // Its coverage stays readable until the next span is queued.
  bool takePending(int &start, int &end) {
    start = m_pendingStart < m_clipLeft ? m_clipLeft : m_pendingStart;
    end = m_pendingEnd > m_clipRight ? m_clipRight : m_pendingEnd;
    m_pendingEnd = -1;
    return start < end;
  }

  uint32_t *m_row = nullptr;     // first pixel of the row being painted
  uint8_t m_pendingCoverage = 0;
  int16_t m_pendingStart = 0;
  int16_t m_pendingEnd = -1;     // -1: nothing pending

private:
  ZVPixMapLock m_lock;
  ZVPixMap *m_pixmap = nullptr;  // null when the lock failed or the target is refused
  uint8_t *m_pixels = nullptr;   // locked pixels, row 0
  ptrdiff_t m_stride = 0;        // [bytes] row to row
  int16_t m_clipLeft = 0;        // target's clip columns [px], right exclusive
  int16_t m_clipRight = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H

// Counting, sizing, writing and copying of scanline holders.  See the header
// for the two-pass protocol and the span layout.
#include "graphics/ZVGScanlineHolder.h"

#include "graphics/ZVGPaintServer.h"
#include "graphics/internal/ZVGPaintSpanFiller.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVGSweep.h"
#include "graphics/ZVPixMap.h"

#include <cstring>

namespace zorva {

namespace {

// Holder rows are 16-bit; a table beyond this many rows is a caller's fault.
constexpr int64_t kMaxRows = 0x10000;
// Span storage is asked of a 32-bit allocator four bytes at a time.
constexpr uint32_t kMaxSpans = 0x3FFFFFFF;

}  // namespace

// ---------------------------------------------------------------------------
// Counting

void ZVGSpanCounter::beginRow(int y) {
  if (m_endRow != INT32_MIN)
    ++m_spans;  // the terminator of the row before
  if (y < m_firstRow)
    m_firstRow = y;
  if (y + 1 > m_endRow)
    m_endRow = y + 1;
}

void ZVGSpanCounter::addSpan(int x1, int x2, uint8_t) {
  if (x1 < m_minX)
    m_minX = x1;
  if (x2 > m_maxX)
    m_maxX = x2;
  ++m_spans;
  // One slot more than the writer needs when the length is a multiple of
  // 255 from 510 on; never fewer.
  const int length = x2 - x1;
  if (length > 255)
    m_spans += static_cast<uint32_t>(length / 255);
}

void ZVGSpanCounter::getExtent(int &minX, int &firstRow, int &endRow,
                               unsigned int &spans) const {
  minX = m_minX;
  firstRow = m_firstRow;
  endRow = m_endRow;
  spans = m_spans;
}

// ---------------------------------------------------------------------------
// Sizing

ZVGScanlineHolder::ZVGScanlineHolder(ZVGSpanCounter &counter) {
  int minX, first, end;
  unsigned int spans;
  counter.getExtent(minX, first, end, spans);
  allocate(minX, first, end, spans);
}

ZVGScanlineHolder::~ZVGScanlineHolder() { clear(); }

void ZVGScanlineHolder::clear() {
  zvfree(m_spans);
  zvfree(m_rowTable);
  m_spans = nullptr;
  m_rowTable = nullptr;
  m_capacity = 0;
  m_tableRows = 0;
}

void ZVGScanlineHolder::setFailureValues() {
  clear();
  m_firstRow = 32767;
  m_endRow = 32768;
}

bool ZVGScanlineHolder::allocate(int xOrigin, int firstRow, int endRow,
                                 unsigned int spanCount) {
  clear();
  m_xOrigin = xOrigin;
  m_firstRow = firstRow;
  m_endRow = firstRow;
  m_spansWritten = 0;
  m_rowBegun = false;
  m_anyRow = false;

  const int64_t rows = static_cast<int64_t>(endRow) - firstRow;
  if (spanCount == 0 || spanCount > kMaxSpans || rows < 0 || rows > kMaxRows)
    return false;
  m_spans = static_cast<ZVGSpan *>(zvmalloc(spanCount * 4u));
  if (m_spans == nullptr)
    return false;
  m_rowTable = static_cast<ZVGSpan **>(
      zvcalloc(static_cast<unsigned int>(rows), sizeof(ZVGSpan *)));
  if (m_rowTable == nullptr) {
    zvfree(m_spans);
    m_spans = nullptr;
    return false;
  }
  m_capacity = spanCount;
  m_tableRows = static_cast<uint32_t>(rows);
  m_spans[spanCount - 1] = ZVGSpan{0, 0, 0};
  return true;
}

// ---------------------------------------------------------------------------
// Writing
//
// The last slot of the span array always stays a terminator: every write
// below it is bounded, so a writing pass that strays from its counting pass
// truncates a row instead of running past the storage.

void ZVGScanlineHolder::put(int x, int length, uint8_t coverage) {
  if (m_spansWritten + 1 >= m_capacity)
    return;
  m_spans[m_spansWritten++] = ZVGSpan{static_cast<int16_t>(x),
                                      static_cast<uint8_t>(length), coverage};
}

void ZVGScanlineHolder::beginRow(int y) {
  if (m_spans == nullptr)
    return;
  if (m_rowBegun)
    put(0, 0, 0);
  const int64_t index = static_cast<int64_t>(y) - m_firstRow;
  m_rowBegun = index >= 0 && index < m_tableRows;
  if (!m_rowBegun)
    return;
  m_rowTable[index] = m_spans + m_spansWritten;
  m_endRow = y;
  m_anyRow = true;
}

void ZVGScanlineHolder::addSpan(int x1, int x2, uint8_t coverage) {
  if (!m_rowBegun)
    return;
  int length = x2 - x1;
  if (length > 255) {
    const int n = (length - 256) / 255 + 1;
    for (int i = 0; i < n; ++i, x1 += 255)
      put(x1, 255, coverage);
    length -= 255 * n;
  }
  put(x1, length, coverage);
}

void ZVGScanlineHolder::end() {
  if (m_spans == nullptr)
    return;
  if (m_anyRow)
    ++m_endRow;  // one past the last row begun
  const uint32_t at =
      m_spansWritten < m_capacity ? m_spansWritten : m_capacity - 1;
  m_spans[at] = ZVGSpan{0, 0, 0};
  m_rowBegun = false;
}

// ---------------------------------------------------------------------------
// Copying

ZVGScanlineHolder::ZVGScanlineHolder(const ZVGScanlineHolder &other)
    : m_endRow(other.m_endRow),
      m_xOrigin(other.m_xOrigin),
      m_firstRow(other.m_firstRow) {
  if (other.m_spans == nullptr)
    return;

  // Trim after the last row that has spans.
  int last = other.m_endRow - 1;
  while (last >= other.m_firstRow &&
         other.m_rowTable[last - other.m_firstRow] == nullptr)
    --last;
  if (last < other.m_firstRow) {
    setFailureValues();
    return;
  }
  const ZVGSpan *lastSpan = other.m_rowTable[last - other.m_firstRow];
  while (lastSpan->coverage != 0)
    ++lastSpan;  // bounded: the final slot is always a terminator
  const uint32_t used = static_cast<uint32_t>(lastSpan - other.m_spans) + 1;
  const uint32_t rows = static_cast<uint32_t>(other.m_endRow - other.m_firstRow);

  m_spans = static_cast<ZVGSpan *>(zvmalloc(used * 4u));
  m_rowTable = static_cast<ZVGSpan **>(zvcalloc(rows, sizeof(ZVGSpan *)));
  if (m_spans == nullptr || m_rowTable == nullptr) {
    setFailureValues();
    return;
  }
  m_capacity = used;
  m_tableRows = rows;
  std::memcpy(m_spans, other.m_spans, used * 4u);
  for (uint32_t r = 0; r < rows; ++r) {
    const ZVGSpan *source = other.m_rowTable[r];
    if (source != nullptr)
      m_rowTable[r] = m_spans + (source - other.m_spans);
  }
}

// ---------------------------------------------------------------------------
// Filling from paths

bool ZVGScanlineHolder::fillPath(const ZVGPath &path,
                                 const ZVTransform &transform,
                                 uint32_t fillRule) {
  clear();
  ZVGPathProcessor processor(path, transform);
  processor.setFillRule(fillRule);
  return processor.fillScanlineHolder(this, false);
}

ZVGScanlineHolder *ZVGScanlineHolder::create(const ZVGPath &path,
                                             const ZVTransform &transform,
                                             uint32_t fillRule,
                                             bool *filled) {
  if (filled)
    *filled = false;
  ZVGScanlineHolder *region = new ZVGScanlineHolder;
  if (region == nullptr)
    return nullptr;
  // A path that could not be processed (the rasteriser out of cells or of
  // memory) leaves the region without spans: it clips everything away
  // rather than nothing.
  const bool ok = region->fillPath(path, transform, fillRule);
  if (!ok)
    region->clear();
  if (filled)
    *filled = ok;
  return region;
}

// ---------------------------------------------------------------------------
// Painting
//
// Rows run over the part of the holder that lands inside the pixmap's clip
// rows; spans are cut to the clip columns before they are narrowed to the
// painters' 16-bit columns.  Under a clip mask each span is intersected
// with the mask's spans of the same pixmap row and its coverage multiplied
// by theirs (truncating, as the masked sweeps do); a mask without spans
// hides everything.

namespace {

template <class Painter> struct ClippedSpans {
  Painter &painter;
  int left, right;  // clip columns [px], right exclusive

  void add(int x1, int x2, uint32_t coverage) {
    if (x1 < left)
      x1 = left;
    if (x2 > right)
      x2 = right;
    if (x1 < x2 && coverage != 0)
      painter.addSpan(static_cast<int16_t>(x1), static_cast<int16_t>(x2),
                      static_cast<uint8_t>(coverage));
  }
};

template <class Painter>
void walkHolder(Painter &painter, const ZVPixMap &pixmap,
                const ZVGScanlineHolder &holder, int dx, int dy) {
  const ZVRect<int> &clip = pixmap.getClipRect();
  const ZVGClipRegion *mask = pixmap.getClipMask();
  if (mask != nullptr && !mask->hasSpans())
    return;
  const int64_t top = int64_t(holder.firstRow()) + dy > clip.top
                          ? int64_t(holder.firstRow()) + dy : clip.top;
  const int64_t bottom = int64_t(holder.endRow()) + dy < clip.bottom
                             ? int64_t(holder.endRow()) + dy : clip.bottom;
  ClippedSpans<Painter> out{painter, clip.left, clip.right};
  for (int64_t y = top; y < bottom; ++y) {
    const ZVGSpan *span = holder.row(static_cast<int>(y - dy));
    if (span == nullptr)
      continue;
    const ZVGSpan *m = nullptr;
    if (mask != nullptr) {
      m = mask->row(static_cast<int>(y));
      if (m == nullptr)
        continue;
    }
    painter.beginRow(static_cast<int>(y));
    for (; span->coverage != 0; ++span) {
      const int x1 = dx + span->x, x2 = x1 + span->length;
      if (mask == nullptr) {
        out.add(x1, x2, span->coverage);
        continue;
      }
      // Mask spans wholly left of this span serve no later span either.
      while (m->coverage != 0 && m->x + m->length <= x1)
        ++m;
      for (const ZVGSpan *k = m; k->coverage != 0 && k->x < x2; ++k) {
        const int a = k->x > x1 ? k->x : x1;
        const int e = k->x + k->length;
        out.add(a, e < x2 ? e : x2, zvsweep::maskCoverage(span->coverage, k->coverage));
      }
    }
    painter.endRow();
  }
}

}  // namespace

void ZVGScanlineHolder::renderSolid(ZVGSolidSpanFiller &painter,
                                    const ZVGScanlineHolder &holder, int dx,
                                    int dy) {
  walkHolder(painter, *painter.getPixMap(), holder, dx, dy);
}

template <class Paint>
void ZVGScanlineHolder::renderGradient(ZVGPaintSpanFiller &filler,
                                       const ZVGScanlineHolder &holder, int dx,
                                       int dy) {
  ZVGPaintSpanFiller::Painter<Paint> painter(filler);
  walkHolder(painter, *filler.getPixMap(), holder, dx, dy);
}

void ZVGScanlineHolder::renderLinear(ZVGPaintSpanFiller &filler,
                                     const ZVGScanlineHolder &holder, int dx,
                                     int dy) {
  switch (filler.getServer()->getSpread()) {
  case ZVGGradientF::SpreadPad:
    renderGradient<ZVGPaintSpanFiller::LinearPad>(filler, holder, dx, dy);
    break;
  case ZVGGradientF::SpreadReflect:
    renderGradient<ZVGPaintSpanFiller::LinearReflect>(filler, holder, dx, dy);
    break;
  case ZVGGradientF::SpreadRepeat:
    renderGradient<ZVGPaintSpanFiller::LinearRepeat>(filler, holder, dx, dy);
    break;
  default: break;
  }
}

void ZVGScanlineHolder::renderPaintServer(ZVGPaintSpanFiller &filler,
                                          const ZVGScanlineHolder &holder,
                                          int dx, int dy) {
  renderGradient<ZVGPaintSpanFiller::Radial>(filler, holder, dx, dy);
}

bool ZVGScanlineHolder::render(ZVPixMap *pixmap, int dx, int dy,
                               const ZVGHolderPaint &paint,
                               const ZVTransform *paintTransform) const {
  if (pixmap == nullptr)
    return false;
  uint32_t colour = paint.colour;
  const uint8_t opacity = static_cast<uint8_t>(paint.colour >> 24);
  if (paint.hasPaintServer) {
    ZVGPaintServer *server = paint.paintServer;
    if (server == nullptr)
      return true;
    const int type = server->getType();
    if (type == ZVGPaintServer::TypeLinear || type == ZVGPaintServer::TypeRadial) {
      if (paintTransform != nullptr)
        server->transform(*paintTransform);
      ZVGPaintSpanFiller filler(pixmap, server, opacity);
      if (filler.getPixMap() == nullptr)
        return false;
      if (type == ZVGPaintServer::TypeLinear)
        renderLinear(filler, *this, dx, dy);
      else
        renderPaintServer(filler, *this, dx, dy);
      return true;
    }
    if (type != ZVGPaintServer::TypeColour)
      return true;  // an unknown type paints nothing
    ZVColour c = static_cast<const ZVGPaintServerColour *>(server)->getColour();
    c *= opacity;
    colour = c.value;
  }
  ZVGSolidSpanFiller painter(pixmap, colour);
  if (painter.getPixMap() == nullptr)
    return false;
  renderSolid(painter, *this, dx, dy);
  return true;
}

}  // namespace zorva

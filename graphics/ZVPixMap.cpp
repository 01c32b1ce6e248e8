// Pixmap storage description, locking, memory accounting and the pixel
// primitives that draw into one pixmap (fills, lines, pixels, loading,
// copying inside the pixmap, cross-fading, triangle clearing).
//
// Every primitive works the same way: clip in drawing coordinates (origin
// added in 64 bits, so no coordinate can wrap), do nothing when that leaves
// nothing (no lock taken), then lock, write, and clear the locked flag.
// Drawing needs a 32-bit target; on 16- and 24-bit pixmaps the primitives
// answer false before touching anything.
#include "graphics/ZVPixMap.h"

#include <cstring>

#include "core/ZVColour.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "graphics/internal/ZVPixelLanes.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// The outline of r: its top and bottom rows between the corners by
// row(x1, y, x2), its left and right columns by column(x, y1, y2).  All
// four are drawn; false when one of them fails.
template <class Row, class Column>
bool outline(const ZVRect<int> &r, const Row &row, const Column &column) {
  if (r.right <= r.left || r.bottom <= r.top) return true;
  bool ok = row(r.left + 1, r.top, r.right - 1);
  ok = row(r.left + 1, r.bottom - 1, r.right - 1) && ok;
  ok = column(r.left, r.top, r.bottom) && ok;
  return column(r.right - 1, r.top, r.bottom) && ok;
}

// a + b kept inside int.
int addClamped(int a, int b) { return zvSaturatingAdd(a, b); }

uint32_t trackedBytes(uint64_t bytes) {
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void trackerChange(ZVPixMap::MemoryType type, uint64_t bytes, bool add) {
  ZVPlatform *platform = ZVPlatform::instance();
  if (platform == nullptr) return;
  const ZVPlatform::TrackerMemoryType t = static_cast<ZVPlatform::TrackerMemoryType>(type);
  if (add)
    platform->trackerAdd(t, trackedBytes(bytes));
  else
    platform->trackerRemove(t, trackedBytes(bytes));
}

// Stores colour into n words; one byte fill when all four bytes are equal.
uint32_t wordFromBytes(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

// --- construction and storage ---------------------------------------------

ZVPixMap::ZVPixMap(uint16_t width, uint16_t height, uint8_t bitsPerPixel)
    : m_clip(0, 0, width, height),
      m_width(width),
      m_height(height),
      m_bitsPerPixel(bitsPerPixel),
      m_byteCount(ZVPixMapInternals::storageBytes(width, height, bitsPerPixel)) {
  trackerChange(MEMORY_SYSTEM, m_byteCount, true);
}

ZVPixMap::~ZVPixMap() { trackerChange(m_memoryType, m_byteCount, false); }

void ZVPixMap::setMemoryType(MemoryType type) {
  if (type == m_memoryType) return;
  m_memoryType = type;
  trackerChange(type == MEMORY_SYSTEM ? MEMORY_VIDEO : MEMORY_SYSTEM, m_byteCount, false);
  trackerChange(type, m_byteCount, true);
}

// --- locking ----------------------------------------------------------------

ZVPixMap::LockResult ZVPixMap::lockImpl(LockState state, uint8_t **) {
  m_lockState = state;
  return LOCK_SUCCESS;
}

ZVPixMap::LockResult ZVPixMap::lock(LockState state, uint8_t **out) {
  if (state != m_lockState) {
    const LockResult r = lockImpl(state, out);
    if (r != LOCK_SUCCESS) {
      if (out != nullptr) *out = nullptr;
      return r;
    }
  }
  m_flags |= FLAG_LOCKED;
  if (out != nullptr) *out = m_pixels;
  return LOCK_SUCCESS;
}

uint32_t *ZVPixMap::lockTarget(LockState state, bool *refused) {
  *refused = false;
  if (m_bitsPerPixel != 32) {
    *refused = true;
    return nullptr;
  }
  uint8_t *p = nullptr;
  if (lock(state, &p) != LOCK_SUCCESS) {
    *refused = true;
    unlock();
    return nullptr;
  }
  if (m_buffer == nullptr || p == nullptr) {
    unlock();
    return nullptr;
  }
  return reinterpret_cast<uint32_t *>(p);
}

template <class Paint>
bool ZVPixMap::paintTarget(LockState state, const Paint &paint) {
  bool refused;
  uint8_t *pixels = reinterpret_cast<uint8_t *>(lockTarget(state, &refused));
  if (pixels == nullptr) return !refused;
  paint(pixels);
  unlock();
  return true;
}

ZVGPixMapBase::BufferInfo::BufferInfo(ZVPixMap *pm)
    : data(nullptr), stride(0), bitsPerPixel(0), pixmap(pm) {
  if (pm != nullptr && pm->lock(ZVPixMap::LOCK_READ_WRITE, &data) == ZVPixMap::LOCK_SUCCESS &&
      data != nullptr) {
    stride = pm->getStride();
    bitsPerPixel = pm->getBitsPerPixel();
  }
}

ZVGPixMapBase::BufferInfo::~BufferInfo() {
  if (pixmap != nullptr) pixmap->unlock();
}

// --- clipping ---------------------------------------------------------------

void ZVPixMap::setClipRect(const ZVRect<int> &rect) {
  m_clip.left = addClamped(rect.left, m_originX);
  m_clip.top = addClamped(rect.top, m_originY);
  m_clip.right = addClamped(rect.right, m_originX);
  m_clip.bottom = addClamped(rect.bottom, m_originY);
  if (m_clip.left < 0) m_clip.left = 0;
  if (m_clip.top < 0) m_clip.top = 0;
  if (m_clip.right > m_width) m_clip.right = m_width;
  if (m_clip.bottom > m_height) m_clip.bottom = m_height;
}

bool ZVPixMap::clipHSpan(int &x1, int y, int &x2, int &by) const {
  by = addClamped(y, m_originY);
  if (by < m_clip.top || by >= m_clip.bottom) return false;
  x1 = addClamped(x1, m_originX);
  x2 = addClamped(x2, m_originX);
  if (x1 < m_clip.left) x1 = m_clip.left;
  if (x2 > m_clip.right) x2 = m_clip.right;
  return x1 < x2;
}

bool ZVPixMap::clipVSpan(int x, int &y1, int &y2, int &bx) const {
  bx = addClamped(x, m_originX);
  if (bx < m_clip.left || bx >= m_clip.right) return false;
  y1 = addClamped(y1, m_originY);
  y2 = addClamped(y2, m_originY);
  if (y1 < m_clip.top) y1 = m_clip.top;
  if (y2 > m_clip.bottom) y2 = m_clip.bottom;
  return y1 < y2;
}

// --- rectangles -------------------------------------------------------------

bool ZVPixMap::fillRect(const ZVRect<int> &rect, uint32_t colour, uint32_t op) {
  if (m_bitsPerPixel != 32) return false;
  ZVRect<int> r(addClamped(rect.left, m_originX), addClamped(rect.top, m_originY),
                addClamped(rect.right, m_originX), addClamped(rect.bottom, m_originY));
  r.intersect(m_clip);
  if (r.left >= r.right || r.top >= r.bottom) return true;
  return fillRectImpl(r, colour, op);
}

bool ZVPixMap::fillRectImpl(const ZVRect<int> &rect, uint32_t colour, uint32_t op) {
  return paintTarget(LOCK_READ_WRITE, [&](uint8_t *pixels) {
    // Rows from the lower address up, so that a bottom-up buffer (negative
    // stride) is walked forwards too.
    uint8_t *row = pixelAddress(pixels, rect.left, rect.top);
    ptrdiff_t step = m_stride;
    if (step < 0) {
      row = pixelAddress(pixels, rect.left, rect.bottom - 1);
      step = -step;
    }
    const int n = rect.right - rect.left;
    const bool blend = op == 3 && (colour >> 24) != 255;
    for (int y = rect.top; y < rect.bottom; ++y, row += step) {
      if (blend)
        ZVPixMapInternals::blendSpan(reinterpret_cast<uint32_t *>(row), n, colour);
      else
        ZVPixMapInternals::storeSpan(reinterpret_cast<uint32_t *>(row), n, colour);
    }
  });
}

bool ZVPixMap::clear(uint32_t colour) {
  return fillRect(ZVRect<int>(0, 0, m_width, m_height), colour, 1);
}

// --- lines --------------------------------------------------------------------

bool ZVPixMap::drawHLine(int x1, int y, int x2, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  int by;
  if (!clipHSpan(x1, y, x2, by)) return true;
  return paintTarget(LOCK_DRAW, [&](uint8_t *pixels) {
    ZVPixMapInternals::storeSpan(reinterpret_cast<uint32_t *>(pixelAddress(pixels, x1, by)), x2 - x1, colour);
  });
}

bool ZVPixMap::drawVLine(int x, int y1, int y2, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  int bx;
  if (!clipVSpan(x, y1, y2, bx)) return true;
  return paintTarget(LOCK_DRAW, [&](uint8_t *pixels) {
    for (int y = y1; y < y2; ++y) *reinterpret_cast<uint32_t *>(pixelAddress(pixels, bx, y)) = colour;
  });
}

bool ZVPixMap::drawRect(const ZVRect<int> &r, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  return outline(
      r, [&](int x1, int y, int x2) { return drawHLine(x1, y, x2, colour); },
      [&](int x, int y1, int y2) { return drawVLine(x, y1, y2, colour); });
}

bool ZVPixMap::blendHLine(int x1, int y, int x2, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  const uint32_t alpha = colour >> 24;
  if (alpha == 255) return drawHLine(x1, y, x2, colour);
  if (alpha == 0) return true;
  int by;
  if (!clipHSpan(x1, y, x2, by)) return true;
  return paintTarget(LOCK_READ_WRITE, [&](uint8_t *pixels) {
    ZVPixMapInternals::blendSpan(reinterpret_cast<uint32_t *>(pixelAddress(pixels, x1, by)), x2 - x1, colour);
  });
}

bool ZVPixMap::blendVLine(int x, int y1, int y2, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  const uint32_t alpha = colour >> 24;
  if (alpha == 255) return drawVLine(x, y1, y2, colour);
  if (alpha == 0) return true;
  int bx;
  if (!clipVSpan(x, y1, y2, bx)) return true;
  return paintTarget(LOCK_READ_WRITE, [&](uint8_t *pixels) {
    const ZVColour c(colour);
    for (int y = y1; y < y2; ++y) c.blendOnto(*reinterpret_cast<uint32_t *>(pixelAddress(pixels, bx, y)));
  });
}

bool ZVPixMap::blendRect(const ZVRect<int> &r, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  return outline(
      r, [&](int x1, int y, int x2) { return blendHLine(x1, y, x2, colour); },
      [&](int x, int y1, int y2) { return blendVLine(x, y1, y2, colour); });
}

bool ZVPixMap::plotPixel(int x, int y, uint32_t colour) {
  if (m_bitsPerPixel != 32) return false;
  if ((colour >> 24) == 0) return true;
  const int bx = addClamped(x, m_originX), by = addClamped(y, m_originY);
  if (bx < m_clip.left || bx >= m_clip.right || by < m_clip.top || by >= m_clip.bottom) return true;
  return paintTarget(LOCK_READ_WRITE, [&](uint8_t *pixels) {
    ZVColour(colour).blendOnto(*reinterpret_cast<uint32_t *>(pixelAddress(pixels, bx, by)));
  });
}

// --- single pixels ------------------------------------------------------------

uint32_t ZVPixMap::getPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  uint8_t *pixels = nullptr;
  if (lock(LOCK_READ, &pixels) != LOCK_SUCCESS || pixels == nullptr || m_buffer == nullptr) {
    unlock();
    return 0;
  }
  const uint8_t *p = pixelAddress(pixels, x, y);
  uint32_t word;
  switch (m_bitsPerPixel) {
    case 32:
      word = *reinterpret_cast<const uint32_t *>(p);
      break;
    case 24:
      word = wordFromBytes(255, p[2], p[1], p[0]);
      break;
    case 16:
      word = ZVPixMapInternals::widen565(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8));
      break;
    default:
      word = 0;
      break;
  }
  unlock();
  return word;
}

bool ZVPixMap::setPixel(int x, int y, uint32_t colour) {
  if (m_bitsPerPixel != 32 || x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
  return paintTarget(LOCK_READ, [&](uint8_t *pixels) {
    *reinterpret_cast<uint32_t *>(pixelAddress(pixels, x, y)) = colour;
  });
}

// --- loading --------------------------------------------------------------------

// Fills every pixel from 4 input bytes each, row after row; word(bytes)
// builds the stored word.
template <class Word>
bool ZVPixMap::loadWords(const uint8_t *bytes, Word word) {
  if (m_bitsPerPixel != 32 || bytes == nullptr) return false;
  return paintTarget(LOCK_DRAW, [&](uint8_t *pixels) {
    for (int y = 0; y < m_height; ++y) {
      uint32_t *row = reinterpret_cast<uint32_t *>(pixelAddress(pixels, 0, y));
      for (int x = 0; x < m_width; ++x, bytes += 4) row[x] = word(bytes);
    }
  });
}

bool ZVPixMap::loadBigEndianARGB(const uint8_t *words) {
  return loadWords(words, [](const uint8_t *b) { return wordFromBytes(b[0], b[1], b[2], b[3]); });
}

bool ZVPixMap::loadRGBA(const uint8_t *bytes) {
  return loadWords(bytes, [](const uint8_t *b) { return wordFromBytes(b[3], b[0], b[1], b[2]); });
}

// --- copying inside the pixmap ------------------------------------------------

bool ZVPixMap::copyArea(const ZVRect<int> &source, int x, int y) {
  if (m_bitsPerPixel != 32) return false;
  // Per axis: the destination end is fixed from the unclipped start, then both
  // starts advance past the clip start (destination first, then source), then
  // the destination end is limited to the clip end.
  auto clipAxis = [](int64_t &d, int64_t &s, int64_t extent, int lo, int hi, int64_t &end) {
    end = d + extent;
    if (d < lo) {
      s += lo - d;
      d = lo;
    }
    if (s < lo) {
      d += lo - s;
      s = lo;
    }
    if (end > hi) end = hi;
  };
  int64_t dx = static_cast<int64_t>(x) + m_originX, dy = static_cast<int64_t>(y) + m_originY;
  int64_t sx = source.left, sy = source.top, endX, endY;
  clipAxis(dx, sx, static_cast<int64_t>(source.right) - source.left, m_clip.left, m_clip.right, endX);
  clipAxis(dy, sy, static_cast<int64_t>(source.bottom) - source.top, m_clip.top, m_clip.bottom, endY);
  if (dx >= endX || dy >= endY) return true;
  ZVRect<int> src(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(sx + (endX - dx)),
                  static_cast<int>(sy + (endY - dy)));
  src.intersect(m_clip);
  if (src.left >= src.right || src.top >= src.bottom) return true;
  return copyAreaImpl(src, static_cast<int>(dx), static_cast<int>(dy));
}

bool ZVPixMap::copyAreaImpl(const ZVRect<int> &rect, int x, int y) {
  return paintTarget(LOCK_READ_WRITE, [&](uint8_t *pixels) {
    const size_t bytes = static_cast<size_t>(rect.right - rect.left) * (m_bitsPerPixel / 8);
    const int rows = rect.bottom - rect.top;
    // Moving down, the lowest rows go first so that no source row is
    // overwritten before it is read; moving up or sideways, the top rows.
    if (y > rect.top) {
      for (int i = rows - 1; i >= 0; --i)
        memmove(pixelAddress(pixels, x, y + i), pixelAddress(pixels, rect.left, rect.top + i), bytes);
    } else {
      for (int i = 0; i < rows; ++i)
        memmove(pixelAddress(pixels, x, y + i), pixelAddress(pixels, rect.left, rect.top + i), bytes);
    }
  });
}

// --- cross-fade ---------------------------------------------------------------

bool ZVPixMap::blend(const ZVPixMap *a, const ZVPixMap *b, uint8_t factor) {
  if (m_bitsPerPixel != 32 || a == nullptr || b == nullptr || a->m_bitsPerPixel != 32 ||
      b->m_bitsPerPixel != 32 || a->m_width < m_width || a->m_height < m_height ||
      b->m_width < m_width || b->m_height < m_height)
    return false;
  // The sources are only read; locking records their access state.
  ZVPixMap *sa = const_cast<ZVPixMap *>(a), *sb = const_cast<ZVPixMap *>(b);
  bool refused;
  uint8_t *dst = reinterpret_cast<uint8_t *>(lockTarget(LOCK_DRAW, &refused));
  if (dst == nullptr) return !refused;
  uint8_t *pa = nullptr, *pb = nullptr;
  const bool locked = sa->lock(LOCK_READ, &pa) == LOCK_SUCCESS && pa != nullptr &&
                      sb->lock(LOCK_READ, &pb) == LOCK_SUCCESS && pb != nullptr &&
                      sa->m_buffer != nullptr && sb->m_buffer != nullptr;
  if (locked) {
    for (int y = m_height - 1; y >= 0; --y) {
      uint32_t *d = reinterpret_cast<uint32_t *>(pixelAddress(dst, 0, y));
      const uint32_t *ra = reinterpret_cast<const uint32_t *>(sa->pixelAddress(pa, 0, y));
      const uint32_t *rb = reinterpret_cast<const uint32_t *>(sb->pixelAddress(pb, 0, y));
      for (int x = m_width - 1; x >= 0; --x) {
        const uint32_t ca = ra[x], cb = rb[x];
        const int32_t alphaA = static_cast<int32_t>(ca >> 24);
        const int32_t f = (factor * alphaA + 255) >> 8;
        if (f >= 255) {
          // The whole weight on b: the pixel of b.
          d[x] = cb;
          continue;
        }
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const int32_t va = static_cast<int32_t>((ca >> shift) & 255);
          const int32_t vb = static_cast<int32_t>((cb >> shift) & 255);
          out |= (static_cast<uint32_t>(va + (((vb - va) * f) >> 8)) & 255) << shift;
        }
        const int32_t alpha = alphaA + f - ((f * alphaA + 255) >> 8);
        d[x] = out | ((static_cast<uint32_t>(alpha) & 255) << 24);
      }
    }
  }
  sa->unlock();
  sb->unlock();
  unlock();
  return locked;
}

// --- triangle clearing --------------------------------------------------------

bool ZVPixMap::fillRATriangle(int x, int y, int w, int h) {
  if (m_bitsPerPixel != 32) return false;
  if (w == 0 || h == 0) return true;
  const int64_t cx = static_cast<int64_t>(x) + m_originX, cy = static_cast<int64_t>(y) + m_originY;
  const int64_t s = (static_cast<int64_t>(w) * 256) / h;
  const int64_t as = s < 0 ? -s : s;
  // Edges on the first visited row [24.8], and their move per visited row.
  int64_t left, right, dLeft = 0, dRight = 0;
  if (w > 0) {
    left = cx * 256;
    right = (cx + w) * 256;
    dRight = -as;
  } else {
    left = (cx + w) * 256;
    right = cx * 256;
    dLeft = as;
  }
  const int64_t rows = h > 0 ? h : -static_cast<int64_t>(h);
  const int64_t firstRow = h > 0 ? cy : cy - 1;
  const int64_t dir = h > 0 ? 1 : -1;
  // Visited rows k = 0 .. rows - 1 lie at firstRow + k * dir; only those inside
  // the clip are written.
  int64_t kFrom, kTo;  // [kFrom, kTo)
  if (dir > 0) {
    kFrom = m_clip.top - firstRow;
    kTo = m_clip.bottom - firstRow;
  } else {
    kFrom = firstRow - m_clip.bottom + 1;
    kTo = firstRow - m_clip.top + 1;
  }
  if (kFrom < 0) kFrom = 0;
  if (kTo > rows) kTo = rows;
  if (kFrom >= kTo) return true;
  return paintTarget(LOCK_DRAW, [&](uint8_t *pixels) {
    for (int64_t k = kFrom; k < kTo; ++k) {
      const int64_t l = left + k * dLeft, r = right + k * dRight;
      if (l >= r) break;
      int64_t c0 = l / 256, c1 = r / 256;
      if (c0 < m_clip.left) c0 = m_clip.left;
      if (c1 > m_clip.right) c1 = m_clip.right;
      if (c0 < c1) {
        const int row = static_cast<int>(firstRow + k * dir);
        memset(pixelAddress(pixels, static_cast<int>(c0), row), 0, static_cast<size_t>(c1 - c0) * 4);
      }
    }
  });
}

// --- pixel operations shared with the plotting code ---------------------------

#ifdef ZV_PIXEL_LANES
#ifdef ZV_PIXEL_LANES_AVX2
namespace {

__attribute__((target("avx2"))) void storeSpanAvx2(uint32_t *p, int n, uint32_t colour) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(colour));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    lanes::avx2::store(p + i, c);
    lanes::avx2::store(p + i + 8, c);
  }
  if (i + 8 <= n) {
    lanes::avx2::store(p + i, c);
    i += 8;
  }
  // The last eight words once more, overlapping what is stored already.
  if (i < n) lanes::avx2::store(p + n - 8, c);
}

#ifdef ZV_PIXEL_LANES_AVX512
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq")

// A run of n words from p in groups of sixteen from p: g.full(i) for each
// whole group at word i, g.part(i, mask) for the last, partial one, whose
// words outside the mask are neither read nor written.  Blends start at p:
// a group reaching back into its line would read pixels the painter has
// just written (an edge pixel), and wait for those stores.
template <class Group>
inline void fromStart(int n, Group &g) {
  int i = 0;
  for (; i + 16 <= n; i += 16) g.full(i);
  if (i < n) g.part(i, static_cast<__mmask16>((1u << (n - i)) - 1));
}

// A run of n words from p in groups of sixteen on the target's 64-byte
// lines, so that no store straddles two (for stores, which read nothing): g.full(i) for a whole line from
// word i, g.part(i, mask) for the line from word i (i may be negative)
// where only the words in the mask belong to the run; the others are not
// written, and lie in a line of the run.
template <class Group>
inline void inLines(const uint32_t *p, int n, Group &g) {
  const int lead = static_cast<int>((reinterpret_cast<uintptr_t>(p) & 63) >> 2);  // words before p in its line
  int i = 0;
  if (lead != 0) {
    const int k = n < 16 - lead ? n : 16 - lead;
    g.part(-lead, static_cast<__mmask16>(((1u << k) - 1) << lead));
    i = k;
  }
  for (; i + 16 <= n; i += 16) g.full(i);
  if (i < n) g.part(i, static_cast<__mmask16>((1u << (n - i)) - 1));
}

// Source-over of one colour (blendSpan).
struct BlendGroup {
  uint32_t *p;
  lanes::avx512::V colour;
  lanes::avx512::Factors inverse;
  lanes::avx512::V blend(lanes::avx512::V d) const {
    return lanes::avx512::add8(colour, lanes::avx512::scale(d, inverse));
  }
  void full(int i) { lanes::avx512::store(p + i, blend(lanes::avx512::load(p + i))); }
  void part(int i, __mmask16 m) { _mm512_mask_storeu_epi32(p + i, m, blend(_mm512_maskz_loadu_epi32(m, p + i))); }
};

// Source-over of colours scaled by one factor (blendScaled).
struct ScaledGroup {
  uint32_t *p;
  const uint32_t *colours;
  lanes::avx512::Factors factor;
  lanes::avx512::V blend(lanes::avx512::V s, lanes::avx512::V d) const {
    return lanes::avx512::over(lanes::avx512::scale(s, factor), d);
  }
  void full(int i) { lanes::avx512::store(p + i, blend(lanes::avx512::load(colours + i), lanes::avx512::load(p + i))); }
  void part(int i, __mmask16 m) {
    _mm512_mask_storeu_epi32(p + i, m, blend(_mm512_maskz_loadu_epi32(m, colours + i), _mm512_maskz_loadu_epi32(m, p + i)));
  }
};

// One colour stored (storeSpan).
struct StoreGroup {
  uint32_t *p;
  lanes::avx512::V colour;
  void full(int i) { lanes::avx512::store(p + i, colour); }
  void part(int i, __mmask16 m) { _mm512_mask_storeu_epi32(p + i, m, colour); }
};

void blendSpanAvx512(uint32_t *p, int n, uint32_t colour) {
  BlendGroup g{p, lanes::avx512::set32(colour), lanes::avx512::Factors::all(255 - (colour >> 24))};
  fromStart(n, g);
}

void blendScaledAvx512(uint32_t *p, const uint32_t *colours, int n, uint8_t factor) {
  ScaledGroup g{p, colours, lanes::avx512::Factors::all(factor)};
  fromStart(n, g);
}

void storeSpanAvx512(uint32_t *p, int n, uint32_t colour) {
  StoreGroup g{p, lanes::avx512::set32(colour)};
  inLines(p, n, g);
}

#pragma GCC pop_options
#endif

// The same blend eight pixels at a time, sixteen per step; what is left
// (fewer than eight) goes by the four-pixel lanes and one by one.
__attribute__((target("avx2"))) void blendSpanAvx2(uint32_t *p, int n, uint32_t colour) {
  namespace w = lanes::avx2;
  const w::Factors inv = w::Factors::all(255 - (colour >> 24));
  const w::V c = w::set32(colour);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const w::V d0 = w::load(p + i), d1 = w::load(p + i + 8);
    w::store(p + i, w::add8(c, w::scale(d0, inv)));
    w::store(p + i + 8, w::add8(c, w::scale(d1, inv)));
  }
  if (i + 8 <= n) {
    w::store(p + i, w::add8(c, w::scale(w::load(p + i), inv)));
    i += 8;
  }
  if (i + 4 <= n) {
    const lanes::Factors inv4 = lanes::Factors::all(255 - (colour >> 24));
    lanes::store4(p + i, _mm_add_epi8(_mm_set1_epi32(static_cast<int>(colour)), lanes::scale4(lanes::load4(p + i), inv4)));
    i += 4;
  }
  const ZVColour one(colour);
  for (; i < n; ++i) one.blendOnto(p[i]);
}

// The scaled blend of blendScaled eight pixels at a time.
__attribute__((target("avx2"))) int blendScaledAvx2(uint32_t *p, const uint32_t *colours, int n, uint8_t factor) {
  namespace w = lanes::avx2;
  const w::Factors f = w::Factors::all(factor);
  int i = 0;
  for (; i + 8 <= n; i += 8) w::store(p + i, w::over(w::scale(w::load(colours + i), f), w::load(p + i)));
  return i;
}

}  // namespace
#endif

void ZVPixMapInternals::blendScaled(uint32_t *p, const uint32_t *colours, int n, uint8_t factor) {
#ifdef ZV_PIXEL_LANES_AVX512
  if (n >= 4 && lanes::haveAvx512()) {
    blendScaledAvx512(p, colours, n, factor);
    return;
  }
#endif
  int i = 0;
#ifdef ZV_PIXEL_LANES_AVX2
  if (n >= 8 && lanes::haveAvx2()) i = blendScaledAvx2(p, colours, n, factor);
#endif
  const lanes::Factors f = lanes::Factors::all(factor);
  for (; i + 4 <= n; i += 4) lanes::store4(p + i, lanes::over4(lanes::scale4(lanes::load4(colours + i), f), lanes::load4(p + i)));
  for (; i < n; ++i) (ZVColour(colours[i]) * factor).blendOnto(p[i]);
}

// Whole registers of the colour; a run shorter than one register word by
// word.  Stores never read the target, so the last register may overlap
// the one before (with AVX-512, it is masked to the run instead).
void ZVPixMapInternals::storeSpan(uint32_t *p, int n, uint32_t colour) {
#ifdef ZV_PIXEL_LANES_AVX512
  if (n >= 4 && lanes::haveAvx512()) {
    storeSpanAvx512(p, n, colour);
    return;
  }
#endif
#ifdef ZV_PIXEL_LANES_AVX2
  if (n >= 8 && lanes::haveAvx2()) {
    storeSpanAvx2(p, n, colour);
    return;
  }
#endif
  if (n >= 4) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    int i = 0;
    for (; i + 4 <= n; i += 4) lanes::store4(p + i, c);
    if (i < n) lanes::store4(p + n - 4, c);
    return;
  }
  for (int i = 0; i < n; ++i) p[i] = colour;
}

// Four pixels at a time: the target scaled by 255 - alpha in 16-bit lanes,
// then the colour added byte by byte (source-over keeps each channel to 8
// bits), eight pixels per step so that two groups are in flight; runs of
// sixteen and more in the AVX2 lanes where the processor has them; every
// run of four and more in the AVX-512 lanes where it has those.

void ZVPixMapInternals::blendSpan(uint32_t *p, int n, uint32_t colour) {
#ifdef ZV_PIXEL_LANES_AVX512
  if (n >= 4 && lanes::haveAvx512()) {
    blendSpanAvx512(p, n, colour);
    return;
  }
#endif
#ifdef ZV_PIXEL_LANES_AVX2
  if (n >= 16 && lanes::haveAvx2()) {
    blendSpanAvx2(p, n, colour);
    return;
  }
#endif
  const lanes::Factors inv = lanes::Factors::all(255 - (colour >> 24));
  const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i d0 = lanes::load4(p + i), d1 = lanes::load4(p + i + 4);
    lanes::store4(p + i, _mm_add_epi8(c, lanes::scale4(d0, inv)));
    lanes::store4(p + i + 4, _mm_add_epi8(c, lanes::scale4(d1, inv)));
  }
  if (i + 4 <= n) {
    lanes::store4(p + i, _mm_add_epi8(c, lanes::scale4(lanes::load4(p + i), inv)));
    i += 4;
  }
  const ZVColour one(colour);
  for (; i < n; ++i) one.blendOnto(p[i]);
}
#else
void ZVPixMapInternals::blendScaled(uint32_t *p, const uint32_t *colours, int n, uint8_t factor) {
  for (int i = 0; i < n; ++i) (ZVColour(colours[i]) * factor).blendOnto(p[i]);
}

void ZVPixMapInternals::storeSpan(uint32_t *p, int n, uint32_t colour) {
  for (int i = 0; i < n; ++i) p[i] = colour;
}

void ZVPixMapInternals::blendSpan(uint32_t *p, int n, uint32_t colour) {
  const ZVColour c(colour);
  for (int i = 0; i < n; ++i) c.blendOnto(p[i]);
}
#endif

void ZVPixMap::blendPixel(const uint8_t *rgba, uint32_t *dest) {
  const uint32_t s = wordFromBytes(rgba[3], rgba[0], rgba[1], rgba[2]);
  if ((*dest >> 24) == 0 || rgba[3] == 255)
    *dest = s;
  else
    ZVColour(s).blendOnto(*dest);
}

void ZVPixMap::scalePixel(uint8_t *rgba, uint8_t factor) {
  const ZVColour c = ZVColour(wordFromBytes(rgba[3], rgba[0], rgba[1], rgba[2])) * factor;
  rgba[0] = static_cast<uint8_t>(c.getRed());
  rgba[1] = static_cast<uint8_t>(c.getGreen());
  rgba[2] = static_cast<uint8_t>(c.getBlue());
  rgba[3] = static_cast<uint8_t>(c.getAlpha());
}

void ZVPixMap::convert565(const uint8_t *rgb565, uint32_t *out) {
  *out = ZVPixMapInternals::widen565((static_cast<uint32_t>(rgb565[0] & 31) << 11) |
                  (static_cast<uint32_t>(rgb565[1] & 63) << 5) | (rgb565[2] & 31));
}

void ZVPixMap::plot565(const uint8_t *rgb565, uint32_t *dest) { convert565(rgb565, dest); }

}  // namespace zorva

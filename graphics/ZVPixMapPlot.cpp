// Plotting one pixmap into another: unscaled (optionally through the
// target's clip mask) and scaled with mirroring by nearest or bilinear
// sampling.
//
// Positions are 16.16 source pixels, stepped by addition: target pixel i of
// a row samples pos + i * step, the left and top edges of target pixels
// mapped into the source (no half-pixel offset).  Bilinear weights are the 8
// bits below the integer part.
//
// No sample is ever read outside the source.  Each axis is set up once per
// call (setUpAxis): its steps come from the whole source and target
// rectangles, and the target range is then cut to the pixels whose samples
// fall inside both the source rectangle and the source, and to the target's
// clip rectangle.  A bilinear sample whose right (lower) neighbour lies
// outside the source is an edge pixel, blended with a transparent neighbour
// instead; which pixels of a row are edges is worked out once per call, as
// counts before and after the inner run, so mirrored rows are handled too.
//
// Targets are 32-bit; sources 16, 24 or 32-bit.
#include <cstring>

#include "graphics/ZVPixMap.h"
#include "core/ZVMemory.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMapLock.h"
#include "graphics/internal/ZVPixMapPlotRows.h"
#include "graphics/internal/ZVPixelLanes.h"

namespace zorva {

using namespace plotrows;

namespace {

// --- unscaled rows ----------------------------------------------------------

template <class Read, bool Full>
void blitRow(const uint8_t *src, uint32_t *dst, uint32_t alpha, int count) {
  for (int i = 0; i < count; ++i, src += Read::kBytes) plotWord<Full>(Read::at(src), dst[i], alpha);
}

#ifdef ZV_PIXEL_LANES
// 32-bit sources four pixels at a time.  The rule of plotWord without its
// branches: source-over of an opaque pixel gives the pixel itself, so only
// the transparent ones need a select.
template <bool Full>
void blitRow32(const uint8_t *src, uint32_t *dst, uint32_t alpha, int count) {
  namespace L = lanes::sse2;
  const L::Factors a = L::Factors::all(alpha);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * i));
    const __m128i d = L::load(dst + i);
    const __m128i laid = L::over(Full ? s : L::scale(s, a), d);
    L::store(dst + i, L::select(L::alphaIs(s, 0), d, laid));
  }
  for (; i < count; ++i) plotWord<Full>(Read32::at(src + 4 * i), dst[i], alpha);
}
#endif

// Covered pixels get s scaled by the coverage c (after the alpha when it is
// below 255): stored when opaque, left out when transparent, else laid over.
template <class Read, bool Full>
void blitCovered(const uint8_t *src, uint32_t *dst, uint32_t alpha, uint32_t coverage, int count) {
  for (int i = 0; i < count; ++i, src += Read::kBytes) {
    uint32_t s = Read::at(src);
    if (!Full) {
      if ((s >> 24) == 0) continue;
      s = scaled(s, alpha);
    }
    s = scaled(s, coverage);
    const uint32_t sa = s >> 24;
    if (sa == 255)
      dst[i] = s;
    else if (sa != 0)
      over(s, dst[i]);
  }
}

// The run [x, x + count) of target row y through the mask row's spans.
template <class Read, bool Full>
void blitMaskedRow(const uint8_t *src, uint32_t *dst, uint32_t alpha, const ZVGClipRegion *mask,
                   int x, int y, int count) {
  const ZVGSpan *span = mask->row(y);
  if (!span) return;
  const int end = x + count;
  for (; span->coverage != 0; ++span) {
    const int s0 = span->x, s1 = span->x + span->length;
    if (s1 <= x) continue;
    if (s0 >= end) break;
    const int a = s0 > x ? s0 : x, b = s1 < end ? s1 : end;
    blitCovered<Read, Full>(src + (a - x) * Read::kBytes, dst + (a - x), alpha, span->coverage,
                            b - a);
  }
}

typedef void (*BlitRow)(const uint8_t *, uint32_t *, uint32_t, int);
typedef void (*BlitMaskedRow)(const uint8_t *, uint32_t *, uint32_t, const ZVGClipRegion *, int,
                              int, int);

const BlitRow kBlitRows[3][2] = {
    {blitRow<Read16, false>, blitRow<Read16, true>},
    {blitRow<Read24, false>, blitRow<Read24, true>},
#ifdef ZV_PIXEL_LANES
    {blitRow32<false>, blitRow32<true>},
#else
    {blitRow<Read32, false>, blitRow<Read32, true>},
#endif
};
const BlitMaskedRow kBlitMaskedRows[3][2] = {
    {blitMaskedRow<Read16, false>, blitMaskedRow<Read16, true>},
    {blitMaskedRow<Read24, false>, blitMaskedRow<Read24, true>},
    {blitMaskedRow<Read32, false>, blitMaskedRow<Read32, true>},
};

// --- scaled rows --------------------------------------------------------------

template <class Read, bool Full>
void scaleRowNearest(const uint8_t *row, int64_t pos, int64_t step, uint32_t *dst, uint32_t alpha,
                     int count) {
  for (int i = 0; i < count; ++i, pos += step)
    plotWord<Full>(Read::at(row + (pos >> 16) * Read::kBytes), dst[i], alpha);
}

// Which pixels of a bilinear row are edges: `before` edge pixels, then
// `inner` pixels with a right neighbour, then `after` edge pixels.
struct EdgeSplit {
  int before, inner, after;
};

// Edge pixels of a bilinear row with a next row: each mixes its column
// vertically, c = next * fy + row * (255 - fy) (saturating sum), then fades
// it by the missing right neighbour, c *= 255 - fx.  Moves pos and dst past
// the n pixels.
template <class Read, bool Full>
void bilinearEdges(const uint8_t *row, const uint8_t *next, uint32_t fy, int64_t &pos, int64_t step,
                   uint32_t *&dst, uint32_t alpha, int n) {
  for (int i = 0; i < n; ++i, pos += step, ++dst) {
    const int64_t o = (pos >> 16) * Read::kBytes;
    ZVColour c = ZVColour(Read::at(next + o)) * static_cast<unsigned char>(fy) +
                 ZVColour(Read::at(row + o)) * static_cast<unsigned char>(255 - fy);
    c *= static_cast<unsigned char>(255 - ((pos >> 8) & 255));
    plotComputed<Full>(c.value, *dst, alpha);
  }
}

// Bilinear row with a next row: inner pixels mix four pixels, edge pixels
// as above.
template <class Read, bool Full>
void scaleRowBilinear(const uint8_t *row, int32_t stride, uint32_t fy, int64_t pos, int64_t step,
                      uint32_t *dst, uint32_t alpha, EdgeSplit split) {
  const uint8_t *next = row + stride;
  bilinearEdges<Read, Full>(row, next, fy, pos, step, dst, alpha, split.before);
  for (int i = 0; i < split.inner; ++i, pos += step, ++dst) {
    const int64_t o = (pos >> 16) * Read::kBytes;
    mixBilinear<Full>(Read::at(row + o), Read::at(row + o + Read::kBytes), Read::at(next + o),
                      Read::at(next + o + Read::kBytes), static_cast<uint32_t>((pos >> 8) & 255), fy,
                      *dst, alpha);
  }
  bilinearEdges<Read, Full>(row, next, fy, pos, step, dst, alpha, split.after);
}

#if defined(ZV_PIXEL_LANES)
// --- bilinear rows of a 32-bit source, four pixels at a time ------------------
//
// The four-pixel mix is separable: the same integer comes out when the two
// rows are mixed first, v = p_row (256 - fy) + p_next fy per channel, and
// the two columns after, (v0 (256 - fx) + v1 fx) >> 16.  So each row mixes
// the source columns its inner pixels span into a scratch row once, and
// every inner pixel is then one multiply-add of two scratch columns with
// its weights, which a table made once per call holds (a pixel's column and
// fx are the same in every row).  v is at most 255 * 256; it is stored less
// 32768 to fit the signed 16-bit lanes of the multiply-add, and since the
// two weights sum to 256 the sum comes out 2^23 low, 128 after the shift,
// which is added back.

using namespace lanes::sse2;

class BilinearScratch {
public:
  BilinearScratch() : m_block(nullptr) {}
  ~BilinearScratch() { zvfree(m_block); }

  // For `count` inner pixels sampling pos + i * step.  False when they
  // spread over too many columns for mixing them all to pay (a downscale by
  // more than two) or the scratch cannot be had: the plain rows then run.
  bool setUp(int64_t pos, int64_t step, int count) {
    const int64_t end = pos + (count - 1) * step;
    const int64_t lo = (pos < end ? pos : end) >> 16, hi = (pos < end ? end : pos) >> 16;
    if (count < 4 || hi - lo + 2 > 2 * static_cast<int64_t>(count) + 16) return false;
    m_first = static_cast<int>(lo);
    m_columns = static_cast<int>(hi - lo + 2);
    m_count = count;
    // Weights, then the scratch row (two columns per 16 bytes), then offsets.
    const unsigned int rowBytes = static_cast<unsigned int>(m_columns + 1) / 2 * 16;
    const unsigned int bytes = static_cast<unsigned int>(count) * 20 + rowBytes + 15;
    m_block = static_cast<uint8_t *>(zvmalloc(bytes));
    if (!m_block) return false;
    uint8_t *base = m_block + ((16 - (reinterpret_cast<uintptr_t>(m_block) & 15)) & 15);
    m_weights = reinterpret_cast<__m128i *>(base);
    m_row = base + static_cast<size_t>(count) * 16;
    m_offsets = reinterpret_cast<int32_t *>(m_row + rowBytes);
    for (int i = 0; i < count; ++i, pos += step) {
      const int32_t fx = static_cast<int32_t>((pos >> 8) & 255);
      m_weights[i] = _mm_set1_epi32((fx << 16) | (256 - fx));
      m_offsets[i] = static_cast<int32_t>((pos >> 16) - lo) * 8;
    }
    return true;
  }

  // Mixes the scratch row from source rows row and next (32-bit pixels).
  void mixRows(const uint8_t *row, const uint8_t *next, uint32_t fy) const {
    const uint32_t *r = reinterpret_cast<const uint32_t *>(row) + m_first;
    const uint32_t *n = reinterpret_cast<const uint32_t *>(next) + m_first;
    const __m128i wRow = _mm_set1_epi16(static_cast<short>(256 - fy)), wNext = _mm_set1_epi16(static_cast<short>(fy));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000)), z = _mm_setzero_si128();
    auto mix = [&](__m128i a, __m128i b) {
      return _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(a, wRow), _mm_mullo_epi16(b, wNext)), bias);
    };
    uint8_t *out = m_row;
    int c = 0;
    for (; c + 4 <= m_columns; c += 4, out += 32) {
      const __m128i a = load(r + c), b = load(n + c);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out), mix(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), mix(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)));
    }
    for (; c < m_columns; ++c, out += 8) {
      const __m128i a = _mm_cvtsi32_si128(static_cast<int>(r[c])), b = _mm_cvtsi32_si128(static_cast<int>(n[c]));
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out), mix(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)));
    }
  }

  // Inner pixel i's channels from the scratch row, each in a 32-bit lane,
  // 128 low.
  __m128i mixColumns(int i) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_row + m_offsets[i]));
    return _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), m_weights[i]), 16);
  }

  // The mixes of inner pixels i to i + 3 as four words.
  __m128i mix4(int i) const {
    const __m128i up = _mm_set1_epi16(128);
    return _mm_packus_epi16(_mm_add_epi16(_mm_packs_epi32(mixColumns(i), mixColumns(i + 1)), up),
                            _mm_add_epi16(_mm_packs_epi32(mixColumns(i + 2), mixColumns(i + 3)), up));
  }

  uint32_t mix1(int i) const {
    const __m128i m = _mm_add_epi16(_mm_packs_epi32(mixColumns(i), _mm_setzero_si128()), _mm_set1_epi16(128));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
  }

  int count() const { return m_count; }

private:
  BilinearScratch(const BilinearScratch &) = delete;
  BilinearScratch &operator=(const BilinearScratch &) = delete;
  uint8_t *m_block;
  __m128i *m_weights;
  uint8_t *m_row;
  int32_t *m_offsets;
  int m_first, m_columns, m_count;
};

// plotMix on four mixes at once.
template <bool Full>
inline __m128i plotMix4(__m128i mix, __m128i d, uint32_t alpha) {
  const __m128i none = alphaIs(mix, 0);
  if (Full) {
    const __m128i opaque = alphaIs(mix, 255);
    if (allSet(opaque)) return mix;
    return select(none, d, select(bitOr(opaque, alphaIs(d, 0)), mix, over(mix, d)));
  }
  return select(none, d, over(scale(mix, Factors::all(alpha)), d));
}

template <bool Full>
void scaleRowBilinearLanes(const uint8_t *row, int32_t stride, uint32_t fy, int64_t pos, int64_t step,
                           uint32_t *dst, uint32_t alpha, EdgeSplit split, const BilinearScratch &scratch) {
  const uint8_t *next = row + stride;
  bilinearEdges<Read32, Full>(row, next, fy, pos, step, dst, alpha, split.before);
  scratch.mixRows(row, next, fy);
  const int count = scratch.count();
  int i = 0;
  for (; i + 4 <= count; i += 4) store(dst + i, plotMix4<Full>(scratch.mix4(i), load(dst + i), alpha));
  for (; i < count; ++i) plotMix<Full>(scratch.mix1(i), dst[i], alpha);
  pos += count * step;
  dst += count;
  bilinearEdges<Read32, Full>(row, next, fy, pos, step, dst, alpha, split.after);
}
#endif

// Bilinear row of the source's last row: the missing lower row counts as
// transparent, c = (row[ix + 1] * fx + row[ix] * (255 - fx)) * (255 - fy);
// edge pixels c = row[ix] * (255 - fx) * (255 - fy).
template <class Read, bool Full>
void scaleLastRowBilinear(const uint8_t *row, int32_t, uint32_t fy, int64_t pos, int64_t step,
                          uint32_t *dst, uint32_t alpha, EdgeSplit split) {
  const unsigned char fadeY = static_cast<unsigned char>(255 - fy);
  auto edge = [&](int n) {
    for (int i = 0; i < n; ++i, pos += step, ++dst) {
      ZVColour c(Read::at(row + (pos >> 16) * Read::kBytes));
      c *= static_cast<unsigned char>(255 - ((pos >> 8) & 255));
      c *= fadeY;
      plotComputed<Full>(c.value, *dst, alpha);
    }
  };
  edge(split.before);
  for (int i = 0; i < split.inner; ++i, pos += step, ++dst) {
    const int64_t o = (pos >> 16) * Read::kBytes;
    const unsigned char fx = static_cast<unsigned char>((pos >> 8) & 255);
    ZVColour c = ZVColour(Read::at(row + o + Read::kBytes)) * fx +
                 ZVColour(Read::at(row + o)) * static_cast<unsigned char>(255 - fx);
    c *= fadeY;
    plotComputed<Full>(c.value, *dst, alpha);
  }
  edge(split.after);
}

typedef void (*NearestRow)(const uint8_t *, int64_t, int64_t, uint32_t *, uint32_t, int);
typedef void (*BilinearRow)(const uint8_t *, int32_t, uint32_t, int64_t, int64_t, uint32_t *,
                            uint32_t, EdgeSplit);

const NearestRow kNearestRows[3][2] = {
    {scaleRowNearest<Read16, false>, scaleRowNearest<Read16, true>},
    {scaleRowNearest<Read24, false>, scaleRowNearest<Read24, true>},
    {scaleRowNearest<Read32, false>, scaleRowNearest<Read32, true>},
};
const BilinearRow kBilinearRows[3][2] = {
    {scaleRowBilinear<Read16, false>, scaleRowBilinear<Read16, true>},
    {scaleRowBilinear<Read24, false>, scaleRowBilinear<Read24, true>},
    {scaleRowBilinear<Read32, false>, scaleRowBilinear<Read32, true>},
};
const BilinearRow kBilinearLastRows[3][2] = {
    {scaleLastRowBilinear<Read16, false>, scaleLastRowBilinear<Read16, true>},
    {scaleLastRowBilinear<Read24, false>, scaleLastRowBilinear<Read24, true>},
    {scaleLastRowBilinear<Read32, false>, scaleLastRowBilinear<Read32, true>},
};

// --- set-up ---------------------------------------------------------------------

inline int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
// Ceiling of n / d for n >= 0, d > 0.
inline int64_t ceilDiv(int64_t n, int64_t d) { return (n + d - 1) / d; }

// One axis of a scaled plot: target pixels [start, start + count) sample
// pos + i * step (16.16).
struct Axis {
  int64_t pos;
  int64_t step;
  int start;
  int count;
};

// Source rectangle [s0, s1) and target [t0, t1), both in buffer
// coordinates, of a source `size` pixels long, into a target clipped to
// [clip0, clip1).  False when nothing is left to plot.
bool setUpAxis(int64_t s0, int64_t s1, int64_t size, int64_t t0, int64_t t1, int clip0, int clip1,
               bool flip, Axis &axis) {
  const int64_t tw = t1 - t0, sw = s1 - s0;
  if (tw <= 0 || sw <= 0) return false;
  // sw * 65536 < 2^49, and (tw - 1) * step never exceeds it.
  int64_t step = sw * 65536 / tw;
  int64_t pos = s0 * 65536;
  if (flip) {
    pos += (tw - 1) * step;
    step = -step;
  }
  // Samples must fall in [lo, hi): the source rectangle cut to the source.
  const int64_t lo = max64(s0, 0) * 65536, hi = min64(s1, size) * 65536;
  if (lo >= hi) return false;
  int64_t i0 = 0, i1 = tw;
  if (step > 0) {
    if (pos < lo) i0 = ceilDiv(lo - pos, step);
    i1 = pos < hi ? min64(tw, ceilDiv(hi - pos, step)) : 0;
  } else if (step < 0) {
    if (pos >= hi) i0 = (pos - hi) / -step + 1;
    i1 = pos >= lo ? min64(tw, (pos - lo) / -step + 1) : 0;
  } else if (pos < lo || pos >= hi) {
    return false;
  }
  i0 = max64(i0, clip0 - t0);
  i1 = min64(i1, clip1 - t0);
  if (i0 >= i1) return false;
  axis.pos = pos + i0 * step;
  axis.step = step;
  axis.start = static_cast<int>(t0 + i0);
  axis.count = static_cast<int>(i1 - i0);
  return true;
}

// The edge pixels of a bilinear row whose samples run pos + i * step for
// count pixels in a source `width` wide: those sampling its last column.
EdgeSplit splitEdges(int64_t pos, int64_t step, int count, int width) {
  const int64_t last = static_cast<int64_t>(width - 1) * 65536;  // first position of the last column
  EdgeSplit split = {0, count, 0};
  if (step > 0) {
    const int64_t inner = pos < last ? min64(count, ceilDiv(last - pos, step)) : 0;
    split.inner = static_cast<int>(inner);
    split.after = count - split.inner;
  } else if (step < 0) {
    const int64_t before = pos >= last ? min64(count, (pos - last) / -step + 1) : 0;
    split.before = static_cast<int>(before);
    split.inner = count - split.before;
  } else if (pos >= last) {
    split.before = count;
    split.inner = 0;
  }
  return split;
}


// Address of pixel (x, y) of locked pixels laid out like p.
inline uint8_t *addressIn(uint8_t *pixels, const ZVPixMap *p, int x, int y) {
  return pixels + static_cast<ptrdiff_t>(y) * p->getStride() +
         static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(p->getBitsPerPixel() / 8);
}

void scaleRowsNearest(const ZVPixMap *source, uint8_t *srcPixels, const ZVPixMap *target,
                      uint8_t *dstPixels, const Axis &ax, Axis ay, uint8_t alpha) {
  const NearestRow row = kNearestRows[depthIndex(source->getBitsPerPixel())][alpha == 255];
  for (int j = 0; j < ay.count; ++j, ay.pos += ay.step)
    row(addressIn(srcPixels, source, 0, static_cast<int>(ay.pos >> 16)), ax.pos, ax.step,
        reinterpret_cast<uint32_t *>(addressIn(dstPixels, target, ax.start, ay.start + j)), alpha,
        ax.count);
}

void scaleRowsBilinear(const ZVPixMap *source, uint8_t *srcPixels, const ZVPixMap *target,
                       uint8_t *dstPixels, const Axis &ax, Axis ay, uint8_t alpha) {
  const int depth = depthIndex(source->getBitsPerPixel());
  const BilinearRow inner = kBilinearRows[depth][alpha == 255];
  const BilinearRow last = kBilinearLastRows[depth][alpha == 255];
  const EdgeSplit split = splitEdges(ax.pos, ax.step, ax.count, static_cast<int>(source->getWidth()));
  const int lastRow = static_cast<int>(source->getHeight()) - 1;
#if defined(ZV_PIXEL_LANES)
  BilinearScratch scratch;
  if (depth == 2 && scratch.setUp(ax.pos + split.before * ax.step, ax.step, split.inner)) {
    const auto laneRow = alpha == 255 ? scaleRowBilinearLanes<true> : scaleRowBilinearLanes<false>;
    for (int j = 0; j < ay.count; ++j, ay.pos += ay.step) {
      const int iy = static_cast<int>(ay.pos >> 16);
      const uint32_t fy = static_cast<uint32_t>((ay.pos >> 8) & 255);
      const uint8_t *src = addressIn(srcPixels, source, 0, iy);
      uint32_t *dst = reinterpret_cast<uint32_t *>(addressIn(dstPixels, target, ax.start, ay.start + j));
      if (iy < lastRow)
        laneRow(src, source->getStride(), fy, ax.pos, ax.step, dst, alpha, split, scratch);
      else
        last(src, source->getStride(), fy, ax.pos, ax.step, dst, alpha, split);
    }
    return;
  }
#endif
  for (int j = 0; j < ay.count; ++j, ay.pos += ay.step) {
    const int iy = static_cast<int>(ay.pos >> 16);
    const uint32_t fy = static_cast<uint32_t>((ay.pos >> 8) & 255);
    (iy < lastRow ? inner : last)(addressIn(srcPixels, source, 0, iy), source->getStride(), fy,
                                  ax.pos, ax.step,
                                  reinterpret_cast<uint32_t *>(addressIn(dstPixels, target, ax.start, ay.start + j)),
                                  alpha, split);
  }
}

}  // namespace

void ZVPixMap::plotRectVirtual(const ZVPixMap *source, const ZVRect<int> &sourceRect, int x, int y,
                               uint8_t alpha) {
  plotRect(source, sourceRect, x, y, alpha);
}

namespace {

// The source's buffer box [sx0, sx1) x [sy0, sy1) (its right and bottom
// already cut to the source) with its top left at buffer (dx, dy) of the
// target, all in 64 bits so that no origin can wrap a bound; narrowed to
// int only once cut to the source and the clip rectangle.
void plotSourceBox(ZVPixMap *target, const ZVPixMap *source, int64_t sx0, int64_t sy0, int64_t sx1,
                   int64_t sy1, int64_t dx, int64_t dy, uint8_t alpha) {
  // A box starting before the source's first column or row starts at it,
  // with the target start moved alike.
  if (sx0 < 0) {
    dx -= sx0;
    sx0 = 0;
  }
  if (sy0 < 0) {
    dy -= sy0;
    sy0 = 0;
  }
  const ZVRect<int> &clip = target->getClipRect();
  int64_t dr = dx + (sx1 - sx0), db = dy + (sy1 - sy0);
  if (dx < clip.left) {
    sx0 += clip.left - dx;
    dx = clip.left;
  }
  dr = min64(dr, clip.right);
  if (dy < clip.top) {
    sy0 += clip.top - dy;
    dy = clip.top;
  }
  db = min64(db, clip.bottom);
  if (dr <= dx || db <= dy) return;
  const ZVRect<int> buffer(static_cast<int>(sx0), static_cast<int>(sy0),
                           static_cast<int>(sx0 + (dr - dx)), static_cast<int>(sy0 + (db - dy)));
  if (target->getClipMask())
    target->blitMasked(source, buffer, static_cast<int>(dx), static_cast<int>(dy), alpha);
  else
    target->blitImpl(source, buffer, static_cast<int>(dx), static_cast<int>(dy), alpha);
}

}  // namespace

void ZVPixMap::plotRect(const ZVPixMap *source, const ZVRect<int> &sourceRect, int x, int y,
                        uint8_t alpha) {
  if (!source || alpha == 0) return;
  // Source bounds in buffer coordinates, cut to the source.
  plotSourceBox(this, source, static_cast<int64_t>(sourceRect.left) + source->m_originX,
                static_cast<int64_t>(sourceRect.top) + source->m_originY,
                min64(static_cast<int64_t>(sourceRect.right) + source->m_originX, source->m_width),
                min64(static_cast<int64_t>(sourceRect.bottom) + source->m_originY, source->m_height),
                static_cast<int64_t>(x) + m_originX, static_cast<int64_t>(y) + m_originY, alpha);
}

void ZVPixMap::plot(const ZVPixMap *source, int x, int y, uint8_t alpha) {
  if (!source || alpha == 0) return;
  plotSourceBox(this, source, 0, 0, source->m_width, source->m_height,
                static_cast<int64_t>(x) + m_originX, static_cast<int64_t>(y) + m_originY, alpha);
}

namespace {

// The buffer rectangle r of source (at least one pixel, inside it) to the
// target at (x, y), inside the target's clip.
bool blitArgumentsValid(const ZVPixMap *source, const ZVRect<int> &r, int x, int y,
                        const ZVRect<int> &clip) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
         r.right <= static_cast<int>(source->getWidth()) &&
         r.bottom <= static_cast<int>(source->getHeight()) && x >= clip.left && y >= clip.top &&
         static_cast<int64_t>(x) + (r.right - r.left) <= clip.right &&
         static_cast<int64_t>(y) + (r.bottom - r.top) <= clip.bottom;
}

}  // namespace

void ZVPixMap::blitImpl(const ZVPixMap *source, const ZVRect<int> &r, int x, int y, uint8_t alpha) {
  const int depth = depthIndex(source->m_bitsPerPixel);
  if (m_bitsPerPixel != 32 || depth < 0 || alpha == 0 || !blitArgumentsValid(source, r, x, y, m_clip))
    return;
  ZVPixMapLock target(this, LOCK_READ_WRITE), src(source, LOCK_READ, ZVPixMapLock::BYTES);
  if (!target.pixels() || !src.pixels()) return;
  const BlitRow row = kBlitRows[depth][alpha == 255];
  for (int i = 0; i < r.bottom - r.top; ++i)
    row(source->pixelAddress(src.pixels(), r.left, r.top + i),
        reinterpret_cast<uint32_t *>(pixelAddress(target.pixels(), x, y + i)), alpha, r.right - r.left);
}

void ZVPixMap::blitMasked(const ZVPixMap *source, const ZVRect<int> &r, int x, int y, uint8_t alpha) {
  const int depth = depthIndex(source->m_bitsPerPixel);
  if (m_bitsPerPixel != 32 || depth < 0 || alpha == 0 || !m_clipMask ||
      !blitArgumentsValid(source, r, x, y, m_clip))
    return;
  ZVPixMapLock target(this, LOCK_READ_WRITE), src(source, LOCK_READ, ZVPixMapLock::BYTES);
  if (!target.pixels() || !src.pixels()) return;
  const BlitMaskedRow row = kBlitMaskedRows[depth][alpha == 255];
  for (int i = 0; i < r.bottom - r.top; ++i)
    row(source->pixelAddress(src.pixels(), r.left, r.top + i),
        reinterpret_cast<uint32_t *>(pixelAddress(target.pixels(), x, y + i)), alpha, m_clipMask, x,
        y + i, r.right - r.left);
}

void ZVPixMap::plot(const ZVPixMap *source, int x, int y, int w, int h, PlotQuality quality,
                    uint8_t alpha) {
  if (!source) return;
  int flip = PLOT_FLIP_NONE;
  int64_t x0 = x, y0 = y, w0 = w, h0 = h;
  if (w0 < 0) {
    x0 = x0 + w0 + 1;
    w0 = -w0;
    flip |= PLOT_FLIP_HORIZONTAL;
  }
  if (h0 < 0) {
    y0 = y0 + h0 + 1;
    h0 = -h0;
    flip |= PLOT_FLIP_VERTICAL;
  }
  if (x0 < INT32_MIN || x0 + w0 > INT32_MAX || y0 < INT32_MIN || y0 + h0 > INT32_MAX) return;
  const ZVRect<int> src(0, 0, static_cast<int>(source->m_width), static_cast<int>(source->m_height));
  const ZVRect<int> dst(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x0 + w0),
                        static_cast<int>(y0 + h0));
  if (w0 == source->m_width && h0 == source->m_height) quality = QUALITY_NEAREST;
  plotScaledImpl(source, &src, &dst, quality, alpha, static_cast<PlotFlip>(flip));
}

void ZVPixMap::plotScaledImpl(const ZVPixMap *source, const ZVRect<int> *sourceRect,
                              const ZVRect<int> *targetRect, PlotQuality quality, uint8_t alpha,
                              PlotFlip flip) {
  if (!source || !sourceRect || !targetRect || alpha == 0) return;
  const int depth = depthIndex(source->m_bitsPerPixel);
  if (m_bitsPerPixel != 32 || depth < 0) return;
  Axis ax, ay;
  if (!setUpAxis(static_cast<int64_t>(sourceRect->left) + source->m_originX,
                 static_cast<int64_t>(sourceRect->right) + source->m_originX, source->m_width,
                 static_cast<int64_t>(targetRect->left) + m_originX,
                 static_cast<int64_t>(targetRect->right) + m_originX, m_clip.left, m_clip.right,
                 (flip & PLOT_FLIP_HORIZONTAL) != 0, ax) ||
      !setUpAxis(static_cast<int64_t>(sourceRect->top) + source->m_originY,
                 static_cast<int64_t>(sourceRect->bottom) + source->m_originY, source->m_height,
                 static_cast<int64_t>(targetRect->top) + m_originY,
                 static_cast<int64_t>(targetRect->bottom) + m_originY, m_clip.top, m_clip.bottom,
                 (flip & PLOT_FLIP_VERTICAL) != 0, ay))
    return;
  ZVPixMapLock target(this, LOCK_READ_WRITE), src(source, LOCK_READ, ZVPixMapLock::BYTES);
  if (!target.pixels() || !src.pixels()) return;
  if (quality == QUALITY_NEAREST)
    scaleRowsNearest(source, src.pixels(), this, target.pixels(), ax, ay, alpha);
  else
    scaleRowsBilinear(source, src.pixels(), this, target.pixels(), ax, ay, alpha);
}

}  // namespace zorva

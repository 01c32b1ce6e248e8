// The convolution.  The kernel is scaled by 1/255 once per apply; each
// pixel's sums are the products channel x scaled kernel added in kernel
// order (row by row, left to right) in single precision, so every road
// below gives the same bits.
//
// The fast road works one channel at a time on float planes of a band of
// source rows, each row with columns - 1 zero samples on either side, and
// sums 16 or 32 neighbouring pixels at once in four- or eight-float lanes.  A zero
// sample stands for a tap the window cut leaves out: a finite product of
// zero is a signed zero, and adding it to a sum that started at +0 changes
// no bit.  A channel that is zero in every row a band reads sums to zero and
// is not convolved (the drawing context's shadow maps carry alpha alone).
// The direct road (the window cut per pixel, four channels per tap) serves
// kernels holding infinities or NaN, where zero samples would not be
// neutral, and bands whose planes cannot be had.
#include "graphics/ZVGFilterConvolveMatrix.h"

#include <cmath>
#include <cstring>

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterConvolveMatrix::ZVGFilterConvolveMatrix() : ZVGFilter(ZVGFilter::ConvolveMatrix) {}

ZVGFilterConvolveMatrix::~ZVGFilterConvolveMatrix() {}

namespace {

// Planes of a band are sized near this many floats (1 MB) ...
const int64_t kBandFloats = 1 << 18;
// ... and never above this many (64 MB); the direct road takes over there.
const int64_t kMaxPlaneFloats = 1 << 24;
// A band is at least this many output rows, so that converting the rows it
// reads stays small beside the taps.
const int kMinBandRows = 16;

inline int clampInt(int64_t v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : static_cast<int>(v);
}

// Four and eight float lanes.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef float Lanes8 __attribute__((vector_size(32)));

// ZVGFilter::toByte without branches, so that whole rows convert in lanes:
// NaN and values not above 0 give 0, values from 255 up give 255.
inline uint32_t byteOf(float v) {
  v = v > 0.0f ? v : 0.0f;
  v = v < 255.0f ? v : 255.0f;
  return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// The geometry shared by both roads.
struct Window {
  int columns, rows;
  int64_t offsetX, offsetY;
  int width, height;  // of the source
  // The window of output row y starts at source row y - rows/2 + offsetY.
  int64_t firstRow(int y) const { return static_cast<int64_t>(y) - rows / 2 + offsetY; }
  int64_t firstColumn(int x) const { return static_cast<int64_t>(x) - columns / 2 + offsetX; }
};

// Sums of one channel for `count` neighbouring output pixels of one row:
// sums[x] = sum over kernel rows i in [i0, i1) and columns j of
// in[(i - i0) * stride + x + j] * kernel[i * columns + j], in that order,
// each lane of a sum holding one pixel's, four sums at a time.
template <class Lanes>
__attribute__((always_inline)) inline void sumRowIn(const float *in, int64_t stride, int i0, int i1,
                                                    const float *kernel, int columns, int count,
                                                    float *sums) {
  const int n = sizeof(Lanes) / sizeof(float);
  int x = 0;
  for (; x + 4 * n <= count; x += 4 * n) {
    Lanes s0 = {}, s1 = {}, s2 = {}, s3 = {};
    const float *row = in + x;
    for (int i = i0; i < i1; ++i, row += stride) {
      const float *k = kernel + static_cast<int64_t>(i) * columns;
      for (int j = 0; j < columns; ++j) {
        Lanes v0, v1, v2, v3;
        std::memcpy(&v0, row + j, sizeof v0);
        std::memcpy(&v1, row + j + n, sizeof v1);
        std::memcpy(&v2, row + j + 2 * n, sizeof v2);
        std::memcpy(&v3, row + j + 3 * n, sizeof v3);
        s0 += v0 * k[j];
        s1 += v1 * k[j];
        s2 += v2 * k[j];
        s3 += v3 * k[j];
      }
    }
    std::memcpy(sums + x, &s0, sizeof s0);
    std::memcpy(sums + x + n, &s1, sizeof s1);
    std::memcpy(sums + x + 2 * n, &s2, sizeof s2);
    std::memcpy(sums + x + 3 * n, &s3, sizeof s3);
  }
  for (; x + n <= count; x += n) {
    Lanes s = {};
    const float *row = in + x;
    for (int i = i0; i < i1; ++i, row += stride) {
      const float *k = kernel + static_cast<int64_t>(i) * columns;
      for (int j = 0; j < columns; ++j) {
        Lanes v;
        std::memcpy(&v, row + j, sizeof v);
        s += v * k[j];
      }
    }
    std::memcpy(sums + x, &s, sizeof s);
  }
  for (; x < count; ++x) {
    float s = 0;
    const float *row = in + x;
    for (int i = i0; i < i1; ++i, row += stride) {
      const float *k = kernel + static_cast<int64_t>(i) * columns;
      for (int j = 0; j < columns; ++j) s += row[j] * k[j];
    }
    sums[x] = s;
  }
}

typedef void SumRow(const float *, int64_t, int, int, const float *, int, int, float *);

void sumRow4(const float *in, int64_t stride, int i0, int i1, const float *kernel, int columns,
             int count, float *sums) {
  sumRowIn<Lanes4>(in, stride, i0, i1, kernel, columns, count, sums);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
__attribute__((target("avx2"))) void sumRow8(const float *in, int64_t stride, int i0, int i1,
                                             const float *kernel, int columns, int count,
                                             float *sums) {
  sumRowIn<Lanes8>(in, stride, i0, i1, kernel, columns, count, sums);
}

// Eight lanes where the processor has them.
SumRow *chooseSumRow() { return __builtin_cpu_supports("avx2") ? sumRow8 : sumRow4; }
#else
SumRow *chooseSumRow() { return sumRow4; }
#endif

// The direct road over the output rows [top, bottom) of the area; srcRow(y)
// and dstRow(y) give the locked rows.
template <class SourceRow, class DestinationRow>
void convolveDirect(const Window &w, const float *scaled, const ZVRect<int> &area, int top,
                    int bottom, const SourceRow &srcRow, const DestinationRow &dstRow) {
  const int columns = w.columns, rows = w.rows;
  for (int y = top; y < bottom; ++y) {
    // Window rows [y0, y0 + rows), cut to the source.
    const int64_t y0 = w.firstRow(y);
    const int i0 = clampInt(-y0, 0, rows), i1 = clampInt(w.height - y0, 0, rows);
    uint32_t *out = dstRow(y);
    for (int x = area.left; x < area.right; ++x) {
      const int64_t x0 = w.firstColumn(x);
      const int j0 = clampInt(-x0, 0, columns), j1 = clampInt(w.width - x0, 0, columns);
      if (i0 >= i1 || j0 >= j1) continue;  // wholly outside: left as it was
      float sa = 0, sr = 0, sg = 0, sb = 0;
      for (int i = i0; i < i1; ++i) {
        const uint32_t *in = srcRow(static_cast<int>(y0 + i)) + (x0 + j0);
        const float *k = scaled + i * columns + j0;
        for (int j = 0; j < j1 - j0; ++j) {
          const uint32_t p = in[j];
          sa += static_cast<float>(p >> 24) * k[j];
          sr += static_cast<float>((p >> 16) & 255) * k[j];
          sg += static_cast<float>((p >> 8) & 255) * k[j];
          sb += static_cast<float>(p & 255) * k[j];
        }
      }
      const uint32_t a = ZVGFilter::toByte(sa * 255.0f);
      uint32_t r = ZVGFilter::toByte(sr * 255.0f), g = ZVGFilter::toByte(sg * 255.0f),
               b = ZVGFilter::toByte(sb * 255.0f);
      if (r > a) r = a;
      if (g > a) g = a;
      if (b > a) b = a;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
}

// The kernel scaled by 1/255 into scaled (n entries); false when an entry
// is not finite, which only the direct road sums right.
bool scaleKernel(const ZVGFilterMatrix &kernel, int n, float *scaled) {
  bool finite = true;
  for (int k = 0; k < n; ++k) {
    scaled[k] = kernel.values[static_cast<unsigned int>(k)] * (1.0f / 255.0f);
    finite = finite && std::isfinite(scaled[k]);
  }
  return finite;
}

// The output columns and rows of area whose windows meet the source; the
// others are left as they were.  Empty when none do.
ZVRect<int> reachedArea(const Window &w, const ZVRect<int> &area) {
  const int xlo = clampInt(static_cast<int64_t>(w.columns / 2) - w.offsetX - w.columns + 1, area.left, area.right);
  const int xhi = clampInt(static_cast<int64_t>(w.width) + w.columns / 2 - w.offsetX, xlo, area.right);
  const int ylo = clampInt(static_cast<int64_t>(w.rows / 2) - w.offsetY - w.rows + 1, area.top, area.bottom);
  const int yhi = clampInt(static_cast<int64_t>(w.height) + w.rows / 2 - w.offsetY, ylo, area.bottom);
  return ZVRect<int>(xlo, ylo, xhi, yhi);
}

// The fast road over the reached area: bands of output rows, each convolved
// channel by channel from a float plane of the source rows it reads.  A
// window of a reached column starts within columns - 1 samples before the
// source row, so a margin of columns - 1 zeros either side holds every tap.
class PlaneRoad {
public:
  PlaneRoad(const Window &w, const ZVRect<int> &reach, const float *scaled)
      : m_w(w), m_reach(reach), m_scaled(scaled), m_count(reach.right - reach.left),
        m_margin(w.columns - 1), m_stride(w.width + 2 * m_margin), m_sumRow(chooseSumRow()) {
    m_band = kBandFloats / m_stride - (w.rows - 1);
    if (m_band < kMinBandRows) m_band = kMinBandRows;
    if (m_band > reach.bottom - reach.top) m_band = reach.bottom - reach.top;
    m_planeFloats = (m_band + w.rows - 1) * m_stride;
    if (m_planeFloats <= kMaxPlaneFloats)
      m_plane = static_cast<float *>(zvmalloc(static_cast<unsigned int>((m_planeFloats + m_count) * 4)));
    m_sums = m_plane != nullptr ? m_plane + m_planeFloats : nullptr;
    // Plane column of the first tap of the first reached column.
    m_firstTap = w.firstColumn(reach.left) + m_margin;
  }
  ~PlaneRoad() { zvfree(m_plane); }
  PlaneRoad(const PlaneRoad &) = delete;
  PlaneRoad &operator=(const PlaneRoad &) = delete;

  // False when the planes cannot be had (too large, or no memory).
  bool ok() const { return m_plane != nullptr; }

  void run(const ZVPixMapLock &src, const ZVPixMapLock &dst) {
    for (int top = m_reach.top; top < m_reach.bottom; top += static_cast<int>(m_band)) {
      const int bottom = static_cast<int>(top + m_band < m_reach.bottom ? top + m_band : m_reach.bottom);
      convolveBand(src, dst, top, bottom);
    }
  }

private:
  // Output rows [top, bottom): alpha first, as it writes whole pixels and
  // the colours are held to it.
  void convolveBand(const ZVPixMapLock &src, const ZVPixMapLock &dst, int top, int bottom) {
    // Source rows [s0, s1) feed this band.
    const int s0 = clampInt(m_w.firstRow(top), 0, m_w.height);
    const int s1 = clampInt(m_w.firstRow(bottom - 1) + m_w.rows, 0, m_w.height);
    const uint32_t present = presentChannels(src, s0, s1);
    for (int shift = 24; shift >= 0; shift -= 8) {
      const bool convolve = (present >> shift & 255) != 0;
      if (convolve)
        loadPlane(src, s0, s1, shift);
      else if (shift != 24)
        continue;  // a colour that sums to zero: the alpha pass wrote it
      sumChannel(dst, top, bottom, s0, shift, convolve);
    }
  }

  // The bits set in any pixel of source rows [s0, s1).
  uint32_t presentChannels(const ZVPixMapLock &src, int s0, int s1) const {
    uint32_t present = 0;
    for (int s = s0; s < s1; ++s) {
      const uint32_t *in = src.row(s);
      for (int x = 0; x < m_w.width; ++x) present |= in[x];
    }
    return present;
  }

  // The channel at shift of source rows [s0, s1) into the plane, between
  // its zero margins.
  void loadPlane(const ZVPixMapLock &src, int s0, int s1, int shift) {
    for (int s = s0; s < s1; ++s) {
      const uint32_t *in = src.row(s);
      float *out = m_plane + (s - s0) * m_stride;
      for (int64_t x = 0; x < m_margin; ++x) out[x] = out[m_margin + m_w.width + x] = 0.0f;
      for (int x = 0; x < m_w.width; ++x) out[m_margin + x] = static_cast<float>(in[x] >> shift & 255);
    }
  }

  // The channel at shift of output rows [top, bottom), from the plane
  // loaded from source row s0 on; a channel not convolved is zero.  Alpha
  // stores whole pixels; a colour is held to its pixel's alpha.
  void sumChannel(const ZVPixMapLock &dst, int top, int bottom, int s0, int shift, bool convolve) {
    for (int y = top; y < bottom; ++y) {
      const int64_t y0 = m_w.firstRow(y);
      const int i0 = clampInt(-y0, 0, m_w.rows), i1 = clampInt(m_w.height - y0, 0, m_w.rows);
      uint32_t *out = dst.row(y) + m_reach.left;
      if (!convolve) {
        for (int x = 0; x < m_count; ++x) out[x] = 0;
        continue;
      }
      const float *in = m_plane + (y0 + i0 - s0) * m_stride + m_firstTap;
      m_sumRow(in, m_stride, i0, i1, m_scaled, m_w.columns, m_count, m_sums);
      if (shift == 24) {
        for (int x = 0; x < m_count; ++x) out[x] = byteOf(m_sums[x] * 255.0f) << 24;
      } else {
        for (int x = 0; x < m_count; ++x) {
          const uint32_t a = out[x] >> 24, c = byteOf(m_sums[x] * 255.0f);
          out[x] |= (c > a ? a : c) << shift;
        }
      }
    }
  }

  const Window &m_w;
  const ZVRect<int> m_reach;
  const float *m_scaled;
  const int m_count;       // reached columns
  const int64_t m_margin;  // zero samples either side of a plane row
  const int64_t m_stride;  // [floats] plane row to row
  SumRow *const m_sumRow;
  int64_t m_band;          // output rows a band
  int64_t m_planeFloats;
  int64_t m_firstTap;
  float *m_plane = nullptr;
  float *m_sums = nullptr;  // m_count sums after the plane
};

}  // namespace

bool ZVGFilterConvolveMatrix::apply(ZVPixMap *source, ZVPixMap *destination, int offsetX,
                                    int offsetY) {
  if (!isCompatible(source, destination) || source == destination) return false;
  const int columns = m_kernel.columns, rows = m_kernel.rows;
  if (!m_kernel.isValid() || columns <= 0 || rows <= 0 ||
      static_cast<int64_t>(columns) * rows > kMaxKernelEntries)
    return false;
  float scaled[kMaxKernelEntries];
  const bool finite = scaleKernel(m_kernel, columns * rows, scaled);

  const ZVRect<int> area = clippedRegion(destination);
  ZVPixMapLock src(source, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
  if (!src.ok() || !dst.ok()) return false;
  const Window w = {columns, rows, offsetX, offsetY, src.width(), src.height()};
  auto srcRow = [&src](int y) { return static_cast<const uint32_t *>(src.row(y)); };
  auto dstRow = [&dst](int y) { return dst.row(y); };
  if (!finite) {
    convolveDirect(w, scaled, area, area.top, area.bottom, srcRow, dstRow);
    return true;
  }
  const ZVRect<int> reach = reachedArea(w, area);
  if (reach.isEmpty()) return true;
  PlaneRoad planes(w, reach, scaled);
  if (planes.ok())
    planes.run(src, dst);
  else
    convolveDirect(w, scaled, area, reach.top, reach.bottom, srcRow, dstRow);
  return true;
}

}  // namespace zorva

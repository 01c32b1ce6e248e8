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

}  // namespace

bool ZVGFilterConvolveMatrix::apply(ZVPixMap *source, ZVPixMap *destination, int offsetX,
                                    int offsetY) {
  if (!isCompatible(source, destination) || source == destination) return false;
  const int columns = m_kernel.columns, rows = m_kernel.rows;
  if (!m_kernel.isValid() || columns <= 0 || rows <= 0 ||
      static_cast<int64_t>(columns) * rows > kMaxKernelEntries)
    return false;

  float scaled[kMaxKernelEntries];
  bool finite = true;
  for (int k = 0; k < columns * rows; ++k) {
    scaled[k] = m_kernel.values[static_cast<unsigned int>(k)] * (1.0f / 255.0f);
    finite = finite && std::isfinite(scaled[k]);
  }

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

  // Output columns [xlo, xhi) and rows [ylo, yhi) have windows that meet
  // the source; the others are left as they were.  A window of a column in
  // range starts within columns - 1 samples before the source row, so a
  // margin of columns - 1 zeros holds every tap.
  const int xlo = clampInt(static_cast<int64_t>(columns / 2) - offsetX - columns + 1, area.left, area.right);
  const int xhi = clampInt(static_cast<int64_t>(w.width) + columns / 2 - offsetX, xlo, area.right);
  const int ylo = clampInt(static_cast<int64_t>(rows / 2) - offsetY - rows + 1, area.top, area.bottom);
  const int yhi = clampInt(static_cast<int64_t>(w.height) + rows / 2 - offsetY, ylo, area.bottom);
  if (xlo >= xhi || ylo >= yhi) return true;
  const int count = xhi - xlo;
  const int64_t margin = columns - 1;
  const int64_t stride = w.width + 2 * margin;
  int64_t band = kBandFloats / stride - (rows - 1);
  if (band < kMinBandRows) band = kMinBandRows;
  if (band > yhi - ylo) band = yhi - ylo;
  const int64_t planeFloats = (band + rows - 1) * stride;
  float *plane = planeFloats <= kMaxPlaneFloats
                     ? static_cast<float *>(zvmalloc(static_cast<unsigned int>((planeFloats + count) * 4)))
                     : nullptr;
  if (plane == nullptr) {
    convolveDirect(w, scaled, area, ylo, yhi, srcRow, dstRow);
    return true;
  }
  float *sums = plane + planeFloats;
  SumRow *const sumRow = chooseSumRow();
  // Plane column of the first tap of output column xlo.
  const int64_t firstTap = w.firstColumn(xlo) + margin;

  for (int top = ylo; top < yhi; top += static_cast<int>(band)) {
    const int bottom = static_cast<int>(top + band < yhi ? top + band : yhi);
    // Source rows [s0, s1) feed this band.
    const int s0 = clampInt(w.firstRow(top), 0, w.height);
    const int s1 = clampInt(w.firstRow(bottom - 1) + rows, 0, w.height);
    uint32_t present = 0;
    for (int s = s0; s < s1; ++s) {
      const uint32_t *in = src.row(s);
      for (int x = 0; x < w.width; ++x) present |= in[x];
    }
    // Alpha first: it writes whole pixels, and the colours are held to it.
    for (int shift = 24; shift >= 0; shift -= 8) {
      const bool convolve = (present >> shift & 255) != 0;
      if (convolve) {
        for (int s = s0; s < s1; ++s) {
          const uint32_t *in = src.row(s);
          float *out = plane + (s - s0) * stride;
          for (int64_t x = 0; x < margin; ++x) out[x] = out[margin + w.width + x] = 0.0f;
          for (int x = 0; x < w.width; ++x) out[margin + x] = static_cast<float>(in[x] >> shift & 255);
        }
      } else if (shift != 24) {
        continue;  // a colour that sums to zero: the alpha pass wrote it
      }
      for (int y = top; y < bottom; ++y) {
        const int64_t y0 = w.firstRow(y);
        const int i0 = clampInt(-y0, 0, rows), i1 = clampInt(w.height - y0, 0, rows);
        uint32_t *out = dst.row(y) + xlo;
        if (!convolve) {
          for (int x = 0; x < count; ++x) out[x] = 0;
          continue;
        }
        const float *in = plane + (y0 + i0 - s0) * stride + firstTap;
        sumRow(in, stride, i0, i1, scaled, columns, count, sums);
        if (shift == 24) {
          for (int x = 0; x < count; ++x) out[x] = byteOf(sums[x] * 255.0f) << 24;
        } else {
          for (int x = 0; x < count; ++x) {
            const uint32_t a = out[x] >> 24, c = byteOf(sums[x] * 255.0f);
            out[x] |= (c > a ? a : c) << shift;
          }
        }
      }
    }
  }
  zvfree(plane);
  return true;
}

}  // namespace zorva

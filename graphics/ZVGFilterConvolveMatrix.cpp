// The convolution: the kernel is scaled by 1/255 once per apply, and each
// pixel's window is cut to the source before the loop, so the taps carry no
// inside test.
#include "graphics/ZVGFilterConvolveMatrix.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterConvolveMatrix::ZVGFilterConvolveMatrix() : ZVGFilter(ZVGFilter::ConvolveMatrix) {}

ZVGFilterConvolveMatrix::~ZVGFilterConvolveMatrix() {}

namespace {

inline int clampInt(int64_t v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : static_cast<int>(v);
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
  for (int k = 0; k < columns * rows; ++k)
    scaled[k] = m_kernel.values[static_cast<unsigned int>(k)] * (1.0f / 255.0f);

  ZVRect<int> area = clippedRegion(destination);
  LockedPixels src(source), dst(destination);
  if (!src.ok() || !dst.ok()) return false;
  const int width = src.width(), height = src.height();

  for (int y = area.top; y < area.bottom; ++y) {
    // Window rows [y0, y0 + rows), cut to the source.
    const int64_t y0 = static_cast<int64_t>(y) - rows / 2 + offsetY;
    const int i0 = clampInt(-y0, 0, rows), i1 = clampInt(height - y0, 0, rows);
    uint32_t *out = dst.row(y);
    for (int x = area.left; x < area.right; ++x) {
      const int64_t x0 = static_cast<int64_t>(x) - columns / 2 + offsetX;
      const int j0 = clampInt(-x0, 0, columns), j1 = clampInt(width - x0, 0, columns);
      if (i0 >= i1 || j0 >= j1) continue;  // wholly outside: left as it was
      float sa = 0, sr = 0, sg = 0, sb = 0;
      for (int i = i0; i < i1; ++i) {
        const uint32_t *in = src.row(static_cast<int>(y0 + i)) + (x0 + j0);
        const float *k = scaled + i * columns + j0;
        for (int j = 0; j < j1 - j0; ++j) {
          const uint32_t p = in[j];
          sa += static_cast<float>(p >> 24) * k[j];
          sr += static_cast<float>((p >> 16) & 255) * k[j];
          sg += static_cast<float>((p >> 8) & 255) * k[j];
          sb += static_cast<float>(p & 255) * k[j];
        }
      }
      const uint32_t a = toByte(sa * 255.0f);
      uint32_t r = toByte(sr * 255.0f), g = toByte(sg * 255.0f), b = toByte(sb * 255.0f);
      if (r > a) r = a;
      if (g > a) g = a;
      if (b > a) b = a;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

}  // namespace zorva

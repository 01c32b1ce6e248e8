// The convolution as it is defined, tap by tap, for checking the filter's
// fast roads and the shadow built on it bit for bit.
#ifndef ZV_TESTS_GRAPHICS_CONVOLVEREFERENCE_H
#define ZV_TESTS_GRAPHICS_CONVOLVEREFERENCE_H

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graphics/ZVGFilter.h"
#include "tests/graphics/PixmapTestSupport.h"

namespace zv_test {

// Convolves `in` into `out` over region: each tap whose source pixel is
// inside adds channel * (kernel / 255) to that channel's float sum, in
// kernel order; a pixel none of whose taps is inside keeps its value.
inline void referenceConvolve(const HeapPixMap &in, const HeapPixMap &out, const zorva::ZVRect<int> &region,
                              int columns, int rows, const std::vector<float> &kernel, int ox, int oy) {
  for (int y = std::max(region.top, 0); y < std::min(region.bottom, in.height()); ++y)
    for (int x = std::max(region.left, 0); x < std::min(region.right, in.width()); ++x) {
      float sum[4] = {0, 0, 0, 0};
      bool inside = false;
      for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
          const int64_t sx = int64_t(x) - columns / 2 + ox + j, sy = int64_t(y) - rows / 2 + oy + i;
          if (sx < 0 || sy < 0 || sx >= in.width() || sy >= in.height()) continue;
          inside = true;
          const float k = kernel[static_cast<size_t>(i * columns + j)] * (1.0f / 255.0f);
          for (int c = 0; c < 4; ++c) sum[c] += static_cast<float>(channelOf(in.at(int(sx), int(sy)), c)) * k;
        }
      if (!inside) continue;
      uint32_t b[4];
      for (int c = 0; c < 4; ++c) b[c] = zorva::ZVGFilter::toByte(sum[c] * 255.0f);
      for (int c = 0; c < 3; ++c) b[c] = std::min(b[c], b[3]);
      out.at(x, y) = b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0];
    }
}

}  // namespace zv_test

#endif  // ZV_TESTS_GRAPHICS_CONVOLVEREFERENCE_H

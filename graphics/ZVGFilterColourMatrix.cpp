// Colour matrix: unpremultiply, multiply, premultiply.
#include "graphics/ZVGFilterColourMatrix.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterColourMatrix::~ZVGFilterColourMatrix() {}

void ZVGFilterColourMatrix::multiply(const ZVGFilterMatrix &m, const float w[5], float out[5]) {
  const int rows = m.isValid() && m.columns == 5 ? (m.rows < 5 ? m.rows : 5) : 0;
  for (int i = 0; i < 5; ++i) out[i] = 0.0f;
  for (int i = 0; i < rows; ++i) {
    const float *r = &m.values[static_cast<unsigned int>(i * 5)];
    out[i] = (((r[4] * w[4] + r[2] * w[2]) + r[0] * w[0]) + r[3] * w[3]) + r[1] * w[1];
  }
}

bool ZVGFilterColourMatrix::apply(ZVPixMap *source, ZVPixMap *destination, ZVGFilterMatrix matrix) {
  return mapPixels(source, destination, [&matrix](uint32_t p) {
    float w[5];  // red, green, blue, alpha, 1
    unpremultiply(p, w);
    w[4] = 1.0f;
    float v[5];
    multiply(matrix, w, v);
    return premultipliedFrom(v);
  });
}

}  // namespace zorva

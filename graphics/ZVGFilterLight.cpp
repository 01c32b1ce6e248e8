// Surface normals from the alpha height field.
#include "graphics/ZVGFilterLight.h"

#include <cstring>

#include "graphics/ZVGFilter.h"

namespace zorva {

namespace {

// The SVG 1.1 surface-normal kernels, indexed [case][row * 3 + column] with
// rows and columns -1, 0, +1 around the pixel.
const float kNx[9][9] = {
    {0, 0, 0, 0, -2, 2, 0, -1, 1},    // top left
    {0, 0, 0, -2, 0, 2, -1, 0, 1},    // top row
    {0, 0, 0, -2, 2, 0, -1, 1, 0},    // top right
    {0, -1, 1, 0, -2, 2, 0, -1, 1},   // left column
    {-1, 0, 1, -2, 0, 2, -1, 0, 1},   // interior
    {-1, 1, 0, -2, 2, 0, -1, 1, 0},   // right column
    {0, -1, 1, 0, -2, 2, 0, 0, 0},    // bottom left
    {-1, 0, 1, -2, 0, 2, 0, 0, 0},    // bottom row
    {-1, 1, 0, -2, 2, 0, 0, 0, 0},    // bottom right
};
const float kNy[9][9] = {
    {0, 0, 0, 0, -2, -1, 0, 2, 1},    // top left
    {0, 0, 0, -1, -2, -1, 1, 2, 1},   // top row
    {0, 0, 0, -1, -2, 0, 1, 2, 0},    // top right
    {0, -2, -1, 0, 0, 0, 0, 2, 1},    // left column
    {-1, -2, -1, 0, 0, 0, 1, 2, 1},   // interior
    {-1, -2, 0, 0, 0, 0, 1, 2, 0},    // right column
    {0, -2, -1, 0, 2, 1, 0, 0, 0},    // bottom left
    {-1, -2, -1, 1, 2, 1, 0, 0, 0},   // bottom row
    {-1, -2, 0, 1, 2, 0, 0, 0, 0},    // bottom right
};
const double kFactorX[9] = {2.0 / 3, 1.0 / 3, 2.0 / 3, 1.0 / 2, 1.0 / 4, 1.0 / 2, 2.0 / 3, 1.0 / 3, 2.0 / 3};
const double kFactorY[9] = {2.0 / 3, 1.0 / 2, 2.0 / 3, 1.0 / 3, 1.0 / 4, 1.0 / 3, 2.0 / 3, 1.0 / 2, 2.0 / 3};

int stepOf(float unitLength) {
  const float m = static_cast<float>(ZVGFilterLight::kMaxKernelUnitStep);
  return static_cast<int>(unitLength > m ? m : unitLength);
}

}  // namespace

ZVGFilterLight::ZVGFilterLight()
    : kind(Distant), kernelUnitLengthX(1.0f), kernelUnitLengthY(1.0f), m_stepX(1), m_stepY(1) {
  std::memset(xKernels, 0, sizeof xKernels);
  std::memset(yKernels, 0, sizeof yKernels);
  std::memset(factors, 0, sizeof factors);
}

ZVGFilterLight::~ZVGFilterLight() {}

void ZVGFilterLight::spotColour(const float *, float *) {}

bool ZVGFilterLight::prepareKernels() {
  if (!(kernelUnitLengthX > 0.0f) || !(kernelUnitLengthY > 0.0f)) return false;
  std::memcpy(xKernels, kNx, sizeof xKernels);
  std::memcpy(yKernels, kNy, sizeof yKernels);
  for (int c = 0; c < 9; ++c) {
    factors[c] = static_cast<float>(kFactorX[c] / kernelUnitLengthX);
    factors[9 + c] = static_cast<float>(kFactorY[c] / kernelUnitLengthY);
  }
  m_stepX = stepOf(kernelUnitLengthX);
  m_stepY = stepOf(kernelUnitLengthY);
  return true;
}

void ZVGFilterLight::surfaceNormal(const uint32_t *const *rows, int width, int height, int x,
                                   int y, float surfaceScale, float n[3]) const {
  const int row = y == 0 ? 0 : y == height - 1 ? 2 : 1;
  const int column = x == 0 ? 0 : x == width - 1 ? 2 : 1;
  const int c = row * 3 + column;
  float sumX = 0.0f, sumY = 0.0f;
  for (int i = -1; i <= 1; ++i) {
    const int64_t ny = static_cast<int64_t>(y) + static_cast<int64_t>(i) * m_stepY;
    if (ny < 0 || ny >= height) continue;
    const uint32_t *r = rows[ny];
    for (int j = -1; j <= 1; ++j) {
      const int64_t nx = static_cast<int64_t>(x) + static_cast<int64_t>(j) * m_stepX;
      if (nx < 0 || nx >= width) continue;
      const float a = static_cast<float>(r[nx] >> 24) * (1.0f / 255.0f);
      const int k = (i + 1) * 3 + (j + 1);
      sumX += a * xKernels[c][k];
      sumY += a * yKernels[c][k];
    }
  }
  n[0] = -surfaceScale * factors[c] * sumX;
  n[1] = -surfaceScale * factors[9 + c] * sumY;
  n[2] = 1.0f;
  ZVGFilter::normalise(n);
}

}  // namespace zorva

// Displacement: one map read and at most one image read per pixel.
#include "graphics/ZVGFilterDisplacementMap.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterDisplacementMap::~ZVGFilterDisplacementMap() {}

namespace {

// Index into the unpremultiplied {red, green, blue, alpha} of a channel
// letter, or -1.
int channelIndex(char c) {
  switch (c) {
    case 'R': return 0;
    case 'G': return 1;
    case 'B': return 2;
    case 'A': return 3;
    default: return -1;
  }
}

double limitedScale(float s) {
  if (!(s == s)) return 0.0;  // NaN
  const float m = ZVGFilterDisplacementMap::kMaxScale;
  return s < -m ? -m : s > m ? m : s;
}

}  // namespace

bool ZVGFilterDisplacementMap::apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination,
                                     char xChannel, char yChannel, float xScale, float yScale) {
  if (inputs.getCount() < 2) return false;
  ZVPixMap *image = inputs[0], *map = inputs[1];
  if (!isCompatible(image, destination) || !isCompatible(map, destination) ||
      image == destination || map == destination)
    return false;
  clearDestination(destination);
  const int xi = channelIndex(xChannel), yi = channelIndex(yChannel);
  if (xi < 0 || yi < 0) return false;
  const double sx = limitedScale(xScale), sy = limitedScale(yScale);

  const ZVRect<int> area = clippedRegion(destination);
  ZVPixMapLock img(image, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock mp(map, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
  if (!img.ok() || !mp.ok() || !dst.ok()) return false;
  const int width = img.width(), height = img.height();
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t *in = mp.row(y);
    uint32_t *out = dst.row(y);
    for (int x = area.left; x < area.right; ++x) {
      float v[4];
      unpremultiply(in[x], v);
      // |X - 0.5| stays below 256 for any byte values, so with the scale
      // limited the products fit an int.
      const int dx = static_cast<int>((static_cast<double>(v[xi]) - 0.5) * sx);
      const int dy = static_cast<int>((static_cast<double>(v[yi]) - 0.5) * sy);
      const int64_t px = static_cast<int64_t>(x) + dx, py = static_cast<int64_t>(y) + dy;
      if (px >= 0 && px < width && py >= 0 && py < height)
        out[x] = img.row(static_cast<int>(py))[px];
    }
  }
  return true;
}

}  // namespace zorva

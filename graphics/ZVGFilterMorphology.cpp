// Separable erosion and dilation.  The row pass folds each needed source row
// into the scratch buffer (one word per region column); the column pass folds
// the scratch rows into the destination.
#include "graphics/ZVGFilterMorphology.h"

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterMorphology::~ZVGFilterMorphology() {}

namespace {

template <bool Erode>
inline uint32_t fold(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    uint32_t x = (a >> s) & 255, y = (b >> s) & 255;
    out |= (Erode ? (x < y ? x : y) : (x > y ? x : y)) << s;
  }
  return out;
}

inline int maxInt(int a, int b) { return a > b ? a : b; }
inline int minInt(int a, int b) { return a < b ? a : b; }

// rows [r0, r1) of the source folded along windows of width w into scratch.
template <bool Erode>
void foldRows(const uint32_t *const *srcRows, int width, int r0, int r1, int left, int right,
              int w, uint32_t *scratch) {
  const int count = right - left;
  for (int r = r0; r < r1; ++r) {
    const uint32_t *in = srcRows[r - r0];
    uint32_t *out = scratch + static_cast<size_t>(r - r0) * count;
    for (int x = left; x < right; ++x) {
      const int c0 = maxInt(0, x - w / 2), c1 = minInt(width, x - w / 2 + w);
      uint32_t v = in[c0];
      for (int c = c0 + 1; c < c1; ++c) v = fold<Erode>(v, in[c]);
      out[x - left] = v;
    }
  }
}

template <bool Erode>
void foldColumns(const uint32_t *scratch, int r0, int r1, const ZVRect<int> &area, int h,
                 uint32_t *const *dstRows) {
  const int count = area.right - area.left;
  for (int y = area.top; y < area.bottom; ++y) {
    const int s0 = maxInt(r0, y - h / 2), s1 = minInt(r1, y - h / 2 + h);
    uint32_t *out = dstRows[y - area.top] + area.left;
    const uint32_t *first = scratch + static_cast<size_t>(s0 - r0) * count;
    for (int i = 0; i < count; ++i) out[i] = first[i];
    for (int s = s0 + 1; s < s1; ++s) {
      const uint32_t *in = scratch + static_cast<size_t>(s - r0) * count;
      for (int i = 0; i < count; ++i) out[i] = fold<Erode>(out[i], in[i]);
    }
  }
}

}  // namespace

bool ZVGFilterMorphology::apply(ZVPixMap *source, ZVPixMap *destination, uint16_t windowWidth,
                                uint16_t windowHeight, bool erode) {
  if (!isCompatible(source, destination) || source == destination) return false;
  const int w = windowWidth > kMaxWindow ? kMaxWindow : windowWidth;
  const int h = windowHeight > kMaxWindow ? kMaxWindow : windowHeight;
  const ZVRect<int> area = clippedRegion(destination);
  const int height = static_cast<int>(destination->getHeight());

  // Source rows that some window of the region reaches; an empty window
  // (w or h 0) reaches only the pixel itself.
  const int ww = (w == 0 || h == 0) ? 1 : w, wh = (w == 0 || h == 0) ? 1 : h;
  const int r0 = maxInt(0, area.top - wh / 2);
  const int r1 = minInt(height, area.bottom - wh / 2 + wh - 1);
  const int count = area.right - area.left;
  uint32_t *scratch = nullptr;
  const uint32_t **srcRows = nullptr;
  uint32_t **dstRows = nullptr;
  if (count > 0 && r1 > r0) {
    scratch = static_cast<uint32_t *>(
        ZVMemory::allocSize(static_cast<size_t>(r1 - r0) * count * sizeof(uint32_t)));
    srcRows = static_cast<const uint32_t **>(
        ZVMemory::allocSize(static_cast<size_t>(r1 - r0) * sizeof(uint32_t *)));
    dstRows = static_cast<uint32_t **>(
        ZVMemory::allocSize(static_cast<size_t>(area.bottom - area.top) * sizeof(uint32_t *)));
    if (!scratch || !srcRows || !dstRows) {
      zvfree(scratch);
      zvfree(srcRows);
      zvfree(dstRows);
      return false;
    }
  }

  clearDestination(destination);
  bool ok = true;
  {
    ZVPixMapLock src(source, ZVPixMap::LOCK_READ_WRITE);
    ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
    if (!src.ok() || !dst.ok()) {
      ok = false;
    } else if (scratch) {
      for (int r = r0; r < r1; ++r) srcRows[r - r0] = src.row(r);
      for (int y = area.top; y < area.bottom; ++y) dstRows[y - area.top] = dst.row(y);
      const int width = src.width();
      if (erode) {
        foldRows<true>(srcRows, width, r0, r1, area.left, area.right, ww, scratch);
        foldColumns<true>(scratch, r0, r1, area, wh, dstRows);
      } else {
        foldRows<false>(srcRows, width, r0, r1, area.left, area.right, ww, scratch);
        foldColumns<false>(scratch, r0, r1, area, wh, dstRows);
      }
    }
  }
  zvfree(scratch);
  zvfree(srcRows);
  zvfree(dstRows);
  return ok;
}

}  // namespace zorva

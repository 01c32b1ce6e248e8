// Pixmaps on the heap for the plotting and filter tests, random premultiplied
// pixels, and the pixman and rsvg-convert oracles' plumbing.
#ifndef ZV_TESTS_GRAPHICS_PIXMAPTESTSUPPORT_H
#define ZV_TESTS_GRAPHICS_PIXMAPTESTSUPPORT_H

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"

namespace zv_test {

// A heap pixmap owned by the test (ZVHeapPixMap, rows packed, top down),
// with direct access to its words.
class HeapPixMap {
public:
  HeapPixMap(int width, int height, int bitsPerPixel = 32)
      : m_pixmap(zorva::ZVHeapPixMap::create(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                             static_cast<uint32_t>(bitsPerPixel))) {}
  ~HeapPixMap() { delete m_pixmap; }
  HeapPixMap(const HeapPixMap &) = delete;
  HeapPixMap &operator=(const HeapPixMap &) = delete;

  zorva::ZVHeapPixMap *operator->() const { return m_pixmap; }
  zorva::ZVHeapPixMap *get() const { return m_pixmap; }
  operator zorva::ZVPixMap *() const { return m_pixmap; }

  uint8_t *bytes() const { return const_cast<uint8_t *>(m_pixmap->getBuffer()); }
  uint32_t &at(int x, int y) const {
    return reinterpret_cast<uint32_t *>(bytes() + static_cast<ptrdiff_t>(y) * m_pixmap->getStride())[x];
  }
  int width() const { return static_cast<int>(m_pixmap->getWidth()); }
  int height() const { return static_cast<int>(m_pixmap->getHeight()); }
  void fill(uint32_t v) const {
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) at(x, y) = v;
  }

private:
  zorva::ZVHeapPixMap *m_pixmap;
};

// A random premultiplied pixel; one in eight is transparent and one in
// eight opaque, so the operators' special cases are hit often.
inline uint32_t randomPremultiplied(std::mt19937 &rng) {
  const uint32_t kind = rng() % 8;
  const uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : rng() % 256;
  uint32_t p = a << 24;
  for (int s = 0; s < 24; s += 8) p |= (a ? rng() % (a + 1) : 0) << s;
  return p;
}

inline int channelOf(uint32_t p, int i) { return static_cast<int>((p >> (8 * i)) & 255); }

// Largest per-channel difference of two words.
inline int channelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = channelOf(a, i) - channelOf(b, i);
    worst = d < 0 ? (-d > worst ? -d : worst) : (d > worst ? d : worst);
  }
  return worst;
}

}  // namespace zv_test

#endif  // ZV_TESTS_GRAPHICS_PIXMAPTESTSUPPORT_H

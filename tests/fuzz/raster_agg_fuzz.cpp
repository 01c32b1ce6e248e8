// Differential fill: polygons read from the input are filled by the cell
// rasteriser (through its solid sweep, opaque white onto a transparent 64 x
// 64 pixmap, so each pixel's alpha is its coverage) and by AGG's scanline
// rasteriser, which takes the same 24.8 coordinates unchanged.  Every pixel
// must agree within kPerEdge coverage levels for each edge passing near it
// (pixels no edge comes near must agree exactly); a larger difference aborts.
//
// Input: byte 0 bit 0 chooses the fill rule (0 non-zero, 1 even-odd), bit 1
// draws into a clip rectangle cut from byte 1; then 5 bytes per point: a
// control byte whose top bit starts a new subpath, and x, y as 16-bit
// little-endian values mapped onto [-32, 96) pixels in 24.8.  Byte 0 bit 2
// draws through a far drawing origin, the path points moved against it so
// that the drawing is the same; then a point whose control byte has bit 6
// lies near the ends of the 32-bit range instead (bit 5 picks the end for x,
// bit 4 for y), which the origin carries beyond it.  Such a drawing is not
// compared with AGG (which cannot take those points), only checked for
// staying inside the clip.  AGG is not
// clipped (its line clipper moves edges); pixels outside the pixmap or the
// clip rectangle are not compared, and outside the clip the pixmap must stay
// untouched.
#include "graphics/ZVGRasteriser.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"

#ifdef ZV_HAVE_AGG
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {

const int kSize = 64;
// Both rasterisers share cells, area sums and the coverage formula; they
// differ in how a line's cover is split among the whole cells and rows it
// crosses (8 fraction bits here, an exact remainder walk in AGG) and in the
// rounding of area / 512.  On the scenes of tests/graphics/raster_peers_test
// that stays within 2 levels; over arbitrary polygons one edge can move a
// pixel by up to 4 (this rasteriser lands within 4 levels of the exact
// area, AGG within 3, measured on millions of edge pixels), and the edges
// through one pixel add up.
const int kPerEdge = 4;
const int kMaxPoints = 200;

// Edges whose bounding box, grown by a pixel, holds each pixel.
uint16_t gNearEdges[kSize][kSize];

void countEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int left = std::max((std::min(x1, x2) >> 8) - 1, 0);
  const int right = std::min((std::max(x1, x2) >> 8) + 1, kSize - 1);
  const int top = std::max((std::min(y1, y2) >> 8) - 1, 0);
  const int bottom = std::min((std::max(y1, y2) >> 8) + 1, kSize - 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      ++gNearEdges[y][x];
}

int32_t coordinate(const uint8_t *p) {
  const int32_t v = p[0] | (p[1] << 8);
  return v % (128 * 256) - 32 * 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
#ifdef ZV_HAVE_AGG
  if (size < 2)
    return 0;
  const bool evenOdd = data[0] & 1;
  const bool farOrigin = data[0] & 4;
  const int32_t originX = farOrigin ? 3000000 : 0, originY = farOrigin ? -3000000 : 0;
  bool farPoints = false;
  ZVRect<int> clip(0, 0, kSize, kSize);
  if (data[0] & 2)
    clip = ZVRect<int>(data[1] & 15, (data[1] >> 4) & 15, kSize - 3, kSize - 9);
  data += 2;
  size -= 2;

  static ZVHeapPixMap *pm = ZVHeapPixMap::create(kSize, kSize, 32);
  static ZVGRasteriser *ours = new ZVGRasteriser;
  if (!pm || !ours)
    std::abort();
  pm->setDrawingOrigin(0, 0);
  pm->setClipRect(ZVRect<int>(0, 0, kSize, kSize));
  pm->clear(0);
  pm->setClipRect(clip);
  pm->setDrawingOrigin(originX, originY);

  agg::rasterizer_scanline_aa<> theirs;
  theirs.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  ours->beginDraw(pm, evenOdd ? 1 : 0);
  std::memset(gNearEdges, 0, sizeof gNearEdges);
  int32_t startX = 0, startY = 0, lastX = 0, lastY = 0;
  int points = 0;
  for (; size >= 5 && points < kMaxPoints; data += 5, size -= 5, ++points) {
    const bool move = points == 0 || (data[0] & 0x80);
    const int32_t x = coordinate(data + 1), y = coordinate(data + 3);
    if (move) {
      if (points > 0)
        countEdge(lastX, lastY, startX, startY);  // the closing edge
      startX = x;
      startY = y;
    } else {
      countEdge(lastX, lastY, x, y);
    }
    lastX = x;
    lastY = y;
    int32_t pathX = x - originX * 256, pathY = y - originY * 256;
    if (farOrigin && (data[0] & 0x40)) {
      pathX = (data[0] & 0x20) ? INT32_MAX - (x + 32 * 256) : INT32_MIN + (x + 32 * 256);
      pathY = (data[0] & 0x10) ? INT32_MAX - (y + 32 * 256) : INT32_MIN + (y + 32 * 256);
      farPoints = true;
    }
    if (!ours->addPathOp(move ? ZVGPath::OpMove : ZVGPath::OpLine, pathX, pathY))
      std::abort();  // a few hundred edges in 128 px never exhaust the cells
    if (move)
      theirs.move_to(x, y);
    else
      theirs.line_to(x, y);
  }
  countEdge(lastX, lastY, startX, startY);
  if (ours->finish()) {
    ZVGSolidSpanFiller painter(pm, 0xFFFFFFFF);
    if (!painter.getPixMap())
      std::abort();
    ours->sweepSolid(painter);
    pm->unlock();
  }
  pm->setDrawingOrigin(0, 0);

  static uint8_t expected[kSize][kSize];
  std::memset(expected, 0, sizeof expected);
  if (theirs.rewind_scanlines()) {
    agg::scanline_u8 sl;
    sl.reset(theirs.min_x(), theirs.max_x());
    while (theirs.sweep_scanline(sl)) {
      const int y = sl.y();
      unsigned spans = sl.num_spans();
      for (agg::scanline_u8::const_iterator span = sl.begin(); spans--; ++span) {
        for (int i = 0; i < span->len; ++i) {
          const int x = span->x + i;
          if (x >= 0 && x < kSize && y >= 0 && y < kSize)
            expected[y][x] = span->covers[i];
        }
      }
    }
  }

  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const int got = static_cast<int>(pm->getPixel(x, y) >> 24);
      const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
      const int want = inside ? expected[y][x] : 0;
      if (farPoints ? !inside && got != 0 : std::abs(got - want) > kPerEdge * gNearEdges[y][x]) {
        std::fprintf(stderr, "pixel (%d, %d): coverage %d, AGG %d (%s, %d edges near)\n", x, y,
                     got, want, evenOdd ? "even-odd" : "non-zero", gNearEdges[y][x]);
        std::abort();
      }
    }
  }
#else
  (void)data;
  (void)size;
#endif
  return 0;
}

// The fill of a path that is one axis-aligned rectangle, painted in a solid
// colour straight from its edges, with no cells: the cell rasteriser's
// pixels to the byte, at the cost of three spans per row.
//
// Why it is exact: the rectangle's horizontal edges add no coverage, and
// each vertical edge at x (24.8) leaves in every row it crosses one cell of
// cover +-h and area +-2 (x & 255) h, h the subpixel rows of the rectangle
// in that row.  The sweep turns those into the left edge pixel's coverage,
// a run of the running cover's coverage and the right edge pixel's; here
// the same formulas (ZVGRasteriser's coverage functions, with the winding's
// signs, so a rectangle drawn either way round rounds as the cells would)
// give the same three values, the same clip columns and rows, and through a
// clip mask the same products with the mask's spans.  Edges long enough for
// the rasteriser to halve them (512 rows or 16384 columns), rectangles of
// no width or height, and anything else are left to the rasteriser.
//
// Units: path points 24.8, mapped by the transform, then moved by the
// target's drawing origin as the rasteriser moves them; colour premultiplied
// 0xAARRGGBB.
#ifndef ZV_GRAPHICS_INTERNAL_ZVGRECTANGLEFILL_H
#define ZV_GRAPHICS_INTERNAL_ZVGRECTANGLEFILL_H

#include <cstdint>

#include "core/ZVTransform.h"
#include "graphics/ZVGPath.h"

namespace zorva {

class ZVPixMap;

struct ZVGRectangleFill {
  // The rectangle in target buffer coordinates [24.8], left < right and
  // top < bottom, and the winding of its left edge (+1 drawn downwards).
  struct Rect {
    int32_t left, top, right, bottom;
    int32_t leftSign;
  };

  // Whether path through t is one rectangle this fill paints exactly as the
  // rasteriser would (move, three lines, or four back to the start, and an
  // optional close; a transform keeping it axis-aligned), and where.
  static bool recognise(const ZVGPath &path, const ZVTransform &t, const ZVPixMap &target, Rect &out);

  // Paints r into target, as the rasteriser and solid painter would: false
  // when the rectangle reaches drawn rows but the target cannot be painted.
  static bool fill(ZVPixMap *target, const Rect &r, uint32_t evenOdd, uint32_t colour);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGRECTANGLEFILL_H

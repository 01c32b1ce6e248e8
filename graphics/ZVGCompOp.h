// Compositing operators, numbered in the order of the SVG 1.2 comp-op list.
//
// The composite filter (ZVGFilterComposite) applies 3 to 11, 13, 14, 16,
// 17, 25 and 26 and refuses the rest; the drawing context composites 3 to
// 11, 16 and 17 with their own formulas and every other value as 3.  Pixmap
// fills take the value as a plain number: 3 blends, anything else stores.
#ifndef ZV_GRAPHICS_ZVGCOMPOP_H
#define ZV_GRAPHICS_ZVGCOMPOP_H

#include <cstdint>

namespace zorva {

enum ZVGCompOp {
  ZVG_COMP_CLEAR = 0,
  ZVG_COMP_SRC = 1,
  ZVG_COMP_DST = 2,
  ZVG_COMP_SRC_OVER = 3,
  ZVG_COMP_DST_OVER = 4,
  ZVG_COMP_SRC_IN = 5,
  ZVG_COMP_DST_IN = 6,
  ZVG_COMP_SRC_OUT = 7,
  ZVG_COMP_DST_OUT = 8,
  ZVG_COMP_SRC_ATOP = 9,
  ZVG_COMP_DST_ATOP = 10,
  ZVG_COMP_XOR = 11,
  ZVG_COMP_PLUS = 12,
  ZVG_COMP_MULTIPLY = 13,
  ZVG_COMP_SCREEN = 14,
  ZVG_COMP_OVERLAY = 15,
  ZVG_COMP_DARKEN = 16,
  ZVG_COMP_LIGHTEN = 17,
  // 18 to 24: the remaining blend modes of the list, refused everywhere here.
  ZVG_COMP_ARITHMETIC = 25,
  ZVG_COMP_COPY = 26,
};

// The operators the drawing context composites through maps of the target's
// clip area (4 to 11, 16 and 17); it draws every other value as source-over.
constexpr bool zvCompositesThroughMap(uint32_t op) {
  return (op >= ZVG_COMP_DST_OVER && op <= ZVG_COMP_XOR) || op == ZVG_COMP_DARKEN ||
         op == ZVG_COMP_LIGHTEN;
}

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGCOMPOP_H

// An axis-aligned rectangle: left, top, right, bottom of one coordinate type
// (int pixels, int64_t for pixel bounds that must not wrap, float, or
// ZVUnit32<8>).
//
// Pixel rectangles are half-open: right and bottom are exclusive.  Nothing
// here normalises: unite and intersect work side by side, so an empty or
// inverted rectangle (right < left) still takes part and may result; callers
// test isEmpty where it matters.
#ifndef ZV_CORE_ZVRECT_H
#define ZV_CORE_ZVRECT_H

#include "core/ZVMemory.h"

namespace zorva {

template <typename T>
class ZVRect {
public:
  ZV_MEMORY_OPERATORS

  T left, top, right, bottom;

  ZVRect() : left(), top(), right(), bottom() {}
  ZVRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

  // Left and top take the smaller, right and bottom the larger of the two.
  // An empty r still stretches the result.
  void unite(const ZVRect &r) {
    if (r.left < left) left = r.left;
    if (r.top < top) top = r.top;
    if (right < r.right) right = r.right;
    if (bottom < r.bottom) bottom = r.bottom;
  }
  // Left and top take the larger, right and bottom the smaller; the result
  // may be empty or inverted.
  void intersect(const ZVRect &r) {
    if (left < r.left) left = r.left;
    if (top < r.top) top = r.top;
    if (r.right < right) right = r.right;
    if (r.bottom < bottom) bottom = r.bottom;
  }
  // Grows the rectangle to hold the point (x, y) itself: left and top take
  // the minimum, right and bottom the maximum.
  void extend(T x, T y) {
    if (x < left) left = x;
    if (y < top) top = y;
    if (right < x) right = x;
    if (bottom < y) bottom = y;
  }

  // True when no point lies inside: right <= left or bottom <= top.
  bool isEmpty() const { return !(left < right) || !(top < bottom); }

  bool operator==(const ZVRect &o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const ZVRect &o) const { return !(*this == o); }
};

}  // namespace zorva

#endif  // ZV_CORE_ZVRECT_H

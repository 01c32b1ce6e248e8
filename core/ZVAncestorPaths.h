// The ancestor directories of a path, for creating a directory tree one
// level at a time.
//
// zv_ancestorPaths answers every leading part of `path` that ends just
// before a separator, excluding the empty one, without duplicates, shortest
// first: with '/', "a/b/c/" gives "a", "a/b", "a/b/c"; "/a/b" gives "/a";
// "abc" and "/a" give nothing.  `first` receives the path's first component
// ("a" above) and is left untouched when there is no ancestor.
//
// A failed allocation ends the walk: the answer is then an empty list and
// *ok (when given) false; otherwise *ok is true.  Linear in the path's
// length and the bytes answered.
//
// zv_nextAncestorEnd walks the same ancestors without making them: the
// length of the first one longer than `after` bytes (0 to begin), or 0
// when none is left.
#ifndef ZV_CORE_ZVANCESTORPATHS_H
#define ZV_CORE_ZVANCESTORPATHS_H

#include "core/ZVArray.h"
#include "core/ZVString.h"

namespace zorva {

ZVArray<ZVString, 8> zv_ancestorPaths(const ZVString &path, ZVString &first, char sep,
                                      bool *ok = nullptr);
unsigned int zv_nextAncestorEnd(const ZVSubString &path, char sep, unsigned int after);

}  // namespace zorva

#endif  // ZV_CORE_ZVANCESTORPATHS_H

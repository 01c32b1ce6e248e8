// Bisection over [lo, hi): the midpoint is lo + (hi - lo) / 2, which equals
// (lo + hi) / 2 without overflowing for tables above 2^31 records.
#include "core/ZVBSearch.h"

#include <cstddef>

namespace zorva {

void *zv_bsearch(const void *key, const void *base, unsigned int count, unsigned int size,
                 int (*compare)(const void *key, const void *element)) {
  const char *table = static_cast<const char *>(base);
  unsigned int lo = 0;
  unsigned int hi = count;
  while (lo < hi) {
    unsigned int mid = lo + (hi - lo) / 2;
    const char *element = table + static_cast<size_t>(mid) * size;
    int r = compare(key, element);
    if (r < 0)
      hi = mid;
    else if (r > 0)
      lo = mid + 1;
    else
      return const_cast<char *>(element);
  }
  return nullptr;
}

}  // namespace zorva

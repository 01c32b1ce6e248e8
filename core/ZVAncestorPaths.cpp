// Ancestor directories of a path: every separator after the first byte ends
// one, so a single scan finds them all, shortest first and each once.
#include "core/ZVAncestorPaths.h"

#include <cstring>

namespace zorva {

unsigned int zv_nextAncestorEnd(const ZVSubString &path, char sep, unsigned int after) {
  if (path.length <= after + 1)
    return 0;
  const void *hit = std::memchr(path.data + after + 1, sep, path.length - after - 1);
  return hit ? static_cast<unsigned int>(static_cast<const char *>(hit) - path.data) : 0;
}

ZVArray<ZVString, 8> zv_ancestorPaths(const ZVString &path, ZVString &first, char sep, bool *ok) {
  ZVArray<ZVString, 8> result;
  const ZVSubString view(path);
  bool good = true;
  for (unsigned int end = zv_nextAncestorEnd(view, sep, 0); good && end != 0;
       end = zv_nextAncestorEnd(view, sep, end)) {
    const ZVString ancestor(view.data, static_cast<int>(end));
    good = !ancestor.isNull() && result.append(ancestor);
  }
  if (good && result.getCount() > 0) {
    // The first component: the shortest ancestor without a leading separator.
    const unsigned int lead = view.data[0] == sep ? 1 : 0;
    const ZVString component(view.data + lead, static_cast<int>(result[0].getLength() - lead));
    good = !component.isNull();
    if (good)
      first = component;
  }
  if (!good)
    result.clear();
  if (ok)
    *ok = good;
  return result;
}

}  // namespace zorva

// Ancestor directories of a path: split at the last separator until no
// separator is left, then order the parts shortest first.
#include "core/ZVAncestorPaths.h"

namespace zorva {

namespace {

// Inserts s before the first element at least as long, or appends it; an
// element equal to s already present makes this a no-op.  The list is
// rebuilt around the new element.
bool insertByLength(ZVArray<ZVString, 8> &list, const ZVString &s) {
  unsigned int n = list.getCount(), place = n;
  for (unsigned int i = 0; i < n; ++i)
    if (list[i] == s)
      return true;
  for (unsigned int i = 0; i < n; ++i)
    if (list[i].getLength() >= s.getLength()) {
      place = i;
      break;
    }
  if (place == n)
    return list.append(s);
  ZVArray<ZVString, 8> rebuilt;
  for (unsigned int i = 0; i < place; ++i)
    if (!rebuilt.append(list[i]))
      return false;
  if (!rebuilt.append(s))
    return false;
  for (unsigned int i = place; i < n; ++i)
    if (!rebuilt.append(list[i]))
      return false;
  list = static_cast<ZVArray<ZVString, 8> &&>(rebuilt);
  return true;
}

}  // namespace

ZVArray<ZVString, 8> zv_ancestorPaths(const ZVString &path, ZVString &first, char sep, bool *ok) {
  ZVArray<ZVString, 8> longestFirst, result;
  ZVString head;
  ZVString rest = path;
  zv_splitAtLast(rest, head, sep);
  // Every successful split leaves head a block (an empty one at the end),
  // so a null head or tail means an allocation failed: stop rather than
  // walk on with nothing.
  bool good = !head.isNull();
  while (good && head != "") {
    if (!longestFirst.append(head)) {
      good = false;
      break;
    }
    rest = head;
    ZVString tail = zv_splitAtLast(rest, head, sep);
    if (head.isNull() || tail.isNull()) {
      good = false;
      break;
    }
    first = tail;
  }
  for (unsigned int i = 0; good && i < longestFirst.getCount(); ++i)
    good = insertByLength(result, longestFirst[i]);
  if (!good)
    result.clear();
  if (ok)
    *ok = good;
  return result;
}

}  // namespace zorva

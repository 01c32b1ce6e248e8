// Byte-for-byte equality for names, realms and hosts that come from the
// network.  ZVString's own comparison stops at a NUL that both strings hold
// at the same place (and tells the null string from an empty one), so two
// names differing only after a NUL would compare equal there.
#ifndef ZV_NET_INTERNAL_ZVSAMEBYTES_H
#define ZV_NET_INTERNAL_ZVSAMEBYTES_H

#include "core/ZVSubString.h"

#include <cstring>

namespace zorva {

// The same length and the same bytes; the null and the empty string are equal.
inline bool zv_sameBytes(const ZVSubString &a, const ZVSubString &b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, a.length) == 0);
}

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVSAMEBYTES_H

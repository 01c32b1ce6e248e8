// Public suffixes: the names under which anyone may register a domain
// ("com", "co.uk", every name under "*.ck" but "www.ck"), from the public
// suffix list in net/data, made into a sorted table when the library is
// built.  The cookie store refuses a Domain attribute naming one.
//
// The rules are applied as the list's own algorithm states them: the
// matching rule with the most labels prevails, an exception rule beats every
// other, and a name no rule matches has its last label as its suffix.
// Letters are compared ignoring ASCII case; labels may be UTF-8 or in their
// "xn--" form, the table holds both.  Nothing else is checked: a host is any
// run of bytes separated by dots.
#ifndef ZV_NET_INTERNAL_ZVPUBLICSUFFIX_H
#define ZV_NET_INTERNAL_ZVPUBLICSUFFIX_H

#include "core/ZVSubString.h"

namespace zorva {

// The registrable domain of the host: its public suffix and the one label
// before it, as a view into `host`.  An empty view when the host is itself a
// public suffix, is empty, or has an empty label (a leading, trailing or
// doubled dot).
ZVSubString zv_registrableDomain(const ZVSubString &host);

// Whether the name is a public suffix (or no usable name at all).
inline bool zv_isPublicSuffix(const ZVSubString &name) {
  return zv_registrableDomain(name).isEmpty();
}

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVPUBLICSUFFIX_H

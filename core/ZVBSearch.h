// Bisection search over a sorted table of fixed-size records (colour names,
// key names).
//
// `compare(key, element)` answers <0, 0 or >0 as the key sorts before, with
// or after the element; the table must be sorted by the same order.  The
// answer is the element met that compares equal, or null (also for count 0,
// where compare is never called).  Among equal elements the first one met
// by the bisection is answered, not necessarily the lowest.  Nothing is
// checked about the order of the table.
#ifndef ZV_CORE_ZVBSEARCH_H
#define ZV_CORE_ZVBSEARCH_H

namespace zorva {

void *zv_bsearch(const void *key, const void *base, unsigned int count, unsigned int size,
                 int (*compare)(const void *key, const void *element));

}  // namespace zorva

#endif  // ZV_CORE_ZVBSEARCH_H

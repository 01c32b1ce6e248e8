// A resizable block of elements, resized as a whole through a storage
// policy.  The library's one policy, ZVMallocFlexImplementor, uses the
// library allocator; the byte buffer ZVFlexAnchor<char,
// ZVMallocFlexImplementor> carries fetch results, decompressed data and
// encoder output.
//
// Fields: data (null when size is 0), size [in elements] and a lock count
// that a caller raises (lock) while it reads or writes the elements through
// data and lowers (unlock) after.  Resizing does not consult the lock count:
// whoever resizes must know that nobody holds data.  Kept elements survive
// a resize, new ones are not filled.  The anchor owns its block: the
// destructor frees it, and anchors are not copied.
#ifndef ZV_CORE_ZVFLEXANCHOR_H
#define ZV_CORE_ZVFLEXANCHOR_H

#include "core/ZVMemory.h"

#include <cstdint>

namespace zorva {

struct ZVMallocFlexImplementor {
  static void *resize(void *p, unsigned int bytes) { return zvrealloc(p, bytes); }
  static void release(void *p) { zvfree(p); }
};

template <class T, class Impl> class ZVFlexAnchor {
public:
  ZV_MEMORY_OPERATORS

  ZVFlexAnchor() : data(nullptr), size(0), lockCount(0) {}
  ~ZVFlexAnchor() { Impl::release(data); }
  ZVFlexAnchor(const ZVFlexAnchor &) = delete;
  ZVFlexAnchor &operator=(const ZVFlexAnchor &) = delete;

  // n = 0 frees the block (true).  Otherwise the block becomes n elements;
  // false, with the anchor unchanged, when that fails.
  bool resize(unsigned int n) {
    if (n == 0) {
      Impl::release(data);
      data = nullptr;
      size = 0;
      return true;
    }
    uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
    if (bytes > 0xFFFFFFFFu)
      return false;
    void *p = Impl::resize(data, static_cast<unsigned int>(bytes));
    if (!p)
      return false;
    data = static_cast<T *>(p);
    size = n;
    return true;
  }

  // Brackets direct access to the elements.
  T *lock() {
    ++lockCount;
    return data;
  }
  void unlock() { --lockCount; }

  T *data;
  unsigned int size;
  unsigned int lockCount;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVFLEXANCHOR_H

// The sole owner of one object made with new: deletes it when the owner goes
// out of scope, so that a function with many exits frees its objects on all
// of them.
//
// Protocol: construct over the object (or null); get() and -> use it while
// it is owned; release() hands it on (the owner then holds null); reset()
// deletes it early, or swaps in another.  An owner cannot be copied or moved:
// it lives in one scope.  Objects are deleted with delete, so library types
// go back to the library allocator through their class operators.
#ifndef ZV_CORE_ZVOWNEDPTR_H
#define ZV_CORE_ZVOWNEDPTR_H

#include "core/ZVMemory.h"

namespace zorva {

template <typename T>
class ZVOwnedPtr {
public:
  ZV_MEMORY_OPERATORS

  explicit ZVOwnedPtr(T *object = nullptr) : m_object(object) {}
  ~ZVOwnedPtr() { delete m_object; }
  ZVOwnedPtr(const ZVOwnedPtr &) = delete;
  ZVOwnedPtr &operator=(const ZVOwnedPtr &) = delete;

  T *get() const { return m_object; }
  T *operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

  // The object, no longer owned.
  T *release() {
    T *object = m_object;
    m_object = nullptr;
    return object;
  }
  // Deletes the owned object and owns `object` instead.
  void reset(T *object = nullptr) {
    T *old = m_object;
    m_object = object;
    delete old;
  }

private:
  T *m_object;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVOWNEDPTR_H

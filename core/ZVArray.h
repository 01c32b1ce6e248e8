// Growable arrays in two forms, chosen by the growth step N.
//
//   ZVArray<T, 1>  {count, data}: the storage holds exactly `count` elements
//                  and is reallocated on every append (count + 1) and freed
//                  when the last element goes; the smallest footprint, for
//                  lists that change rarely.  data is null when count is 0.
//   ZVArray<T, N>  {count, capacity, data}: the capacity grows by N elements
//                  at a time, never by doubling, and is kept when elements
//                  are removed (only clear and setCapacity(0) free it).
//
// Element contract (checked by no one): an all-zero T is a valid empty
// element that owns nothing (a null ZVString, a null pointer, 0), and a T
// may be moved as raw bytes.  New slots are zero-filled before an element is
// put into them; elements move by memmove (removal) and zvrealloc (growth);
// destroying operations destroy elements from the last to the first, and
// only element types with a destructor pay for it.
//
// A failed allocation answers false and leaves the array as it was, except
// that copying (constructor or operator=) leaves an empty array.  Storage
// sizes are 32-bit: an array that would need more than 2^32 - 1 bytes fails
// like a failed allocation.  Indexes are not checked by operator[].
#ifndef ZV_CORE_ZVARRAY_H
#define ZV_CORE_ZVARRAY_H

#include "core/ZVMemory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace zorva {

namespace zvarray_detail {

// Bytes for n elements of `size` bytes, or 0 when that exceeds 32 bits.
inline unsigned int storageBytes(uint64_t n, size_t size) {
  uint64_t bytes = n * size;
  return (n != 0 && bytes / n != size) || bytes > 0xFFFFFFFFu ? 0 : static_cast<unsigned int>(bytes);
}

template <class T> void zeroFill(T *p, unsigned int n) {
  std::memset(static_cast<void *>(p), 0, static_cast<size_t>(n) * sizeof(T));
}

// Destroys p[0..n) from the last to the first.
template <class T> void destroyBackwards(T *p, unsigned int n) {
  if constexpr (!std::is_trivially_destructible<T>::value)
    while (n > 0)
      p[--n].~T();
}

template <class T> void destroyOne(T &x) {
  if constexpr (!std::is_trivially_destructible<T>::value)
    x.~T();
}

// Element i of p[0..count) destroyed and the later ones moved down, count
// one less; false (nothing changed) when i is out of range.
template <class T> bool removeIndex(T *p, unsigned int &count, unsigned int i) {
  if (i >= count)
    return false;
  destroyOne(p[i]);
  std::memmove(static_cast<void *>(p + i), static_cast<const void *>(p + i + 1),
               static_cast<size_t>(count - i - 1) * sizeof(T));
  --count;
  return true;
}

// Destroys p[0..n) from the last to the first and frees the storage.
template <class T> void destroyAndFree(T *&p, unsigned int n) {
  destroyBackwards(p, n);
  zvfree(p);
  p = nullptr;
}

// Moves p's elements into a block of `bytes` (a new block when p is null);
// false, p unchanged, when the block cannot be had.
template <class T> bool reallocate(T *&p, unsigned int bytes) {
  void *block = p ? zvrealloc(p, bytes) : zvmalloc(bytes);
  if (!block)
    return false;
  p = static_cast<T *>(block);
  return true;
}

// Index of x when it lies inside p[0..n), else -1: an element appended from
// the array itself must be found again after the storage moves.
template <class T> long indexInside(const T *p, unsigned int n, const T &x) {
  uintptr_t a = reinterpret_cast<uintptr_t>(&x), b = reinterpret_cast<uintptr_t>(p);
  if (!p || a < b || a >= b + static_cast<uintptr_t>(n) * sizeof(T))
    return -1;
  return static_cast<long>((a - b) / sizeof(T));
}

}  // namespace zvarray_detail

// The stepped form, N > 1.
template <class T, unsigned int N> class ZVArray {
  static_assert(N > 1, "ZVArray<T, 1> is the exact-size form");

public:
  ZV_MEMORY_OPERATORS

  ZVArray() : m_count(0), m_capacity(0), m_data(nullptr) {}
  ZVArray(const ZVArray &o) : ZVArray() { *this = o; }
  ZVArray(ZVArray &&o) noexcept : m_count(o.m_count), m_capacity(o.m_capacity), m_data(o.m_data) {
    o.m_count = o.m_capacity = 0;
    o.m_data = nullptr;
  }
  ~ZVArray() { clear(); }

  unsigned int getCount() const { return m_count; }
  unsigned int getCapacity() const { return m_capacity; }
  bool isEmpty() const { return m_count == 0; }
  T *getData() { return m_data; }
  const T *getData() const { return m_data; }
  T &operator[](unsigned int i) { return m_data[i]; }
  const T &operator[](unsigned int i) const { return m_data[i]; }

  // Storage for exactly c elements.  New slots are zero-filled.  c = 0 frees
  // the storage.  Elements beyond a smaller capacity are destroyed and the
  // count cut to c, so count never exceeds capacity.
  bool setCapacity(unsigned int c) {
    if (c < m_count) {
      zvarray_detail::destroyBackwards(m_data + c, m_count - c);
      m_count = c;
    }
    if (c == 0) {
      zvfree(m_data);
      m_data = nullptr;
      m_capacity = 0;
      return true;
    }
    unsigned int bytes = zvarray_detail::storageBytes(c, sizeof(T));
    if (bytes == 0)
      return false;
    if (!zvarray_detail::reallocate(m_data, bytes))
      return false;
    if (c > m_capacity)
      zvarray_detail::zeroFill(m_data + m_capacity, c - m_capacity);
    m_capacity = c;
    return true;
  }

  // Grows the capacity by N when full.
  bool append(const T &x) {
    const T *src = &x;
    if (m_count == m_capacity) {
      long inside = zvarray_detail::indexInside(m_data, m_count, x);
      if (m_capacity > 0xFFFFFFFFu - N || !setCapacity(m_capacity + N))
        return false;
      if (inside >= 0)
        src = m_data + inside;
    }
    new (static_cast<void *>(m_data + m_count)) T(*src);
    ++m_count;
    return true;
  }

  // Destroys element i, moves the later ones down and zero-fills the slot
  // left free at the end; the storage stays.  False when i is out of range.
  bool removeAt(unsigned int i) {
    if (!zvarray_detail::removeIndex(m_data, m_count, i))
      return false;
    zvarray_detail::zeroFill(m_data + m_count, 1);
    return true;
  }

  void clear() {
    zvarray_detail::destroyAndFree(m_data, m_count);
    m_count = m_capacity = 0;
  }

  // The capacity becomes exactly o's count; empty when the allocation fails.
  ZVArray &operator=(const ZVArray &o) {
    if (this == &o)
      return *this;
    clear();
    if (o.m_count == 0 || !setCapacity(o.m_count))
      return *this;
    for (unsigned int i = 0; i < o.m_count; ++i) {
      new (static_cast<void *>(m_data + i)) T(o.m_data[i]);
      ++m_count;
    }
    return *this;
  }

  ZVArray &operator=(ZVArray &&o) noexcept {
    if (this != &o) {
      clear();
      m_count = o.m_count;
      m_capacity = o.m_capacity;
      m_data = o.m_data;
      o.m_count = o.m_capacity = 0;
      o.m_data = nullptr;
    }
    return *this;
  }

private:
  unsigned int m_count;
  unsigned int m_capacity;
  T *m_data;
};

// The exact-size form: storage of exactly `count` elements, null when empty.
template <class T> class ZVArray<T, 1> {
public:
  ZV_MEMORY_OPERATORS

  ZVArray() : m_count(0), m_data(nullptr) {}
  ZVArray(const ZVArray &o) : ZVArray() { copyFrom(o); }
  ZVArray(ZVArray &&o) noexcept : m_count(o.m_count), m_data(o.m_data) {
    o.m_count = 0;
    o.m_data = nullptr;
  }
  ~ZVArray() { clear(); }

  unsigned int getCount() const { return m_count; }
  bool isEmpty() const { return m_count == 0; }
  T *getData() { return m_data; }
  const T *getData() const { return m_data; }
  T &operator[](unsigned int i) { return m_data[i]; }
  const T &operator[](unsigned int i) const { return m_data[i]; }

  // Reallocates to exactly count + 1 elements.
  bool append(const T &x) {
    if (m_count == 0xFFFFFFFFu)
      return false;
    unsigned int bytes = zvarray_detail::storageBytes(m_count + 1ull, sizeof(T));
    if (bytes == 0)
      return false;
    long inside = zvarray_detail::indexInside(m_data, m_count, x);
    if (!zvarray_detail::reallocate(m_data, bytes))
      return false;
    const T *src = inside >= 0 ? m_data + inside : &x;
    zvarray_detail::zeroFill(m_data + m_count, 1);
    new (static_cast<void *>(m_data + m_count)) T(*src);
    ++m_count;
    return true;
  }

  // Destroys element i and moves the later ones down; the storage shrinks
  // only when the last element goes (it is then freed).  False when i is out
  // of range.
  bool removeAt(unsigned int i) {
    if (!zvarray_detail::removeIndex(m_data, m_count, i))
      return false;
    if (m_count == 0) {
      zvfree(m_data);
      m_data = nullptr;
    }
    return true;
  }

  // Removes the last element equal to x; false when there is none.
  bool remove(const T &x) {
    for (unsigned int i = m_count; i-- > 0;)
      if (m_data[i] == x)
        return removeAt(i);
    return false;
  }

  void clear() {
    zvarray_detail::destroyAndFree(m_data, m_count);
    m_count = 0;
  }

  // n zero-filled elements.  On an empty array this is one allocation (data
  // stays null when it fails); on a non-empty one the elements beyond n are
  // destroyed, or new zero-filled ones are added as by grow.
  bool setSize(unsigned int n) {
    if (m_count == 0) {
      if (n == 0)
        return true;
      if (zvarray_detail::storageBytes(n, sizeof(T)) == 0)
        return false;
      m_data = static_cast<T *>(zvcalloc(n, sizeof(T)));
      if (!m_data)
        return false;
      m_count = n;
      return true;
    }
    if (n >= m_count)
      return grow(n - m_count);
    if (n == 0) {
      clear();
      return true;
    }
    zvarray_detail::destroyBackwards(m_data + n, m_count - n);
    m_count = n;
    void *p = zvrealloc(m_data, zvarray_detail::storageBytes(n, sizeof(T)));
    if (p)
      m_data = static_cast<T *>(p);  // a failed shrink keeps the larger block
    return true;
  }

  // Adds n zero-filled elements.
  bool grow(unsigned int n) {
    if (n == 0)
      return true;
    unsigned int bytes = zvarray_detail::storageBytes(static_cast<uint64_t>(m_count) + n, sizeof(T));
    if (bytes == 0 || m_count > 0xFFFFFFFFu - n)
      return false;
    if (!zvarray_detail::reallocate(m_data, bytes))
      return false;
    zvarray_detail::zeroFill(m_data + m_count, n);
    m_count += n;
    return true;
  }

  // Empty when the allocation fails.
  ZVArray &operator=(const ZVArray &o) {
    if (this != &o) {
      clear();
      copyFrom(o);
    }
    return *this;
  }

  ZVArray &operator=(ZVArray &&o) noexcept {
    if (this != &o) {
      clear();
      m_count = o.m_count;
      m_data = o.m_data;
      o.m_count = 0;
      o.m_data = nullptr;
    }
    return *this;
  }

private:
  // Into an empty array: one zero-filled allocation, then each element.
  void copyFrom(const ZVArray &o) {
    if (o.m_count == 0 || !setSize(o.m_count))
      return;
    for (unsigned int i = 0; i < m_count; ++i)
      new (static_cast<void *>(m_data + i)) T(o.m_data[i]);
  }

  unsigned int m_count;
  T *m_data;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVARRAY_H

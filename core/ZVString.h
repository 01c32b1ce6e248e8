// Shared byte strings.
//
// A ZVString is one pointer to a block {length u32; count u32; bytes} made in
// a single allocation.  Copies share the block and cost one counter update;
// a block is never written once it is shared, so every operation that
// changes text builds a new block.  The bytes carry no terminating NUL and
// may hold any value (UTF-8 by convention).
//
// Two empty states exist and some comparisons tell them apart:
//   - the null string (null pointer): what `ZVString()` holds, no allocation;
//   - the empty block (length 0): made from a non-null empty C string or a
//     non-null pointer with length 0.
//
// ZVWritableString is the same string whose block was made unshared so its
// creator can fill the bytes before anyone else sees them.
//
// A string holds at most kMaxLength bytes, so that every index into one
// (and into any view of one) fits an int; a longer one fails like an
// allocation.
//
// Reference counts are plain integers: a string, its copies and every string
// sharing its block stay on one thread.  A failed allocation yields the null
// string (or a null C string); nothing is thrown or logged.
//
// Comparisons named `NoCase` fold ASCII letters only, independent of the
// process locale.  `operator==`, `operator!=` and `equalsSubString` compare
// like strncmp: they stop at a NUL byte found at the same place in both.
#ifndef ZV_CORE_ZVSTRING_H
#define ZV_CORE_ZVSTRING_H

#include "core/ZVMemory.h"

#include <cstdint>

namespace zorva {

class ZVSubString;

class ZVString {
public:
  ZV_MEMORY_OPERATORS

  // Longest string [bytes]: 2^31 - 1.
  static constexpr unsigned int kMaxLength = 0x7FFFFFFFu;

  ZVString() noexcept : m_block(nullptr) {}
  ZVString(const char *s);
  ZVString(const char *p, int n);
  ZVString(const ZVString &o) noexcept : m_block(o.m_block) { retain(); }
  ZVString(ZVString &&o) noexcept : m_block(o.m_block) { o.m_block = nullptr; }
  ~ZVString() { release(); }

  ZVString &operator=(const ZVString &o) noexcept;
  ZVString &operator=(ZVString &&o) noexcept;

  // First byte (not NUL-terminated); null for the null string.
  const char *getChars() const { return m_block ? m_block->bytes() : nullptr; }
  unsigned int getLength() const { return m_block ? m_block->length : 0; }
  // No bounds test: the caller keeps i below the length.
  char operator[](unsigned int i) const { return m_block->bytes()[i]; }
  // True for the null string and for an empty block.
  bool isEmpty() const { return getLength() == 0; }
  bool isNull() const { return m_block == nullptr; }

  // A new NUL-terminated copy owned by the caller (release it with
  // freeCString); null for the null string or when the allocation fails.
  char *toCString() const;
  static void freeCString(const char *p);

  bool startsWith(const ZVSubString &p) const;
  bool startsWithNoCase(const ZVSubString &p) const;
  bool endsWith(const ZVSubString &p) const;
  bool endsWithNoCase(const ZVSubString &p) const;
  bool equalsNoCase(const char *s) const;
  bool equalsNoCase(const ZVString &o) const;
  bool operator==(const ZVString &o) const;
  bool operator==(const char *s) const;
  bool operator!=(const ZVString &o) const { return !(*this == o); }
  bool operator!=(const char *s) const;
  bool equalsSubString(const ZVSubString &v) const;

  // Joins allocate exactly once, or not at all when one side is empty and
  // the other can be shared.
  ZVString operator+(const ZVString &o) const;
  ZVString operator+(const char *s) const;
  ZVString operator+(char c) const;

  // A copy without the bytes 0x00-0x1F: a share of this string when there
  // are none, the null string when nothing is left.
  ZVString stripControlChars() const;

protected:
  // The header; `length` bytes of text follow it in the same allocation.
  struct Block {
    uint32_t length;  // bytes of text
    uint32_t count;   // references
    char *bytes() { return reinterpret_cast<char *>(this + 1); }
  };

  // Writable bytes of a block the caller made and still holds alone.
  char *getBuffer() const { return m_block ? m_block->bytes() : nullptr; }

  // Replaces this string with a fresh unshared block of n unset bytes.
  // n = 0 makes nothing and answers true; false only on a failed allocation
  // (the string is then null).
  bool allocateBlock(unsigned int n);

private:
  void retain() const {
    if (m_block)
      ++m_block->count;
  }
  void release();
  // Replaces this string with a fresh block of n unset bytes, even for
  // n = 0 (the empty block); false on a failed allocation.
  bool makeBlock(unsigned int n);

  Block *m_block;
};

class ZVWritableString : public ZVString {
public:
  ZVWritableString() = default;

  // A string of n unset bytes, unshared; the null string for n = 0 or a
  // failed allocation, so callers check getLength() == n before writing.
  // The creator writes all n bytes before the string is copied or shared.
  static ZVWritableString createBuffer(unsigned int n);

  char *getBuffer() const { return ZVString::getBuffer(); }
};

// a + v: `a` shared when v is empty; v's bytes copied when `a` is empty.
ZVString operator+(const ZVString &a, const ZVSubString &v);

// Splits s at its last `sep`: head gets the bytes before it, the result the
// bytes after it.  Without a separator head becomes an empty block and the
// result is all of s.
ZVString zv_splitAtLast(const ZVString &s, ZVString &head, char sep);

}  // namespace zorva

// Views are the argument type of most of the operations above; bring them
// in once ZVString is complete, so one include serves both.
#include "core/ZVSubString.h"

#endif  // ZV_CORE_ZVSTRING_H

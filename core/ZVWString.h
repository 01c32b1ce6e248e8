// Owned, NUL-terminated UTF-16 strings for the operating system's
// wide-character calls (window titles, file and directory names, libraries,
// debug output).  Text everywhere else is UTF-8 in ZVString.
//
// The code unit is char16_t: 16 bits on every platform, never wchar_t.  The
// buffer comes from zvmalloc and holds the units and a 0 terminator; a null
// buffer is the empty wide string.  Copies duplicate the buffer.  Since the
// length is found by the terminator, a U+0000 inside the text ends it.
//
// Conversion is the library's own and exact for every Unicode scalar value,
// surrogate pairs both ways.  Ill-formed input is not rejected: each maximal
// ill-formed part of a UTF-8 sequence (overlong, surrogate, above U+10FFFF,
// truncated, a stray continuation byte) and each unpaired surrogate of UTF-16
// becomes U+FFFD, as the platforms' own converters do.  A failed allocation
// gives the empty wide string or the null string; nothing is logged.
#ifndef ZV_CORE_ZVWSTRING_H
#define ZV_CORE_ZVWSTRING_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

namespace zorva {

class ZVWString {
public:
  ZV_MEMORY_OPERATORS

  ZVWString() noexcept : m_units(nullptr) {}
  // A copy of s and its terminator; empty for a null s or a failed allocation.
  explicit ZVWString(const char16_t *s);
  ZVWString(const ZVWString &o);
  // UTF-8 to UTF-16; empty for an empty view, a null data pointer or a
  // failed allocation.
  explicit ZVWString(const ZVSubString &utf8);
  // The same for a NUL-terminated C string, which must not be null.
  explicit ZVWString(const char *utf8);
  ~ZVWString();

  // Duplicates o first, so a failed allocation leaves this string empty and
  // self-assignment is harmless.
  ZVWString &operator=(const ZVWString &o);

  // UTF-16 to UTF-8 of the units before the terminator: a new string with no
  // NUL stored; the null string when empty or on a failed allocation.
  operator ZVString() const;

  // The units with their terminator; null for the empty wide string.
  const char16_t *getChars() const { return m_units; }
  // Units before the terminator.
  unsigned int getLength() const;
  bool isEmpty() const { return m_units == nullptr || m_units[0] == 0; }

  // The conversions themselves, shaped like the platform's code-page calls:
  // with out null they answer the number of units (bytes) the text needs;
  // otherwise they write into out and answer the number written, or 0 when
  // `room` is too small (out then holds a prefix).  No terminator is written.
  static unsigned int fromUTF8(const char *in, unsigned int len, char16_t *out, unsigned int room);
  static unsigned int toUTF8(const char16_t *in, unsigned int len, char *out, unsigned int room);

private:
  void adopt(const char *utf8, unsigned int len);

  char16_t *m_units;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVWSTRING_H

// Non-owning views of bytes, and the library's number parsers.
//
// A ZVSubString is {data, length}: the first byte (or null) and a byte count.
// The bytes belong to someone else (a ZVString, a C string, a buffer) and
// must outlive the view.  A view of the null string has a null pointer and
// length 0; a view of an empty block has a non-null pointer and length 0;
// some comparisons tell the two apart.
//
// consume, trimStart and trimEnd set data to null whenever they leave the
// length at 0; nothing else changes a view.  Throughout, a *digit* is '0' to
// '9' and a *blank* is space, TAB, LF or CR.  Letter folding (`NoCase`) is
// ASCII only and never depends on the process locale; so is every parser.
//
// Nothing here allocates except getCString and parseCommaList (through the
// array it appends to).  No operation reads outside [data, data + length).
//
// Views, like strings, hold at most ZVString::kMaxLength bytes, so that
// every index the searches answer fits an int: a C string longer than that
// gives the null view.  A view made longer by hand is searched in its first
// kMaxLength bytes only.
//
// Parsers return the value and report how many bytes they consumed, so that
// callers can continue after the number.  A missing number gives 0 with 0
// consumed; an overflowing integer gives 0 and leaves `consumed` unwritten,
// which callers detect by presetting it.
#ifndef ZV_CORE_ZVSUBSTRING_H
#define ZV_CORE_ZVSUBSTRING_H

#include "core/ZVString.h"

namespace zorva {

template <class T, unsigned int N> class ZVArray;

class ZVSubString {
public:
  ZVSubString() : data(nullptr), length(0) {}
  ZVSubString(const char *p, unsigned int n) : data(p), length(n) {}
  // A view of a C string (without its NUL); null gives the null view.
  ZVSubString(const char *s);
  ZVSubString(const ZVString &s) : data(s.getChars()), length(s.getLength()) {}

  const char *getChars() const { return data; }
  unsigned int getLength() const { return length; }
  bool isEmpty() const { return length == 0; }
  // No bounds test: the caller keeps i below the length.
  char operator[](unsigned int i) const { return data[i]; }

  // --- Parsers -----------------------------------------------------------
  // An optional '-' then digits ('+' is not accepted).  A lone '-', or '-'
  // before a non-digit, gives 0 with 1 consumed.
  int toInt32(unsigned int *consumed = nullptr) const;
  unsigned int toUInt32(unsigned int *consumed = nullptr) const;
  unsigned long long toUInt64(unsigned int *consumed = nullptr) const;
  // Hexadecimal digits in 32 bits without an overflow test: only the last
  // eight digits count.
  unsigned int toHexValue(unsigned int *consumed = nullptr) const;
  // Digits, then an optional unit "GB", "MB" or "KB" (upper case only; any
  // other byte before 'B' is consumed with the value unchanged).
  unsigned int toByteSize(unsigned int *consumed = nullptr) const;
  // What the C library's strtod accepts (in the C locale), read from the
  // view in place however long the numeral is.
  double toDouble(unsigned int *consumed = nullptr) const;
  // The library's own reader: optional sign, digits, fraction, exponent;
  // single-precision arithmetic throughout.
  float toFloat(unsigned int &consumed) const;

  // --- Trimming, moving, searching ---------------------------------------
  void trimStart();
  void trimEnd();
  // n must not exceed the length.
  void consume(unsigned int n);
  // Indices of the first (last) match, -1 for none.
  int getIndexOf(char c) const;
  // -1 for a null or empty s.  Linear in the two lengths, whatever the
  // bytes.
  int getIndexOf(const char *s) const;
  int getLastIndexOf(char c) const;
  bool isOnlyWhitespace() const;
  // A new NUL-terminated copy (null for an empty view or a failed
  // allocation); release it with freeCString.
  char *getCString() const;
  static void freeCString(const char *p) { ZVString::freeCString(p); }

  // --- Comparing ---------------------------------------------------------
  bool startsWith(const ZVString &s) const;
  // s must not be null.
  bool startsWith(const char *s) const;
  bool startsWithNoCase(const char *s) const;
  // False for a view with a null pointer, even for an empty t.
  bool endsWith(ZVSubString t) const;
  bool endsWithNoCase(ZVSubString t) const;
  bool operator==(const ZVString &s) const;
  bool operator!=(const ZVString &s) const { return !(*this == s); }
  // As against a ZVString of the C string's bytes, without making one; a
  // null s equals nothing.
  bool operator==(const char *s) const;
  bool operator!=(const char *s) const { return !(*this == s); }
  bool equalsNoCase(const ZVString &s) const;
  bool equalsNoCase(const char *s) const;
  // Ordering against a C string; see the definition for the empty cases.
  int compare(const char *s) const;
  int compareNoCase(const char *s) const;
  // Whether the view, read as elements separated by runs of sep, holds an
  // element exactly equal to item.  Elements are not trimmed.
  bool containsSeparatedList(const ZVSubString &item, char sep) const;
  bool containsSeparatedListNoCase(const ZVSubString &item, char sep) const;

  // --- Lists -------------------------------------------------------------
  // Appends one view per ','-separated element (out is not emptied first);
  // false as soon as an append fails.
  bool parseCommaList(ZVArray<ZVSubString, 1> &out) const;

  const char *data;
  unsigned int length;

private:
  template <bool Folded> int compareWith(const char *s) const;
  template <bool Folded>
  bool containsElement(const ZVSubString &item, char sep) const;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVSUBSTRING_H

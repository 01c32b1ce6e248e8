// ASCII character classes and letter folding, independent of the process
// locale.  Folding maps 'A'-'Z' to 'a'-'z' and leaves every other byte,
// including bytes from 0x80 up, alone.
#ifndef ZV_CORE_INTERNAL_ZVASCII_H
#define ZV_CORE_INTERNAL_ZVASCII_H

namespace zorva {

inline unsigned char zv_asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
inline bool zv_isDigit(char c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit (either case), or -1.
inline int zv_hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
// Space, TAB, LF and CR.
inline bool zv_isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Equality of n bytes, letters folded.
inline bool zv_equalsFolded(const char *a, const char *b, unsigned int n) {
  for (unsigned int i = 0; i < n; ++i)
    if (zv_asciiLower(static_cast<unsigned char>(a[i])) !=
        zv_asciiLower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}
// Whether the n bytes at p equal the C string s, letters folded: s must end
// exactly where the bytes do.
inline bool zv_equalsCStringFolded(const char *p, unsigned int n, const char *s) {
  unsigned int i = 0;
  for (; i < n && s[i] != '\0'; ++i)
    if (zv_asciiLower(static_cast<unsigned char>(p[i])) !=
        zv_asciiLower(static_cast<unsigned char>(s[i])))
      return false;
  return i == n && s[i] == '\0';
}

}  // namespace zorva

#endif  // ZV_CORE_INTERNAL_ZVASCII_H

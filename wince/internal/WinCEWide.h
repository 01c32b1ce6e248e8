// The one place where the library's UTF-16 units meet the operating
// system's WCHAR.  Both are 16-bit code units, but WCHAR is wchar_t on the
// device and char16_t on the stand-in, so the cast lives here and nowhere
// else.  Include after <windows.h>.
#ifndef ZV_WINCE_INTERNAL_WINCEWIDE_H
#define ZV_WINCE_INTERNAL_WINCEWIDE_H

#include "core/ZVWString.h"

namespace zorva {

static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR is a 16-bit unit");

inline const WCHAR *zv_wide(const ZVWString &s) {
  return reinterpret_cast<const WCHAR *>(s.getChars());
}

inline const char16_t *zv_units(const WCHAR *s) { return reinterpret_cast<const char16_t *>(s); }

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCEWIDE_H

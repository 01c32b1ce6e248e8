// File URLs and local paths through CoInternetParseUrl (see
// wince/internal/WinCEUrlPaths.h), and ZVUrl's conversion to a local path.
#include "wince/internal/WinCEUrlPaths.h"

#include <windows.h>
#include <urlmon.h>

#include "core/ZVWString.h"
#include "net/ZVUrl.h"
#include "wince/internal/WinCEFiles.h"
#include "wince/internal/WinCEWide.h"

namespace zorva {

namespace {

const DWORD kUrlUnits = 2084;  // the longest URL the service handles, and its terminator

// One conversion into a buffer of `capacity` units; the result as UTF-8.
ZVString convert(const ZVSubString &text, PARSEACTION action, WCHAR *buffer, DWORD capacity) {
  ZVWString wide;
  if (!zv_toWidePath(text, wide))
    return ZVString();
  DWORD length = 0;
  // S_FALSE means the buffer was too small: only S_OK leaves a result.
  if (CoInternetParseUrl(zv_wide(wide), action, 0, buffer, capacity, &length, 0) != S_OK ||
      length >= capacity)
    return ZVString();
  buffer[length] = 0;
  return ZVWString(zv_units(buffer));
}

}  // namespace

ZVString zv_pathToFileUrl(const ZVSubString &path) {
  WCHAR buffer[kUrlUnits];
  return convert(path, PARSE_URL_FROM_PATH, buffer, kUrlUnits);
}

ZVString zv_fileUrlToPath(const ZVSubString &url) {
  WCHAR buffer[MAX_PATH];
  return convert(url, PARSE_PATH_FROM_URL, buffer, MAX_PATH);
}

// A fragment names a place in the file, not the file: the service refuses
// URLs with one, so it is left out.
ZVString ZVUrl::toPlatformFilename() const { return zv_fileUrlToPath(toString(false)); }

}  // namespace zorva

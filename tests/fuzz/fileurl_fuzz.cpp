// Drives both file URL conversions over arbitrary bytes held in an exactly
// sized heap block, so that a read past the text is caught: a path that
// becomes a URL must come back as the same path (separators as '/'), and a
// URL that gives a path must give it again after a trip through its own URL.
// Escapes of NUL and of separators, bad UTF-8 after decoding and hosts other
// than localhost must be refused, never decoded into a different file.
#include "core/ZVString.h"
#include "core/ZVWString.h"
#include "net/ZVUrl.h"
#include "wince/internal/WinCEUrlPaths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zorva;

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

std::string text(const ZVString &s) { return std::string(s.getChars() ? s.getChars() : "", s.getLength()); }

// Whether the URL holds an escape that may never reach a path.
bool refusedEscape(const std::string &url) {
  for (size_t i = 0; i + 2 < url.size(); ++i)
    if (url[i] == '%') {
      const std::string e = url.substr(i + 1, 2);
      if (e == "00" || e == "2F" || e == "2f" || e == "5C" || e == "5c")
        return true;
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *block = static_cast<char *>(std::malloc(size ? size : 1));
  if (size)
    std::memcpy(block, data, size);
  const ZVSubString input(block, static_cast<unsigned int>(size));

  // As a path.
  const ZVString url = zv_pathToFileUrl(input);
  if (!url.isEmpty()) {
    // The path as the operating system sees it: ill-formed UTF-8 repaired,
    // separators as '/'.
    const ZVWString wide(input);
    std::string path = text(ZVString(wide));
    for (char &c : path)
      if (c == '\\')
        c = '/';
    check(text(url).compare(0, 7, "file://") == 0);
    const ZVString back = zv_fileUrlToPath(url);
    // Only a path too long for the path buffer may fail to come back.
    check(back.isEmpty() ? wide.getLength() >= 260 : text(back) == path);
  }

  // As a URL.
  const ZVString path = zv_fileUrlToPath(input);
  if (!path.isEmpty()) {
    const std::string p = text(path);
    check(p[0] == '/');
    check(p.find('\0') == std::string::npos);
    check(!refusedEscape(std::string(block, size)));
    // Its own URL comes back to it, unless escaping makes that URL longer
    // than the URL buffer (9 bytes for a unit at worst).
    const ZVString again = zv_pathToFileUrl(path);
    if (again.isEmpty())
      check(ZVWString(path).getLength() * 9 + 8 > 2084);
    else
      check(text(zv_fileUrlToPath(again)) == p);
  }
  // As a URL parsed first: whatever ZVUrl makes of it converts to a path
  // that the direct conversion of its own text (without the fragment) gives.
  const ZVUrl parsed(input, false);
  const ZVString file = parsed.toPlatformFilename();
  if (!file.isEmpty())
    check(text(file) == text(zv_fileUrlToPath(parsed.toString(false))) && text(file)[0] == '/');
  std::free(block);
  return 0;
}

// URL parsing of arbitrary bytes, with and without percent-encoding: no
// field may hold a control byte, the written text of the URL, of its
// resolution against a fixed base and of a few references resolved against
// it must read back as the same URL, encoding
// twice must change nothing, and dot-segment removal must stay in its
// buffer and leave nothing to remove a second time.
#include "core/ZVMemory.h"
#include "net/ZVUrl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

using namespace zorva;

namespace {

void checkField(const ZVString &s) {
  for (unsigned int i = 0; i < s.getLength(); ++i)
    if (static_cast<unsigned char>(s[i]) < 0x20)
      abort();
}

void checkFields(const ZVUrl &u) {
  checkField(u.getScheme());
  checkField(u.getUser());
  checkField(u.getPassword());
  checkField(u.getHost());
  checkField(u.getPath());
  checkField(u.getQuery());
  checkField(u.getFragment());
}

// With `encoded` the URL's path, query and fragment are already encoded,
// and encoding them again must leave them as they are.
void checkReadsBack(const ZVUrl &u, bool encoded) {
  checkFields(u);
  const ZVString text = u.toString(true);
  if (ZVUrl(text, false) != u || (encoded && ZVUrl(text, true) != u))
    abort();
  // Without the fragment it reads back as the URL without one.
  ZVUrl bare = u;
  bare.setFragment(ZVString());
  if (ZVUrl(u.toString(false), false) != bare)
    abort();
}

void checkDotSegments(const char *text, unsigned int n) {
  char *buffer = static_cast<char *>(zvmalloc(n));  // exactly n: ASan sees overruns
  if (!buffer)
    return;
  std::memcpy(buffer, text, n);
  unsigned int length = n;
  ZVUrl::removeDotSegments(buffer, length);
  if (length > n)
    abort();
  unsigned int again = length;
  ZVUrl::removeDotSegments(buffer, again);
  if (again != length)
    abort();
  zvfree(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 0x20000)
    return 0;
  static const ZVUrl base("http://a/b/c/d;p?q", false);
  static const ZVUrl references[] = {ZVUrl("g", false),   ZVUrl("../..//g", false),
                                     ZVUrl("//g", false), ZVUrl("///g", false),
                                     ZVUrl("?y", false),  ZVUrl("", false)};
  const ZVSubString text(reinterpret_cast<const char *>(data), static_cast<unsigned int>(size));
  for (bool encode : {false, true}) {
    const ZVUrl url(text, encode);
    checkReadsBack(url, encode);
    checkReadsBack(ZVUrl(base, url), encode);
    // The fuzzed URL as the base; a data: base is the one that cannot give
    // its references a place of their own.
    if (url.getScheme() != "data")
      for (const ZVUrl &reference : references)
        checkReadsBack(ZVUrl(url, reference), encode);
  }
  checkDotSegments(text.getChars(), text.getLength());
  return 0;
}

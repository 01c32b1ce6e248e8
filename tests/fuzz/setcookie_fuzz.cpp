// Parses arbitrary bytes as a Set-Cookie value for one of a few URLs (the
// first byte chooses), adds the cookie to a store and, for a persistent
// cookie, loads the file the store wrote: the reloaded cookie must keep the
// name, value, domain, path (an empty path reads back as "/", which matches
// the same requests), flags and expiry.
#include "net/ZVHttpCookieDB.h"
#include "net/ZVUrl.h"
#include "net/internal/ZVSameBytes.h"
#include "tests/fuzz/MemoryFilePlatform.h"

#include <cstdint>

using namespace zorva;

namespace {

const char *const kUrls[] = {"http://a.example.com/d/p", "https://x.y.b.c.d/", "file:///t/f.svg",
                             "http://10.0.0.1/page"};

bool same(const ZVString &a, const ZVString &b) { return zv_sameBytes(a, b); }

bool samePath(const ZVString &a, const ZVString &b) {
  return same(a, b) || (a.isEmpty() && b == "/") || (b.isEmpty() && a == "/");
}

bool sameExpiry(const struct tm &a, const struct tm &b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  MemoryFilePlatform platform;
  ZVConfigDB::instance()->set("network.cookie.database", "cookies");
  const ZVUrl url(kUrls[data[0] & 3], false);
  ZVHttpCookie cookie(url);
  const ZVSubString value(reinterpret_cast<const char *>(data + 1), static_cast<unsigned int>(size - 1));
  if (!cookie.parse(value) || !cookie.isPersistent())
    return 0;
  {
    ZVHttpCookieDB db;
    fuzzCheck(db.addCookie(cookie, false, (data[0] & 4) != 0));
  }
  ZVHttpCookieDB db;
  fuzzCheck(db.getCount() == 1);
  // The one cookie, met without the expiry check of an enumeration.
  const ZVHttpCookie &back = db.getCookie(0);
  fuzzCheck(same(back.getName(), cookie.getName()));
  fuzzCheck(same(back.getValue(), cookie.getValue()));
  fuzzCheck(same(back.getDomain(), cookie.getDomain()));
  fuzzCheck(cookie.getDomain().isEmpty() || samePath(back.getPath(), cookie.getPath()));
  fuzzCheck(back.isSecure() == cookie.isSecure() && back.isHttpOnly() == cookie.isHttpOnly());
  fuzzCheck(back.isPersistent() && sameExpiry(back.getExpiry(), cookie.getExpiry()));
  return 0;
}

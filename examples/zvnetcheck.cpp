// The offline network pieces on the Windows CE platform object: a data:
// URL and a .gz file decoded, Set-Cookie lines fed to the cookie store, its
// Cookie header and file printed, the platform started again over the same
// files and both printed once more, and a Digest header for RFC 2617's
// challenge.  scripts/test.sh compares the two printings and recomputes the
// Digest response with Python's hashlib.
//
//   zvnetcheck <directory> <file.gz>
//
// The stores' files are made in the directory (any old ones are removed
// first).
#include "core/ZVBufferedString.h"
#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "net/ZVDataUrl.h"
#include "net/ZVGUnzip.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVMD5.h"
#include "net/ZVUrl.h"
#include "wince/WinCEPlatform.h"

#include <cstdio>
#include <string>

using namespace zorva;

namespace {

using Buffer = ZVFlexAnchor<char, ZVMallocFlexImplementor>;

std::string text(const ZVString &s) { return s.isEmpty() ? std::string() : std::string(s.getChars(), s.getLength()); }

const char *const kSetCookies[][2] = {
    {"http://www.example.com/app/page", "sid=31d4d96e407aad42; Path=/; HttpOnly; Max-Age=86400"},
    {"https://www.example.com/", "token=abc; Secure; expires=Sun, 06 Nov 2094 08:49:37 GMT"},
    {"http://www.example.com/app/page", "lang=en-US; Domain=.example.com; expires=Thu, 01 Jan 2099 00:00:00 GMT"},
    {"http://shop.example.com/", "cart=3; Domain=.example.com; Path=/; expires=Wed, 09 Jun 2094 10:18:14 GMT"},
    {"http://www.example.com/", "tracker=1; Domain=.com; expires=Wed, 09 Jun 2094 10:18:14 GMT"},
    {"http://www.example.com/", "old=gone; expires=Sun, 06 Nov 1994 08:49:37 GMT"},
    {"http://www.example.com/", "session=only-in-memory"},
};

bool configure(const std::string &dir) {
  ZVConfigDB *config = ZVConfigDB::instance();
  return config && config->set("network.cookie.database", (dir + "/cookies.txt").c_str()) &&
         config->set("network.digest.database", (dir + "/digest.txt").c_str());
}

// The header of a request (which drops the expired cookie) and the file
// saved after it.  Cookies that live only in memory are left out of the
// header, so that both printings can be compared.
void printStore(WinCEPlatform &platform, const std::string &dir, const char *what) {
  ZVHttpCookieDB *db = ZVHttpCookieDB::instance();
  const ZVUrl request("https://www.example.com/app/x", false);
  ZVBufferedString header;
  for (int i = db->enumerateMatchingCookies(-1, request, false); i >= 0;
       i = db->enumerateMatchingCookies(i, request, false)) {
    const ZVHttpCookie &c = db->getCookie(i);
    if (c.isPersistent())
      header.append(header.getLength() ? "; " : "Cookie: ") && header.append(c.getName()) &&
          header.append('=') && header.append(c.getValue());
  }
  header.append("\r\n");
  db->save();
  std::printf("%s header: %.*s", what, static_cast<int>(header.getLength()), header.getChars());
  Buffer file;
  const std::string path = dir + "/cookies.txt";
  platform.readFile(ZVSubString(path.c_str()), file);
  std::printf("%s file:\n%.*s", what, static_cast<int>(file.size), file.data);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zvnetcheck <directory> <file.gz>\n");
    return 2;
  }
  const std::string dir = argv[1];
  WinCEPlatform platform(nullptr, 1);
  platform.deleteFile(ZVSubString((dir + "/cookies.txt").c_str()));
  platform.deleteFile(ZVSubString((dir + "/digest.txt").c_str()));
  if (!configure(dir) || !platform.initialiseGlobals()) {
    std::fprintf(stderr, "zvnetcheck: the platform did not start\n");
    return 1;
  }

  // A data: URL and a gzip file.
  Buffer decoded;
  if (!zv_decodeDataUrl(ZVUrl("data:text/plain;base64,SGVsbG8sIHdvcmxkIQ==", false), decoded))
    return 1;
  std::printf("data: %.*s\n", static_cast<int>(decoded.size), decoded.data);
  Buffer gz, inflated;
  if (!platform.readFile(ZVSubString(argv[2]), gz))
    return 1;
  ZVGUnzip unzip(gz.data, gz.size);
  if (unzip.readIntoFlexAnchor(inflated, 65536) != ZVGUnzip::Complete)
    return 1;
  std::printf("gzip: %u bytes, md5 %s\n", inflated.size,
              text(zv_md5Hex(ZVSubString(inflated.data, inflated.size))).c_str());

  // Cookies, then the same files read by a platform started again.
  for (const auto &set : kSetCookies) {
    const ZVUrl url(set[0], false);
    ZVHttpCookie cookie(url);
    cookie.parse(ZVSubString(set[1]));
    ZVHttpCookieDB::instance()->addCookie(cookie, false, url.getScheme() == "https");
  }
  printStore(platform, dir, "cookie");
  platform.finalise();
  if (!configure(dir) || !platform.initialiseGlobals())
    return 1;
  printStore(platform, dir, "reloaded cookie");

  // Digest for RFC 2617 section 3.5's challenge.
  ZVHttpAuthDB *auth = ZVHttpAuthDB::instance();
  const ZVUrl url("http://www.nowhere.org/dir/index.html", false);
  if (!auth->create("http", "www.nowhere.org", "testrealm@host.com", "Mufasa", "Circle Of Life"))
    return 1;
  ZVHttpAuthSession *session = auth->handleChallenge(
      url, "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  if (!session)
    return 1;
  std::printf("digest: %s\n", text(session->addAuthorization("GET", url)).c_str());
  platform.finalise();
  return 0;
}

// Feeds arbitrary bytes as a WWW-Authenticate challenge (after a first
// byte choosing the request URL and whether an entry is stored) and builds
// headers from the session: no header may hold CR or LF, and the nonce
// count must move on by one per Digest header.
#include "core/ZVString.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVUrl.h"
#include "tests/fuzz/MemoryFilePlatform.h"

#include <cstdint>

using namespace zorva;

namespace {

const char *const kUrls[] = {"http://h/", "https://h:8443/a/b?q=1", "http://h/x%20y", "file:///p"};

bool clean(const ZVString &header) {
  const ZVSubString v(header);
  return v.getIndexOf('\r') < 0 && v.getIndexOf('\n') < 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  MemoryFilePlatform platform;
  ZVHttpAuthDB db;
  const ZVUrl url(kUrls[data[0] & 3], false);
  if (data[0] & 4)
    db.create(url.getScheme(), url.getHost(), (data[0] & 8) ? ZVString("R") : ZVString(), "u\xC3\xA9", "p w");
  const ZVSubString challenge(reinterpret_cast<const char *>(data + 1), static_cast<unsigned int>(size - 1));
  ZVHttpAuthSession *s = db.handleChallenge(url, challenge);
  if (!s)
    return 0;
  fuzzCheck(db.findSession(url) != nullptr || !s->covers(url));
  const uint32_t before = s->getNonceCount();
  const ZVString a = s->addAuthorization("GET", url, challenge);
  const ZVString b = s->addAuthorization("POST", url);
  fuzzCheck(clean(a) && clean(b));
  if (s->getScheme() == ZVHttpAuthSession::SCHEME_DIGEST)
    fuzzCheck(s->getNonceCount() == before + 2);
  // A second challenge over the same store, stale or not, keeps it sound.
  ZVHttpAuthSession *again = db.handleChallenge(url, challenge);
  if (again)
    fuzzCheck(clean(again->addAuthorization("GET", url)));
  return 0;
}

// The cookie store; see ZVHttpCookieDB.h.
#include "net/ZVHttpCookieDB.h"

#include "core/ZVBufferedString.h"
#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "core/ZVSubString.h"
#include "net/ZVUrl.h"
#include "platform/ZVPlatform.h"

#include <cstring>

namespace zorva {

struct ZVHttpCookieDB::State {
  ZV_MEMORY_OPERATORS

  ZVArray<ZVHttpCookie, 1> cookies;  // exactly `count` elements, freed at 0
  ZVString path;                     // the cookie file; empty: none
  // The file exists but could not be loaded whole (a failed read, or memory
  // ran out): it is never written, so what it holds is not lost.
  bool incomplete = false;
  bool outOfMemory = false;  // while loading
};

namespace {

// Whether a line led by "domain=D;" is a cookie of the domain D: its
// serialisation repeats "domain=D" as an item after name=value.  A line
// without the repeat is a cookie of a file (one named "domain").
bool isDomainLine(const ZVSubString &line, unsigned int semicolon) {
  const ZVSubString lead(line.data, semicolon);  // "domain=D"
  ZVSubString rest(line.data + semicolon, line.length - semicolon);
  for (;;) {
    const int at = rest.getIndexOf("; domain=");
    if (at < 0)
      return false;
    rest.consume(static_cast<unsigned int>(at) + 2);
    if (rest.length >= lead.length && std::memcmp(rest.data, lead.data, lead.length) == 0 &&
        (rest.length == lead.length || rest.data[lead.length] == ';'))
      return true;
  }
}

bool verbose() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform && platform->verbose;
}

}  // namespace

ZVHttpCookieDB::ZVHttpCookieDB() : m_state(new State()) { load(); }

ZVHttpCookieDB::~ZVHttpCookieDB() {
  save();
  delete m_state;
}

ZVHttpCookieDB *ZVHttpCookieDB::instance() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform ? platform->getCookieDB() : nullptr;
}

// --- Adding and finding --------------------------------------------------------

bool ZVHttpCookieDB::store(const ZVHttpCookie &cookie, bool protect, bool overHttps) {
  if (!m_state)
    return false;
  ZVArray<ZVHttpCookie, 1> &cookies = m_state->cookies;
  for (unsigned int i = cookies.getCount(); i-- > 0;) {
    if (!ZVHttpCookie::isSameCookie(cookies[i], cookie, protect))
      continue;
    if (!overHttps && cookies[i].isSecure())
      return true;  // plain HTTP never overwrites a secure cookie
    cookies[i] = cookie;
    return true;
  }
  return cookies.append(cookie);
}

bool ZVHttpCookieDB::addCookie(const ZVHttpCookie &cookie, bool protect, bool overHttps) {
  if (!store(cookie, protect, overHttps))
    return false;
  if (cookie.isPersistent())
    save();
  return true;
}

int ZVHttpCookieDB::enumerateMatchingCookies(int after, const ZVUrl &url,
                                             bool excludeHttpOnly) const {
  if (!m_state || after < -1)
    return -1;
  ZVArray<ZVHttpCookie, 1> &cookies = m_state->cookies;
  unsigned int i = static_cast<unsigned int>(after + 1);
  while (i < cookies.getCount()) {
    if (cookies[i].isExpired()) {
      cookies.removeAt(i);  // the next cookie now sits at i
      continue;
    }
    if (cookies[i].matches(url, excludeHttpOnly))
      return static_cast<int>(i);
    ++i;
  }
  return -1;
}

const ZVHttpCookie &ZVHttpCookieDB::getCookie(int index) const {
  return m_state->cookies[static_cast<unsigned int>(index)];
}

bool ZVHttpCookieDB::isReady() const { return m_state && !m_state->outOfMemory; }

unsigned int ZVHttpCookieDB::getCount() const { return m_state ? m_state->cookies.getCount() : 0; }

bool ZVHttpCookieDB::appendCookieHeader(const ZVUrl &url, ZVBufferedString &out) const {
  bool ok = true;
  bool first = true;
  for (int i = enumerateMatchingCookies(-1, url, false); i >= 0;
       i = enumerateMatchingCookies(i, url, false)) {
    const ZVHttpCookie &c = getCookie(i);
    ok = ok && out.append(first ? "Cookie: " : "; ") && out.append(c.getName()) &&
         out.append('=') && out.append(c.getValue());
    first = false;
  }
  if (!first)
    ok = ok && out.append("\r\n");
  return ok;
}

bool ZVHttpCookieDB::removeAll() {
  if (!m_state)
    return false;
  m_state->cookies.clear();
  m_state->incomplete = false;  // nothing is left to keep
  ZVPlatform *platform = ZVPlatform::instance();
  return platform && platform->deleteFile(ZVSubString(m_state->path));
}

// --- The file ------------------------------------------------------------------

bool ZVHttpCookieDB::save() const {
  ZVPlatform *platform = ZVPlatform::instance();
  if (!m_state || m_state->path.isEmpty() || m_state->incomplete || !platform)
    return false;
  ZVBufferedString text(1024);
  const ZVArray<ZVHttpCookie, 1> &cookies = m_state->cookies;
  for (unsigned int i = 0; i < cookies.getCount(); ++i) {
    if (!cookies[i].isPersistent())
      continue;
    const ZVString line = cookies[i].serialise();
    if (line.isEmpty() || !text.append(line) || !text.append('\n'))
      return false;  // the file stays as it was
  }
  if (platform->verbose)
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Saving Cookie DB\n");
  return platform->writeFile(ZVSubString(m_state->path), text.getChars(), text.getLength());
}

void ZVHttpCookieDB::loadLine(ZVHttpCookie &cookie, const ZVSubString &value) {
  // A line that does not parse is skipped; one lost for want of memory
  // marks the store incomplete: the file then holds more than the store.
  const ZVHttpCookie::ParseResult result =
      cookie.getPath().isNull() ? ZVHttpCookie::PARSE_NO_MEMORY : cookie.parseValue(value);
  if (result == ZVHttpCookie::PARSE_NO_MEMORY ||
      (result == ZVHttpCookie::PARSE_DONE && !store(cookie, false, true)))
    m_state->incomplete = m_state->outOfMemory = true;
}

void ZVHttpCookieDB::load() {
  if (!m_state)
    return;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (!config) {
    m_state->outOfMemory = true;  // made on first use: only memory fails it
    return;
  }
  if (!config->get("network.cookie.database", m_state->path))
    return;
  if (verbose())
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Loading network.cookie.database\n");
  ZVPlatform *platform = ZVPlatform::instance();
  ZVFlexAnchor<char, ZVMallocFlexImplementor> file;
  if (!platform || !platform->readFile(ZVSubString(m_state->path), file)) {
    m_state->incomplete = platform && platform->fileExists(m_state->path);
    return;
  }
  ZVSubString rest(file.data, file.size);
  rest.trimStart();
  rest.trimEnd();
  const ZVUrl fileUrl("file:///", false);
  m_state->incomplete = m_state->outOfMemory = fileUrl.getScheme().isNull();
  while (rest.length > 0) {
    const int lf = rest.getIndexOf('\n');
    const ZVSubString line(rest.data, lf < 0 ? rest.length : static_cast<unsigned int>(lf));
    rest.consume(lf < 0 ? rest.length : static_cast<unsigned int>(lf) + 1);
    rest.trimStart();
    const int semicolon = line.startsWith("domain=") ? line.getIndexOf(';') : -1;
    if (line.startsWith("domain=") && semicolon < 0)
      continue;  // a broken line: the next one may be whole
    if (semicolon >= 0 && isDomainLine(line, static_cast<unsigned int>(semicolon))) {
      const unsigned int end = static_cast<unsigned int>(semicolon);
      ZVHttpCookie cookie;
      cookie.setDomain(ZVString(line.data + 7, static_cast<int>(end) - 7));
      cookie.setPath(ZVString("/"));
      if (end > 7 && cookie.getDomain().isNull()) {
        m_state->incomplete = m_state->outOfMemory = true;
        continue;
      }
      loadLine(cookie, ZVSubString(line.data + end + 1, line.length - end - 1));
    } else {
      ZVHttpCookie cookie(fileUrl);
      loadLine(cookie, line);
    }
  }
}

}  // namespace zorva

// The authentication store and its challenge parser; see ZVHttpAuthDB.h.
#include "net/ZVHttpAuthDB.h"

#include "core/ZVBufferedString.h"
#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "net/ZVAuthNotification.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

const char kFileHeader[] =
    "# Stored credentials, one a line. Passwords are only base64-encoded, which is not "
    "encryption: keep this file private.\n";

bool verbose() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform && platform->verbose;
}

// What a challenge says.
struct Challenge {
  ZVHttpAuthSession::Scheme scheme = ZVHttpAuthSession::SCHEME_BASIC;
  ZVSubString realm;
  ZVSubString nonce;
  ZVSubString opaque;
  ZVSubString domain;  // with its quotes, when quoted
  ZVHttpAuthSession::Qop qop = ZVHttpAuthSession::QOP_NONE;
  ZVHttpAuthSession::Algorithm algorithm = ZVHttpAuthSession::ALGORITHM_MD5;
  bool stale = false;
};

// Cuts the bytes up to the next '"' off `rest` (the quote consumed); false
// when there is none.
bool takeQuoted(ZVSubString &rest, ZVSubString &value) {
  const int quote = rest.getIndexOf('"');
  if (quote < 0)
    return false;
  value = ZVSubString(rest.data, static_cast<unsigned int>(quote));
  rest.consume(static_cast<unsigned int>(quote) + 1);
  return true;
}

// Moves `rest` to the next ',' outside double quotes, or to its end.
void skipToComma(ZVSubString &rest) {
  bool quoted = false;
  unsigned int i = 0;
  while (i < rest.length && (quoted || rest.data[i] != ',')) {
    if (rest.data[i] == '"')
      quoted = !quoted;
    ++i;
  }
  rest.consume(i);
}

// A qop list: "auth" when it is listed, else "auth-int" when that is;
// otherwise `qop` stays.
void readQop(const ZVSubString &list, ZVHttpAuthSession::Qop &qop) {
  bool auth = false, authInt = false;
  ZVSubString rest = list;
  while (rest.length > 0) {
    const int comma = rest.getIndexOf(',');
    ZVSubString item(rest.data, comma < 0 ? rest.length : static_cast<unsigned int>(comma));
    rest.consume(comma < 0 ? rest.length : static_cast<unsigned int>(comma) + 1);
    item.trimStart();
    item.trimEnd();
    auth = auth || item == "auth";
    authInt = authInt || item == "auth-int";
  }
  if (auth)
    qop = ZVHttpAuthSession::QOP_AUTH;
  else if (authInt)
    qop = ZVHttpAuthSession::QOP_AUTH_INT;
}

// One parameter at the start of `rest`, consumed up to (not including) the
// ',' that ends it; false when the challenge is malformed.
bool readParameter(ZVSubString &rest, Challenge &c) {
  if (rest.startsWith("realm=")) {
    rest.consume(6);
    if (rest.length > 0 && rest.data[0] == '"') {
      rest.consume(1);
      return takeQuoted(rest, c.realm);
    }
    const int comma = rest.getIndexOf(',');
    c.realm = ZVSubString(rest.data, comma < 0 ? rest.length : static_cast<unsigned int>(comma));
    rest.consume(c.realm.length);
    return true;
  }
  if (rest.startsWith("nonce=\"") || rest.startsWith("opaque=\"")) {
    const bool nonce = rest.data[0] == 'n';
    rest.consume(nonce ? 7 : 8);
    return !rest.isEmpty() && takeQuoted(rest, nonce ? c.nonce : c.opaque);
  }
  if (rest.startsWith("qop=\"")) {
    rest.consume(5);
    ZVSubString list;
    if (!takeQuoted(rest, list))
      return false;
    readQop(list, c.qop);
    return true;
  }
  if (rest.startsWith("algorithm=")) {
    rest.consume(10);
    if (rest.startsWithNoCase("MD5-sess") || rest.startsWithNoCase("\"MD5-sess\""))
      c.algorithm = ZVHttpAuthSession::ALGORITHM_MD5_SESS;
    else if (rest.startsWithNoCase("MD5") || rest.startsWithNoCase("\"MD5\""))
      c.algorithm = ZVHttpAuthSession::ALGORITHM_MD5;
    return true;
  }
  if (rest.startsWith("domain=")) {
    rest.consume(7);
    if (rest.isEmpty())
      return false;
    if (rest.data[0] == '"') {
      const ZVSubString after(rest.data + 1, rest.length - 1);
      const int quote = after.getIndexOf('"');
      if (quote < 0)
        return false;
      c.domain = ZVSubString(rest.data, static_cast<unsigned int>(quote) + 2);
    } else {
      const int space = rest.getIndexOf(' ');
      c.domain = ZVSubString(rest.data, space < 0 ? rest.length : static_cast<unsigned int>(space));
    }
    rest.consume(c.domain.length);
    return true;
  }
  if (rest.startsWith("stale=")) {
    rest.consume(6);
    if (rest.startsWithNoCase("true")) {
      c.stale = true;
      rest.consume(4);
    } else if (rest.startsWithNoCase("false")) {
      rest.consume(5);
    } else {
      return false;
    }
    return true;
  }
  return true;  // any other parameter is skipped with the remainder
}

bool parseChallenge(const ZVSubString &text, Challenge &c) {
  ZVSubString rest = text;
  if (rest.getIndexOf('\r') >= 0 || rest.getIndexOf('\n') >= 0 || rest.getIndexOf('\0') >= 0)
    return false;  // no header may carry them on
  if (rest.startsWithNoCase("Digest")) {
    c.scheme = ZVHttpAuthSession::SCHEME_DIGEST;
    rest.consume(6);
  } else if (rest.startsWithNoCase("Basic")) {
    c.scheme = ZVHttpAuthSession::SCHEME_BASIC;
    rest.consume(5);
  } else {
    return false;
  }
  rest.trimStart();
  rest.trimEnd();
  while (rest.length > 0) {
    if (!readParameter(rest, c))
      return false;
    skipToComma(rest);
    if (rest.length > 0 && rest.data[0] == ',')
      rest.consume(1);
    if (rest.length > 1 && rest.data[0] == ' ')
      rest.consume(1);
  }
  return true;
}

}  // namespace

// --- Life --------------------------------------------------------------------------

ZVHttpAuthDB::ZVHttpAuthDB() : m_incomplete(false), m_outOfMemory(false) {
  ZVConfigDB *config = ZVConfigDB::instance();
  if (!config) {
    m_outOfMemory = true;  // made on first use: only memory fails it
    return;
  }
  config->get("network.digest.database", m_path);
  load();
}

ZVHttpAuthDB::~ZVHttpAuthDB() {
  save();
  for (unsigned int i = 0; i < m_sessions.getCount(); ++i)
    delete m_sessions[i];
  m_sessions.clear();
  for (unsigned int i = 0; i < m_entries.getCount(); ++i)
    delete m_entries[i];
  m_entries.clear();
}

ZVHttpAuthDB *ZVHttpAuthDB::instance() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform ? platform->getAuthDB() : nullptr;
}

// --- Entries -----------------------------------------------------------------------

bool ZVHttpAuthDB::create(const ZVString &protocol, const ZVString &host, const ZVString &realm,
                          const ZVString &user, const ZVString &password) {
  for (unsigned int i = 0; i < m_entries.getCount(); ++i) {
    if (m_entries[i]->matches(protocol, host, realm)) {
      delete m_entries[i];
      m_entries.removeAt(i);
      break;
    }
  }
  ZVHttpAuthDBEntry *entry = new ZVHttpAuthDBEntry(protocol, host, realm, user, password, false);
  if (!entry || !m_entries.append(entry)) {
    delete entry;
    return false;
  }
  save();
  return true;
}

// --- Sessions ----------------------------------------------------------------------

ZVHttpAuthSession *ZVHttpAuthDB::handleChallenge(const ZVUrl &url, const ZVSubString &challenge) {
  Challenge c;
  if (!parseChallenge(challenge, c))
    return nullptr;
  const ZVString realm(c.realm.data, static_cast<int>(c.realm.length));
  if (c.realm.length > 0 && realm.isNull())
    return nullptr;
  if (c.stale) {
    for (unsigned int i = m_sessions.getCount(); i-- > 0;) {
      ZVHttpAuthSession *s = m_sessions[i];
      if (s->matches(url, realm)) {
        s->update(url, c.nonce, c.opaque, c.qop, c.algorithm, c.domain);
        return s;
      }
    }
  } else {
    for (unsigned int i = m_sessions.getCount(); i-- > 0;) {
      if (m_sessions[i]->matches(url, realm)) {
        delete m_sessions[i];
        m_sessions.removeAt(i);
      }
    }
  }
  for (unsigned int i = 0; i < m_entries.getCount(); ++i) {
    if (m_entries[i]->matches(url.getScheme(), url.getHost(), realm))
      return addSession(m_entries[i]->createSession(c.scheme, realm), url, c.nonce, c.opaque, c.qop,
                        c.algorithm, c.domain);
  }
  ZVHttpAuthSession *session = askHost(url, c.scheme, c.realm, realm);
  return session ? addSession(session, url, c.nonce, c.opaque, c.qop, c.algorithm, c.domain) : nullptr;
}

ZVHttpAuthSession *ZVHttpAuthDB::askHost(const ZVUrl &url, ZVHttpAuthSession::Scheme scheme,
                                         const ZVSubString &realmView, const ZVString &realm) {
  const ZVArray<ZVAppView *, 1> &views = ZVApp::getAllAppViews();
  if (views.getCount() == 0)
    return nullptr;
  const ZVString type("digest");
  if (type.isNull())
    return nullptr;
  ZVAuthNotification question(type, url, realmView);
  if (!views[0]->sendNotification(question))
    return nullptr;
  // The typed credentials make the session only; they are not stored.
  const ZVHttpAuthDBEntry answer(url.getScheme(), url.getHost(), realm, question.user,
                                 question.password, false);
  return answer.createSession(scheme, realm);
}

ZVHttpAuthSession *ZVHttpAuthDB::addSession(ZVHttpAuthSession *session, const ZVUrl &url,
                                            const ZVSubString &nonce, const ZVSubString &opaque,
                                            ZVHttpAuthSession::Qop qop,
                                            ZVHttpAuthSession::Algorithm algorithm,
                                            const ZVSubString &domain) {
  if (!session)
    return nullptr;
  if (!m_sessions.append(session)) {
    delete session;
    return nullptr;
  }
  session->update(url, nonce, opaque, qop, algorithm, domain);
  return session;
}

ZVHttpAuthSession *ZVHttpAuthDB::findSession(const ZVUrl &url) const {
  for (unsigned int i = 0; i < m_sessions.getCount(); ++i)
    if (m_sessions[i]->covers(url))
      return m_sessions[i];
  return nullptr;
}

// --- The file ------------------------------------------------------------------------

bool ZVHttpAuthDB::save() const {
  ZVPlatform *platform = ZVPlatform::instance();
  if (m_path.isEmpty() || m_incomplete || !platform)
    return false;
  ZVBufferedString text(1024);
  bool ok = text.append(kFileHeader);
  for (unsigned int i = 0; ok && i < m_entries.getCount(); ++i)
    if (m_entries[i]->isWritable())
      ok = m_entries[i]->formatLine(text) && text.append('\n');
  if (!ok)
    return false;  // the file stays as it was
  const bool written = platform->writeFile(ZVSubString(m_path), text.getChars(), text.getLength());
  if (platform->verbose)
    ZVPlatform::prettyPrint(LOG_PROGRESS, written ? "Saved Digest DB:%[ZVString]\n"
                                                  : "Failed to save Digest DB:%[ZVString]\n",
                            &m_path);
  return written;
}

void ZVHttpAuthDB::load() {
  ZVPlatform *platform = ZVPlatform::instance();
  if (m_path.isEmpty() || !platform)
    return;
  ZVFlexAnchor<char, ZVMallocFlexImplementor> file;
  const bool read = platform->readFile(ZVSubString(m_path), file);
  if (verbose())
    ZVPlatform::prettyPrint(LOG_PROGRESS, read ? "Loaded Digest DB:%[ZVString]\n"
                                               : "Failed to load Digest DB:%[ZVString]\n",
                            &m_path);
  if (!read) {
    m_incomplete = platform->fileExists(m_path);
    return;
  }
  ZVSubString rest(file.data, file.size);
  rest.trimStart();
  rest.trimEnd();
  int lineNumber = 0;
  while (rest.length > 0) {
    const int lf = rest.getIndexOf('\n');
    ZVSubString line(rest.data, lf < 0 ? rest.length : static_cast<unsigned int>(lf));
    rest.consume(lf < 0 ? rest.length : static_cast<unsigned int>(lf) + 1);
    line.trimStart();
    line.trimEnd();
    if (line.isEmpty() || line.data[0] == '#')
      continue;
    bool outOfMemory = false;
    ZVHttpAuthDBEntry *entry = ZVHttpAuthDBEntry::parseLine(line, ++lineNumber, outOfMemory);
    if (entry && !m_entries.append(entry)) {
      delete entry;
      outOfMemory = true;
    }
    if (outOfMemory)
      m_incomplete = m_outOfMemory = true;
  }
}

}  // namespace zorva

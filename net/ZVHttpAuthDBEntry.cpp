// One stored credential and its digest-file line; see ZVHttpAuthDBEntry.h.
#include "net/ZVHttpAuthDBEntry.h"

#include "core/ZVBase64.h"
#include "core/ZVBufferedString.h"
#include "core/ZVMemory.h"
#include "core/internal/ZVAscii.h"
#include "net/ZVMD5.h"
#include "net/internal/ZVSameBytes.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

// A field as stored: every '%' and two hexadecimal digits become the byte;
// any other '%' stays.  False when memory ran out.
bool unescapeField(const ZVSubString &field, ZVString &out) {
  if (field.getIndexOf('%') < 0) {
    out = ZVString(field.data, static_cast<int>(field.length));
    return field.length == 0 || !out.isNull();
  }
  ZVWritableString text = ZVWritableString::createBuffer(field.length);
  char *p = text.getBuffer();
  if (!p)
    return false;
  unsigned int n = 0;
  for (unsigned int i = 0; i < field.length; ++i) {
    const bool escape = field.data[i] == '%' && i + 2 < field.length;
    const int high = escape ? zv_hexDigitValue(field.data[i + 1]) : -1;
    const int low = high >= 0 ? zv_hexDigitValue(field.data[i + 2]) : -1;
    if (low >= 0) {
      p[n++] = static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      p[n++] = field.data[i];
    }
  }
  out = ZVString(p, static_cast<int>(n));
  return !out.isNull();
}

// Appends the field with the bytes a line cannot hold as they are escaped;
// `first` marks the line's first field, whose leading digit or '#' would
// read as a form marker or a comment.
bool appendField(ZVBufferedString &out, const ZVString &field, bool first) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned int i = 0; i < field.getLength(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    const bool escape = c <= ' ' || c == 0x7F || c == '%' ||
                        (first && i == 0 && (zv_isDigit(static_cast<char>(c)) || c == '#'));
    const bool ok = escape ? out.append('%') && out.append(kHex[c >> 4]) && out.append(kHex[c & 15])
                           : out.append(static_cast<char>(c));
    if (!ok)
      return false;
  }
  return true;
}

// The password of a base64 field; false with `outOfMemory` set when memory
// ran out, false alone when it decodes to nothing.
bool decodePassword(const ZVSubString &field, ZVString &out, bool &outOfMemory) {
  const unsigned int room = zv_base64_decodedRoom(field.length);
  if (room == 0)
    return false;
  ZVWritableString text = ZVWritableString::createBuffer(room);
  unsigned char *p = reinterpret_cast<unsigned char *>(text.getBuffer());
  if (!p) {
    outOfMemory = true;
    return false;
  }
  unsigned int length = 0;
  if (zv_base64_decode(field.data, field.length, p, room, &length) != Base64Done || length == 0)
    return false;
  out = ZVString(reinterpret_cast<const char *>(p), static_cast<int>(length));
  outOfMemory = out.isNull();
  return !outOfMemory;
}

}  // namespace

ZVHttpAuthDBEntry::ZVHttpAuthDBEntry(const ZVString &protocol, const ZVString &host,
                                     const ZVString &realm, const ZVString &user,
                                     const ZVString &secret, bool secretIsHA1)
    : m_protocol(protocol),
      m_host(host),
      m_realm(realm),
      m_user(user),
      m_secret(secret),
      m_secretIsHA1(secretIsHA1 ? 1 : 0) {}

// --- The file line ------------------------------------------------------------------

ZVHttpAuthDBEntry *ZVHttpAuthDBEntry::parseLine(const ZVSubString &line, int lineNumber,
                                                bool &outOfMemory) {
  ZVSubString rest = line;
  const bool digit = rest.length > 0 && zv_isDigit(rest.data[0]);
  if (digit)
    rest.consume(1);
  unsigned int spaces = 0;
  for (unsigned int i = 0; i < rest.length; ++i)
    spaces += rest.data[i] == ' ';
  if (rest.isEmpty() || (spaces != 3 && spaces != 4)) {
    ZVPlatform::prettyPrint(LOG_ERROR, "Invalid digest at line %d.\n", lineNumber);
    return nullptr;
  }
  ZVSubString fields[5];
  for (unsigned int f = 0; f <= spaces; ++f) {
    const int space = rest.getIndexOf(' ');
    const unsigned int n = space < 0 ? rest.length : static_cast<unsigned int>(space);
    fields[f] = ZVSubString(n ? rest.data : nullptr, n);
    rest.consume(space < 0 ? rest.length : n + 1);
  }
  const bool withRealm = spaces == 4;
  const ZVSubString &last = fields[spaces];
  const bool ha1 = withRealm && !digit;
  if (ha1 && last.length != 32) {
    ZVPlatform::prettyPrint(LOG_ERROR, "Invalid digest size (ha1) at line %d.\n", lineNumber);
    return nullptr;
  }
  ZVString protocol, host, realm, user, secret;
  if (!unescapeField(fields[0], protocol) || !unescapeField(fields[1], host) ||
      (withRealm && !unescapeField(fields[2], realm)) ||
      !unescapeField(fields[withRealm ? 3 : 2], user)) {
    outOfMemory = true;
    return nullptr;
  }
  if (ha1) {
    secret = ZVString(last.data, static_cast<int>(last.length));
    if (secret.isNull()) {
      outOfMemory = true;
      return nullptr;
    }
  } else if (!decodePassword(last, secret, outOfMemory)) {
    return nullptr;
  }
  ZVHttpAuthDBEntry *entry = new ZVHttpAuthDBEntry(protocol, host, realm, user, secret, ha1);
  outOfMemory = outOfMemory || !entry;
  return entry;
}

bool ZVHttpAuthDBEntry::formatLine(ZVBufferedString &out) const {
  const bool withRealm = m_secretIsHA1 || !m_realm.isEmpty();
  const ZVString secret = m_secretIsHA1 ? m_secret : zv_base64_encode(ZVSubString(m_secret));
  if (!m_secretIsHA1 && !m_secret.isEmpty() && secret.isNull())
    return false;
  return (m_secretIsHA1 || m_realm.isEmpty() || out.append('1')) &&
         appendField(out, m_protocol, true) && out.append(' ') && appendField(out, m_host, false) &&
         out.append(' ') && (!withRealm || (appendField(out, m_realm, false) && out.append(' '))) &&
         appendField(out, m_user, false) && out.append(' ') &&
         (m_secretIsHA1 ? out.append(secret) : appendField(out, secret, false));
}

bool ZVHttpAuthDBEntry::isWritable() const {
  if (m_secretIsHA1) {
    // HA1 is read as it stands (never unescaped): 32 bytes, none a blank.
    bool plain = m_secret.getLength() == 32;
    for (unsigned int i = 0; plain && i < 32; ++i)
      plain = static_cast<unsigned char>(m_secret[i]) > ' ';
    return plain && !m_protocol.isEmpty();
  }
  return !m_secret.isEmpty() && (!m_protocol.isEmpty() || !m_realm.isEmpty());
}

// --- Use ---------------------------------------------------------------------------

bool ZVHttpAuthDBEntry::matches(const ZVString &protocol, const ZVString &host,
                                const ZVString &realm) const {
  return m_protocol.equalsNoCase(protocol) && zv_sameBytes(m_host, host) &&
         (m_realm.isEmpty() || zv_sameBytes(m_realm, realm));
}

ZVString ZVHttpAuthDBEntry::computeHA1(const ZVString &realm) const {
  if (m_secretIsHA1)
    return m_secret;
  ZVBufferedString text;
  if (!text.append(m_user) || !text.append(':') || !text.append(realm) || !text.append(':') ||
      !text.append(m_secret))
    return ZVString();
  return zv_md5Hex(ZVSubString(text.getChars(), text.getLength()));
}

ZVHttpAuthSession *ZVHttpAuthDBEntry::createSession(ZVHttpAuthSession::Scheme scheme,
                                                    const ZVString &realm) const {
  const ZVString secret = scheme == ZVHttpAuthSession::SCHEME_DIGEST ? computeHA1(realm) : m_secret;
  if (secret.isNull() && !(scheme != ZVHttpAuthSession::SCHEME_DIGEST && m_secret.isNull()))
    return nullptr;
  return new ZVHttpAuthSession(scheme, realm, m_user, secret);
}

}  // namespace zorva

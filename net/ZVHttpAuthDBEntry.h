// One stored credential of the authentication store, and its line in the
// digest file.
//
// An entry holds a protocol (the URL scheme), a host, a realm (empty: any
// realm), a user and a secret: the password in clear, or HA1 (MD5 of
// user:realm:password, 32 hexadecimal digits) when the HA1 flag is set.
//
// Digest file lines, fields separated by single spaces:
//   1. protocol host realm user ha1       an HA1 entry
//   2. "1"protocol host realm user b64    a password entry with a realm
//   3. protocol host user b64             a password entry without a realm
// where b64 is the password in base64 (an encoding, not encryption).
// Fields other than ha1 are written with '%', bytes up to the space, DEL
// and, first in a line, a digit or '#' as '%' and two hexadecimal digits,
// so that any realm or name survives; reading turns every '%' with two
// hexadecimal digits back into its byte and keeps any other '%' as it is,
// so lines written before escaping read as they always did.
#ifndef ZV_NET_ZVHTTPAUTHDBENTRY_H
#define ZV_NET_ZVHTTPAUTHDBENTRY_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpAuthSession.h"

namespace zorva {

class ZVBufferedString;

class ZVHttpAuthDBEntry {
public:
  ZV_MEMORY_OPERATORS

  ZVHttpAuthDBEntry(const ZVString &protocol, const ZVString &host, const ZVString &realm,
                    const ZVString &user, const ZVString &secret, bool secretIsHA1);

  // What the entry's file line reads into, or null: with `lineNumber` in
  // the messages, "Invalid digest at line %d.\n" (not 3 or 4 spaces) or
  // "Invalid digest size (ha1) at line %d.\n" (an ha1 not 32 bytes), both
  // at level 1; a base64 field that decodes to nothing gives null without a
  // message.  `outOfMemory` is set when memory ran out.
  static ZVHttpAuthDBEntry *parseLine(const ZVSubString &line, int lineNumber, bool &outOfMemory);
  // Appends the entry's line (without its LF); false when memory ran out.
  bool formatLine(ZVBufferedString &out) const;
  // Whether the line would read back: a password entry needs a password (an
  // empty base64 field reads as no entry), and a line may not start with a
  // blank (lines are trimmed), so forms 1 and 3 need a protocol; an HA1,
  // written as it stands, holds no blank or control byte.
  bool isWritable() const;

  // The protocol equal ignoring case, the host byte-equal, and the entry's
  // realm empty or byte-equal to the realm.
  bool matches(const ZVString &protocol, const ZVString &host, const ZVString &realm) const;
  // MD5 hex of user:realm:password with the challenge's realm (an empty one
  // too), or the stored HA1.  Null when memory ran out.
  ZVString computeHA1(const ZVString &realm) const;
  // A new session of the scheme for the realm: Digest gets HA1, Basic the
  // stored secret.  Null when memory ran out.
  ZVHttpAuthSession *createSession(ZVHttpAuthSession::Scheme scheme, const ZVString &realm) const;

  const ZVString &getProtocol() const { return m_protocol; }
  const ZVString &getHost() const { return m_host; }
  const ZVString &getRealm() const { return m_realm; }
  const ZVString &getUser() const { return m_user; }
  const ZVString &getSecret() const { return m_secret; }
  bool isHA1() const { return m_secretIsHA1 != 0; }

private:
  ZVString m_protocol;
  ZVString m_host;
  ZVString m_realm;
  ZVString m_user;
  ZVString m_secret;
  uint32_t m_secretIsHA1;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPAUTHDBENTRY_H

// The process-wide authentication store: stored credentials (entries) and
// live sessions.
//
// The platform object creates it in initialiseGlobals and deletes it in
// finalise.  The HTTP connection hands it every "WWW-Authenticate"
// challenge of a 401 response (handleChallenge) and asks it, for every
// request, for the first session that covers the URL (findSession).  When
// no entry fits a challenge, the store asks the host through a
// ZVAuthNotification sent to the first application view; the answer makes
// a session but is not stored.  The host stores credentials with create.
//
// Entries live on in the digest file named by "network.digest.database"
// (format in ZVHttpAuthDBEntry.h): read when the store is made, written whole
// by create and when the store is deleted, through the platform's write-file
// operation (which replaces it without ever leaving it half written,
// readable by its owner only).  The file begins with a comment line saying
// that its passwords are encoded, not encrypted; lines starting with '#' are
// comments.  A file that exists but could not be loaded whole (a failed read,
// memory running out) is never written by this store, so that its
// credentials are not lost.
//
// The store owns its entries and sessions.  Main thread only; the question
// to the host is synchronous.
#ifndef ZV_NET_ZVHTTPAUTHDB_H
#define ZV_NET_ZVHTTPAUTHDB_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpAuthDBEntry.h"
#include "net/ZVHttpAuthSession.h"

namespace zorva {

class ZVUrl;

class ZVHttpAuthDB {
public:
  ZV_MEMORY_OPERATORS

  // Reads "network.digest.database" and loads that file.
  ZVHttpAuthDB();
  // Saves the file, then deletes every session and every entry.
  ~ZVHttpAuthDB();
  ZVHttpAuthDB(const ZVHttpAuthDB &) = delete;
  ZVHttpAuthDB &operator=(const ZVHttpAuthDB &) = delete;

  // The platform object's store; null before initialiseGlobals made it.
  static ZVHttpAuthDB *instance();
  // False when memory ran out while the store was made (the configuration
  // could not be read, or the file not loaded whole).
  bool isReady() const { return !m_outOfMemory; }

  // Replaces the first entry that matches (protocol, host, realm) by a new
  // password entry and saves the file; false when memory ran out (the store
  // is then as it was, but for the replaced entry).
  bool create(const ZVString &protocol, const ZVString &host, const ZVString &realm,
              const ZVString &user, const ZVString &password);

  // The session for a challenge (the value of a WWW-Authenticate header) to
  // the URL: a stale challenge updates the session it names; any other
  // replaces the sessions of its space and realm by one made from the first
  // matching entry or, without one, from the host's answer.  Null when the
  // challenge cannot be read (or holds CR, LF or NUL), nobody answers, or
  // memory ran out.
  ZVHttpAuthSession *handleChallenge(const ZVUrl &url, const ZVSubString &challenge);
  // The first session, in creation order, that covers the URL; or null.
  ZVHttpAuthSession *findSession(const ZVUrl &url) const;
  // Appends the session (deleted, with null answered, when that fails), then
  // updates it with the challenge's values; the session is answered whatever
  // the update said.
  ZVHttpAuthSession *addSession(ZVHttpAuthSession *session, const ZVUrl &url,
                                const ZVSubString &nonce, const ZVSubString &opaque,
                                ZVHttpAuthSession::Qop qop, ZVHttpAuthSession::Algorithm algorithm,
                                const ZVSubString &domain);

  // Writes every entry whose line reads back (ZVHttpAuthDBEntry::isWritable)
  // to the file, replacing it.  False without a file, when
  // the file could not be loaded whole, memory ran out (the file is then as
  // it was) or the write failed.
  bool save() const;
  // Reads the file's entries (appended to those held).
  void load();

  const ZVArray<ZVHttpAuthDBEntry *, 1> &getEntries() const { return m_entries; }
  const ZVArray<ZVHttpAuthSession *, 1> &getSessions() const { return m_sessions; }

private:
  ZVHttpAuthSession *askHost(const ZVUrl &url, ZVHttpAuthSession::Scheme scheme,
                             const ZVSubString &realmView, const ZVString &realm);

  ZVArray<ZVHttpAuthDBEntry *, 1> m_entries;   // owned, in insertion order
  ZVArray<ZVHttpAuthSession *, 1> m_sessions;  // owned, in creation order
  ZVString m_path;                             // the digest file; empty: none
  bool m_incomplete;   // the file exists but was not loaded whole
  bool m_outOfMemory;  // memory ran out while the store was made
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPAUTHDB_H

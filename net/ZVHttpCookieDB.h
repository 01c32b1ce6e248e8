// The process-wide cookie store.
//
// The platform object creates it in initialiseGlobals (after the
// configuration is loaded) and deletes it in finalise; everything else
// reaches it through instance().  The HTTP connection adds every Set-Cookie
// it receives and asks for the cookies of each request; the host may add
// cookies, enumerate them and remove them all.
//
// Persistent cookies (those with an expiry) live on in the file named by
// "network.cookie.database", one line per cookie (ZVHttpCookie::serialise);
// the others live only in memory.  The file is read once, when the store is
// made, and written whole after every persistent addition and when the store
// is deleted, through the platform's write-file operation (which replaces it
// without ever leaving it half written, readable by its owner only).
// Loading writes nothing; a line it cannot read is skipped.  A file that
// exists but could not be loaded whole (a failed read, memory running out)
// is never written by this store, so that what it holds is not lost; the
// host's removeAll still deletes it.
//
// Cookies are kept in the order they were added; a replacement takes the
// place of the cookie it replaces.  When the store's state could not be
// allocated it holds nothing and every operation fails.
//
// Main thread only; no locks.
#ifndef ZV_NET_ZVHTTPCOOKIEDB_H
#define ZV_NET_ZVHTTPCOOKIEDB_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "net/ZVHttpCookie.h"

namespace zorva {

class ZVBufferedString;
class ZVUrl;

class ZVHttpCookieDB {
public:
  ZV_MEMORY_OPERATORS

  // Loads the file named by "network.cookie.database", when there is one.
  ZVHttpCookieDB();
  // Saves the file once more, then frees every cookie.
  ~ZVHttpCookieDB();
  ZVHttpCookieDB(const ZVHttpCookieDB &) = delete;
  ZVHttpCookieDB &operator=(const ZVHttpCookieDB &) = delete;

  // The platform object's store; null before initialiseGlobals made it.
  static ZVHttpCookieDB *instance();
  // False when memory ran out while the store was made: its state is
  // missing, or its file could not be loaded whole.
  bool isReady() const;

  // Replaces the last cookie that ZVHttpCookie::isSameCookie names, or
  // appends the cookie; then, for a persistent cookie, saves the file.  A
  // cookie that arrived over plain HTTP (`overHttps` false) and would
  // replace a secure one is dropped instead.  False only when the store is
  // missing or the append fails.
  bool addCookie(const ZVHttpCookie &cookie, bool protect, bool overHttps = true);

  // The index of the next cookie after `after` that matches the URL, or -1;
  // start with -1 and pass each answer back in.  Expired cookies met on the
  // way are removed (the file is not written then), so an index answered
  // stays valid until the store next changes.
  int enumerateMatchingCookies(int after, const ZVUrl &url, bool excludeHttpOnly) const;
  // The cookie at an index that enumerateMatchingCookies just answered.
  const ZVHttpCookie &getCookie(int index) const;
  // Cookies held now, expired ones not yet met included.
  unsigned int getCount() const;

  // Appends the request header "Cookie: " with name=value of every cookie
  // that matches the URL (httpOnly ones included), in store order, joined
  // by "; " and ended by CR LF; nothing when none matches.  False when
  // memory ran out (the buffer then holds part of the header).
  bool appendCookieHeader(const ZVUrl &url, ZVBufferedString &out) const;

  // Destroys every cookie, then asks the platform to delete the file and
  // answers that; false when the store is missing.
  bool removeAll();

  // Writes every persistent cookie (expired ones included) to the file,
  // replacing it; an empty file when there is none.  False when there is no
  // store or no file, memory ran out (the file is then left as it was) or
  // the platform's write failed.
  bool save() const;

private:
  struct State;

  void load();
  void loadLine(ZVHttpCookie &cookie, const ZVSubString &value);
  bool store(const ZVHttpCookie &cookie, bool protect, bool overHttps);

  State *m_state;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPCOOKIEDB_H

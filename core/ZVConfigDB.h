// The configuration store: the process-wide list of text pairs (key, value)
// that every service reads its settings from when it is created.
//
// Pairs are only ever appended.  A key may occur many times and a lookup
// takes its last pair, so a later setting overrides an earlier one.  Keys
// compare case-sensitively and never match a null key.  The typed get
// operations answer whether the key holds a value of their type; callers keep
// their own default otherwise.
//
// Protocol: ZVConfigDB::instance() creates the store on first use; the host
// loads its configuration file with loadConfigFile before the platform's
// initialiseGlobals and may add pairs with set; ZVPlatform::finalise deletes
// the store (destroyInstance), after which instance() makes a new, empty one.
// The store never writes its file.
//
// File syntax, one pair per line: optional blanks, the key (any bytes but
// blanks, ':', CR and LF), optional blanks, ':', optional blanks, the value up
// to the line end (trailing blanks kept).  A '#' as the first byte other than
// blanks and CR starts a comment line; LF and CR LF both end lines.  A line
// end inside the key or before the colon is a syntax error: it is logged
// with the line number and the load fails, keeping the pairs read before it.
//
// When the pair storage could not be allocated every operation answers false.
// Main thread only; the store has no lock.
#ifndef ZV_CORE_ZVCONFIGDB_H
#define ZV_CORE_ZVCONFIGDB_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"

namespace zorva {

class ZVConfigDB {
public:
  ZV_MEMORY_OPERATORS

  // The store, created on the first call; null when that allocation fails
  // (a later call tries again).
  static ZVConfigDB *instance();
  // Deletes the store, if any; a later instance() makes a new, empty one.
  static void destroyInstance();

  ZVConfigDB();
  ~ZVConfigDB();
  ZVConfigDB(const ZVConfigDB &) = delete;
  ZVConfigDB &operator=(const ZVConfigDB &) = delete;

  // Each appends one pair; false (the store unchanged) when memory runs out.
  // A null key or value is stored as the null string.
  bool set(const char *key, const char *value);
  bool set(const char *key, const ZVString &value);
  bool set(const char *key, bool value);  // "true" or "false"
  // Appends every pair of `other` in order; false as soon as one fails, the
  // pairs before it staying.  A store is not appended to itself.
  bool append(const ZVConfigDB &other);

  // The last value stored under `key`, shared; `value` is untouched when the
  // key is absent.
  bool get(const char *key, ZVString &value) const;
  // "true" or "false" in any ASCII case; anything else answers false with
  // `value` untouched.
  bool get(const char *key, bool &value) const;
  // The leading decimal number of the value ('12px' gives 12, '-12abc'
  // gives -12); false with `value` untouched when the value does not start
  // with one or it lies outside 32 bits.
  bool get(const char *key, int &value) const;

  // Reads the file through the platform's readFile and adds its pairs.
  // False when the file cannot be read (nothing logged), on a syntax error
  // (logged at level 1) or when a pair could not be stored for want of
  // memory (reading goes on, so the other pairs are stored).  An empty file
  // answers true.
  bool loadConfigFile(const char *path);

private:
  struct Pairs {
    ZV_MEMORY_OPERATORS
    ZVArray<ZVString, 1> keys;
    ZVArray<ZVString, 1> values;  // values[i] belongs to keys[i]
  };

  bool appendPair(const ZVString &key, const ZVString &value);
  bool appendPair(const char *key, unsigned int keyLength, const char *value,
                  unsigned int valueLength);
  // Index of the last pair with the key, or -1.
  int find(const char *key) const;

  Pairs *m_pairs;
};

}  // namespace zorva

#endif  // ZV_CORE_ZVCONFIGDB_H

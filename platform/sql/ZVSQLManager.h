// The SQL storage manager: named SQLite databases that several callers, on
// any thread, share.
//
// A database is opened by its path and counted: every openDB is matched by
// a closeDB, and the connection lives until the last one.  The first open of
// a path prepares the file (an optional size limit, auto-vacuum).  Between
// lockDB and unlockDB one thread holds the database, optionally inside a
// transaction, and runs statements; the rows of its last execution stay
// readable as text until the next execution, clearResults or unlockDB.
//
// Protocol, per caller:
//   openDB(path) once; then any number of sessions of
//     lockDB(path, type) -> prepareStatement / bindData / readOnlyStatement /
//     executeStatement / executePreparedStatement / retrieveRow /
//     clearResults / destroyStatement -> unlockDB(path, commit);
//   closeDB(path) to end.
//
// Locking:
//   - The manager lock guards the table of databases; each call holds it
//     only while it finds its record.  A database's own lock is held by one
//     thread from lockDB to the unlockDB that matches it; lockDB waits for it
//     without holding the manager lock.  Both are recursive mutexes of the
//     host's thread library.
//   - A thread that locks a database again holds it again: it must unlock it
//     as often before another thread gets in.  A transaction ends at the
//     unlock that matches the lock that began it; the results at the last.
//   - The statement operations, retrieveRow, clearResults and unlockDB work
//     only for the thread that holds the database's lock; any other thread
//     is answered SQL_NOT_LOCKED and changes nothing.
//   - closeDB that ends the last open waits for a thread that holds the
//     database; a thread waiting in lockDB for a database that is closed
//     meanwhile is answered SQL_ACCESS.  A holder that closes its own last
//     open loses its session: the results go and a transaction rolls back.
//   - SQLite runs in its serialized mode underneath.
//
// Paths are file names, never SQLite URIs ("file:...?vfs=..." names a file
// of that name) and never ":memory:".  Two spellings of one file ("db" and
// "./db", or through a symbolic link) are one record and one connection:
// a spelling is resolved against the working directory when it is first
// seen, and kept.
//
// Safety: SQL text must come from the host program, never from a document
// or the network.  Values from outside reach SQL only through bindData (or
// prepareStatement's BindData), or through createFormattedString's quoting
// conversions: %q (doubles quotes, for inside '...'), %Q (the same with the
// quotes added, NULL for a null pointer) and %w (for identifiers inside
// "...").  %s and %z insert text as it is.
//
// Memory: SQLite allocates through the library allocator (configured once,
// before the first connection of the process; a host that initialised SQLite
// itself first keeps SQLite's own allocator).  Every string the manager
// keeps or hands out is its own copy, since string reference counts are not
// shared between threads.
//
// Time: Debian's SQLite converts local time with the C library's localtime_r;
// it cannot use the platform's local-time conversion, so SQL's 'localtime'
// modifier follows the process's time zone, not the platform's.
//
// Strings handed in are read only during the call; C strings from
// createFormattedString are released with releaseFormattedString.
#ifndef ZV_PLATFORM_SQL_ZVSQLMANAGER_H
#define ZV_PLATFORM_SQL_ZVSQLMANAGER_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "platform/sql/ZVSQLColumn.h"

#include <cstdint>
#include <pthread.h>

struct sqlite3_stmt;

namespace zorva {

class ZVSQLDatabase;
struct ZVSQLStatement;

class ZVSQLManager {
public:
  ZV_MEMORY_OPERATORS

  // The fixed error vocabulary; mapSqliteError turns SQLite's result codes
  // into it.
  enum ErrorType : uint32_t {
    SQL_OK = 0,          // success (SQLite's OK and DONE)
    SQL_ACCESS = 1,      // permission, busy, locked, corrupt, cannot open, protocol,
                         // empty, schema, format, not a database; a path not open
    SQL_MISMATCH = 2,    // read-only, type mismatch, index out of range; a parameter
                         // count that differs from the statement's
    SQL_REFUSED = 3,     // too big, constraint, authorisation; an unknown statement id;
                         // a statement that writes (readOnlyStatement)
    SQL_FULL = 4,        // the size limit is reached
    SQL_FAILED = 5,      // any other SQLite code; a row index out of range; an unknown
                         // statement id in executePreparedStatement
    SQL_NOT_LOCKED = 6,  // the caller does not hold the database's lock
  };

  enum LockType : uint32_t {
    LOCK_ONLY = 0,       // the lock without a transaction
    LOCK_DEFERRED = 1,   // BEGIN DEFERRED TRANSACTION
    LOCK_IMMEDIATE = 2,  // BEGIN IMMEDIATE TRANSACTION
    LOCK_EXCLUSIVE = 3,  // BEGIN EXCLUSIVE TRANSACTION
  };

  // One value to bind: `value` points to an int, a double or a
  // NUL-terminated UTF-8 text (which SQLite copies).
  struct BindData {
    enum Type : uint32_t { BIND_INT = 1, BIND_DOUBLE = 2, BIND_TEXT = 3 };
    uint32_t type;
    const void *value;
  };

  // One result row: its columns in result order.
  class RowEntry {
  public:
    unsigned int getColumnCount() const { return m_count; }
    // No bounds test: the caller keeps i below the count.
    const ZVSQLColumn &getColumn(unsigned int i) const { return columns()[i]; }

  private:
    friend class ZVSQLDatabase;
    // The columns follow the entry in the same block.
    ZVSQLColumn *columns() { return reinterpret_cast<ZVSQLColumn *>(this + 1); }
    const ZVSQLColumn *columns() const { return reinterpret_cast<const ZVSQLColumn *>(this + 1); }

    alignas(ZVSQLColumn) uint32_t m_count;
  };

  // Configures SQLite's allocator (once per process).  No database is open.
  ZVSQLManager();
  // Closes every database still open, as their last closeDB would; no other
  // thread may use the manager by then.
  ~ZVSQLManager();
  ZVSQLManager(const ZVSQLManager &) = delete;
  ZVSQLManager &operator=(const ZVSQLManager &) = delete;

  // A path already open is counted again (SQL_OK).  Otherwise a file that
  // does not exist answers SQL_ACCESS unless `create`; the connection is
  // opened and, for this first open, the file prepared under the database's
  // lock before anyone else may lock it: with `maxSize` [bytes] not 0 the
  // page count is limited to maxSize / page size + 1, and auto-vacuum is
  // turned on (VACUUM runs when the file was not in that mode yet).  The
  // answers of the preparation are not reported.
  ErrorType openDB(const ZVString &path, bool create, unsigned long long maxSize);
  // One open less; the last one finalises the prepared statements and closes
  // the connection.  Nothing for a path that is not open.
  void closeDB(const ZVString &path);

  // Waits for the database's lock, then begins the transaction of `type`
  // (another value begins SQLite's default one).  The lock is held whatever
  // the answer: a failed BEGIN leaves it held without a transaction.
  ErrorType lockDB(const ZVString &path, LockType type);
  // Ends the transaction that the matching lockDB began (COMMIT, or ROLLBACK
  // when `commit` is false; a COMMIT that fails is rolled back and its code
  // answered), then releases one level of the lock; the last level also
  // discards the results.
  ErrorType unlockDB(const ZVString &path, bool commit);

  // Runs the first statement of `sql` to its end.  The out-values (each may
  // be null) receive: reserved 0; rowCount the rows collected; rowIdDelta
  // and changeCount how far the last insert row id (low 32 bits) and the
  // total changes moved, 0 when negative.  The results hold this execution's
  // rows only; a failed step discards them.
  ErrorType executeStatement(const ZVString &path, const ZVString &sql, int *reserved,
                             int *rowCount, int *rowIdDelta, int *changeCount);
  // The same for a prepared statement, stepped with the values bound to
  // it; it is reset afterwards, its bindings kept, so that new values may be
  // bound for the next execution.
  ErrorType executePreparedStatement(const ZVString &path, unsigned int id, int *reserved,
                                     int *rowCount, int *rowIdDelta, int *changeCount);
  // Prepares the first statement of `sql`; `id` receives a new id whatever
  // the outcome (ids are never reused) and `paramCount` the statement's
  // parameters.  The `count` variable arguments are `const BindData *`,
  // bound to parameters 1 to count; with count 0 parameters are bound later.
  // A count other than 0 that differs from the parameters answers
  // SQL_MISMATCH.
  ErrorType prepareStatement(const ZVString &path, const ZVString &sql, unsigned char count,
                             unsigned int *id, unsigned int *paramCount, ...);
  // Binds to the 1-based parameter `index`; a BindData type other than the
  // three binds nothing and answers SQL_OK.
  ErrorType bindData(const ZVString &path, unsigned int id, unsigned int index,
                     const BindData &data);
  // SQL_OK when the statement does not write, else SQL_REFUSED.
  ErrorType readOnlyStatement(const ZVString &path, unsigned int id);
  // Finalises the statement and forgets its id; nothing when it is unknown.
  void destroyStatement(const ZVString &path, unsigned int id);

  // Row `index` of the results, owned by the manager until they are
  // cleared.  A path that is not open, or an index outside the rows,
  // answers SQL_FAILED.
  ErrorType retrieveRow(const ZVString &path, int index, const RowEntry **row);
  void clearResults(const ZVString &path);

  // SQLite's formatter (sqlite3_vmprintf) with its quoting conversions; see
  // Safety above.  Null when memory runs out.
  static char *createFormattedString(const char *format, ...);
  static void releaseFormattedString(char *text);

  static ErrorType mapSqliteError(int code);

private:
  // The record of `path` in the table (its openCount 0 while a closeDB
  // waits for it), under the manager lock.  A spelling not seen before is
  // resolved (SQLite's code of that into `resolution`, the name into
  // `resolved`, when given) and remembered on its record.
  ZVSQLDatabase *find(const ZVString &path, int *resolution = nullptr,
                      ZVString *resolved = nullptr);
  // find, then the test that the calling thread holds the record's lock:
  // `error` receives `notOpen` or SQL_NOT_LOCKED when it does not.
  ZVSQLDatabase *findHeld(const ZVString &path, ErrorType notOpen, ErrorType &error);
  // findHeld, then the statement of that id: SQL_REFUSED when it is unknown.
  ZVSQLStatement *findHeldStatement(const ZVString &path, unsigned int id, ErrorType &error);
  // Drops one pin of a record; destroys it when it has left the table and no
  // pin is left.  Takes the manager lock.
  void unpin(ZVSQLDatabase *db);
  ErrorType step(ZVSQLDatabase *db, sqlite3_stmt *statement, int *reserved, int *rowCount,
                 int *rowIdDelta, int *changeCount);

  pthread_mutex_t m_lock;
  ZVArray<ZVSQLDatabase *, 8> m_databases;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_SQL_ZVSQLMANAGER_H

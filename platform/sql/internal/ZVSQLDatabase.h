// The SQL manager's record of one open database file: the connection, its
// lock and session state, its prepared statements and the rows of its last
// execution.
//
// Guarded by the manager lock: the names, openCount, the pins and the
// removal from the table.  Guarded by the record's own lock (held by the
// session's thread): everything else.  m_owner is written only by the
// thread that holds the record's lock and read by any thread under the
// manager lock, which keeps the record alive while it is read.
//
// Life: made by the first openDB of its file and put in the manager's table;
// taken out by the closeDB that ends its last open, once that closeDB holds
// its lock; destroyed when it is out of the table and unpinned.  Every
// thread that waits for or holds its lock pins it once per level.
#ifndef ZV_PLATFORM_SQL_INTERNAL_ZVSQLDATABASE_H
#define ZV_PLATFORM_SQL_INTERNAL_ZVSQLDATABASE_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "platform/sql/ZVSQLManager.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

struct sqlite3;
struct sqlite3_stmt;

namespace zorva {

// A prepared statement and the id the caller knows it by.
struct ZVSQLStatement {
  ZV_MEMORY_OPERATORS

  uint32_t id;
  sqlite3_stmt *statement;  // null for a text that held no statement
};

class ZVSQLDatabase {
public:
  ZV_MEMORY_OPERATORS

  // Holds a deep copy of `canonical` (null when memory ran out); no
  // connection yet.
  explicit ZVSQLDatabase(const ZVString &canonical);
  // Tears down what is left (see close) and frees the lock.
  ~ZVSQLDatabase();
  ZVSQLDatabase(const ZVSQLDatabase &) = delete;
  ZVSQLDatabase &operator=(const ZVSQLDatabase &) = delete;

  // --- Names --------------------------------------------------------------
  // The resolved absolute path, or another spelling seen (manager lock).
  bool isNamed(const ZVString &path) const;
  // The resolved absolute path: fixed for the record's life, so any thread
  // may compare with it.
  const ZVString &canonical() const { return m_canonical; }
  bool isCanonical(const ZVString &path) const;
  // Remembers a deep copy of `path` (manager lock); a failure only costs a
  // later lookup.
  void addName(const ZVString &path);

  // --- The lock ------------------------------------------------------------
  void acquire() { pthread_mutex_lock(&m_lock); }
  // The lock when it is free; never waits.
  bool tryAcquire() { return pthread_mutex_trylock(&m_lock) == 0; }
  void release() { pthread_mutex_unlock(&m_lock); }
  bool isHeldByCaller() const {
    return m_owner.load(std::memory_order_acquire) == callerToken();
  }
  // The first level of the caller's session (the lock just acquired).
  void beginLevel();
  // Drops one level; true when that was the last.
  bool endLevel();
  uint32_t depth() const { return m_depth; }
  static uintptr_t callerToken();

  // --- Statements and results (the record's lock) ------------------------
  // Runs a statement of the manager's own ("BEGIN ...", "COMMIT ...") to its
  // end, keeping no rows; answers SQLite's code of the last step (or of the
  // preparation).
  int run(const char *sql);
  // Steps `statement` until it stops, appending its rows to the results
  // (which the caller emptied); answers SQLite's code of the last step, SQLITE_NOMEM
  // when a row could not be kept.  A code other than SQLITE_DONE empties
  // the results.
  int collect(sqlite3_stmt *statement, int &rowCount);
  void clearResults();
  unsigned int resultCount() const { return m_results.getCount(); }
  const ZVSQLManager::RowEntry *result(unsigned int i) const { return m_results[i]; }

  ZVSQLStatement *findStatement(uint32_t id);
  // Appends {id, statement}; false (the statement not taken) when memory ran out.
  bool addStatement(uint32_t id, sqlite3_stmt *statement);
  void removeStatement(uint32_t id);

  // Empties the results, finalises every statement and closes the
  // connection; the record then answers as closed.
  void close();

  sqlite3 *m_db;             // null once closed
  bool m_closed;             // closed by a closeDB while others waited
  bool m_removed;            // out of the manager's table (manager lock)
  bool m_locked;             // a session is open (depth above 0)
  bool m_inTransaction;      // a transaction begun by lockDB is open
  uint32_t m_transactionDepth;  // the lock level whose lockDB began it
  uint32_t m_openCount;      // manager lock
  uint32_t m_pins;           // manager lock
  uint32_t m_nextStatementId;

private:
  ZVSQLManager::RowEntry *makeRow(sqlite3_stmt *statement, int columns,
                                  ZVArray<ZVString, 8> &names);
  static void destroyRow(ZVSQLManager::RowEntry *row);

  pthread_mutex_t m_lock;
  std::atomic<uintptr_t> m_owner;  // callerToken of the holder, 0 when free
  uint32_t m_depth;                // levels of the holder's session
  const ZVString m_canonical;      // null when memory ran out
  ZVArray<ZVString, 8> m_names;    // other spellings; manager lock
  ZVArray<ZVSQLManager::RowEntry *, 8> m_results;
  ZVArray<ZVSQLStatement *, 8> m_statements;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_SQL_INTERNAL_ZVSQLDATABASE_H

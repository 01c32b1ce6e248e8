// The SQL manager's table of databases, its locking protocol and its error
// vocabulary.  See ZVSQLManager.h for the rules and
// internal/ZVSQLDatabase.h for the record.
#include "platform/sql/ZVSQLManager.h"

#include "core/ZVFormatter.h"
#include "core/ZVSubString.h"
#include "platform/ZVPlatform.h"
#include "platform/internal/ZVRecursiveMutex.h"
#include "platform/sql/internal/ZVSQLDatabase.h"
#include "platform/sql/internal/ZVSQLMemory.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace zorva {

namespace {

// Holds the manager lock for a scope.
class ManagerLock {
public:
  explicit ManagerLock(pthread_mutex_t &lock) : m_lock(lock) { pthread_mutex_lock(&m_lock); }
  ~ManagerLock() { pthread_mutex_unlock(&m_lock); }
  ManagerLock(const ManagerLock &) = delete;
  ManagerLock &operator=(const ManagerLock &) = delete;

private:
  pthread_mutex_t &m_lock;
};

// The absolute name of the file `path` spells, symbolic links resolved: the
// file's own when it exists, else its folder's and its last component.
// Answers SQLITE_CANTOPEN when the folder cannot be resolved, the path holds
// a NUL or names no file ("", "dir/", ".."), and SQLITE_NOMEM.
int resolvePath(const ZVString &path, ZVString &name) {
  name = ZVString();
  const unsigned int length = path.getLength();
  char spelt[PATH_MAX];
  if (length == 0 || length >= sizeof spelt || std::memchr(path.getChars(), 0, length))
    return SQLITE_CANTOPEN;
  std::memcpy(spelt, path.getChars(), length);
  spelt[length] = '\0';
  char resolved[PATH_MAX];
  if (realpath(spelt, resolved)) {
    name = ZVString(resolved);
    return name.isNull() ? SQLITE_NOMEM : SQLITE_OK;
  }
  if (errno != ENOENT)
    return SQLITE_CANTOPEN;
  char *slash = std::strrchr(spelt, '/');
  const char *leaf = slash ? slash + 1 : spelt;
  if (!*leaf || std::strcmp(leaf, ".") == 0 || std::strcmp(leaf, "..") == 0)
    return SQLITE_CANTOPEN;
  const char *folder = ".";
  if (slash == spelt)
    folder = "/";
  else if (slash) {
    *slash = '\0';
    folder = spelt;
  }
  if (!realpath(folder, resolved))
    return SQLITE_CANTOPEN;
  const size_t head = std::strlen(resolved), tail = std::strlen(leaf);
  const bool root = head == 1;  // "/": no second separator
  if (head + !root + tail >= sizeof resolved)
    return SQLITE_CANTOPEN;
  if (!root)
    resolved[head] = '/';
  std::memcpy(resolved + head + !root, leaf, tail + 1);
  name = ZVString(resolved);
  return name.isNull() ? SQLITE_NOMEM : SQLITE_OK;
}

// The database whose session this thread most recently worked in, with its
// manager: the holder's calls on it find it without the manager lock.  Set
// only for a record the thread holds; forgotten when that session ends on
// this thread, the only place it can end.
struct HeldRecord {
  const ZVSQLManager *manager;
  ZVSQLDatabase *db;
};
thread_local HeldRecord tHeld = {nullptr, nullptr};

void forgetHeld(const ZVSQLDatabase *db) {
  if (tHeld.db == db)
    tHeld = {nullptr, nullptr};
}

void clearOut(int *p) {
  if (p)
    *p = 0;
}

// Each execution starts from empty results and zeroed out-values, so that
// rows 0 to rowCount - 1 are always its own.
void startExecution(ZVSQLDatabase *db, int *reserved, int *rowCount, int *rowIdDelta,
                    int *changeCount) {
  db->clearResults();
  clearOut(reserved);
  clearOut(rowCount);
  clearOut(rowIdDelta);
  clearOut(changeCount);
}

// The first statement of `sql` (null when the text holds none).  SQLite is
// given a terminated text, which it need not copy (a short one from the
// stack).
int prepare(ZVSQLDatabase *db, const ZVString &sql, sqlite3_stmt *&statement) {
  statement = nullptr;
  const unsigned int length = sql.getLength();
  if (length >= INT_MAX)
    return SQLITE_TOOBIG;
  char small[512];
  char *text = length < sizeof small ? small : static_cast<char *>(zvmalloc(length + 1));
  if (!text)
    return SQLITE_NOMEM;
  if (length)
    std::memcpy(text, sql.getChars(), length);
  text[length] = '\0';
  const int code = sqlite3_prepare_v2(db->m_db, text, int(length) + 1, &statement, nullptr);
  if (text != small)
    zvfree(text);
  return code;
}

// b - a, 0 when negative, kept within an int.
int forwardDelta(int64_t a, int64_t b) {
  const int64_t d = b - a;
  return d < 0 ? 0 : d > INT_MAX ? INT_MAX : int(d);
}

}  // namespace

// --- Life ------------------------------------------------------------------------

ZVSQLManager::ZVSQLManager() {
  zv_sqlConfigureMemory();
  zv_initRecursiveMutex(m_lock);
}

ZVSQLManager::~ZVSQLManager() {
  if (tHeld.manager == this)
    tHeld = {nullptr, nullptr};
  for (unsigned int i = m_databases.getCount(); i-- > 0;)
    delete m_databases[i];
  m_databases.clear();
  pthread_mutex_destroy(&m_lock);
}

// --- Finding records ---------------------------------------------------------------

ZVSQLDatabase *ZVSQLManager::find(const ZVString &path, int *resolution, ZVString *resolved) {
  for (unsigned int i = 0; i < m_databases.getCount(); ++i)
    if (m_databases[i]->isNamed(path))
      return m_databases[i];
  if (m_databases.isEmpty() && !resolved)
    return nullptr;
  // A spelling not seen yet: resolve it and remember it on its record.
  ZVString canonical;
  const int code = resolvePath(path, canonical);
  if (resolution)
    *resolution = code;
  if (resolved)
    *resolved = canonical;
  if (code != SQLITE_OK)
    return nullptr;
  for (unsigned int i = 0; i < m_databases.getCount(); ++i) {
    ZVSQLDatabase *db = m_databases[i];
    if (db->canonical() == canonical) {
      db->addName(path);
      return db;
    }
  }
  return nullptr;
}

ZVSQLDatabase *ZVSQLManager::findHeld(const ZVString &path, ErrorType notOpen,
                                      ErrorType &error) {
  if (tHeld.manager == this && tHeld.db->isCanonical(path)) {
    error = SQL_OK;
    return tHeld.db;
  }
  ManagerLock hold(m_lock);
  ZVSQLDatabase *db = find(path);
  // A holder keeps its session while a closeDB waits for it.
  if (db && !db->isHeldByCaller()) {
    error = db->m_openCount > 0 ? SQL_NOT_LOCKED : notOpen;
    return nullptr;
  }
  if (!db) {
    error = notOpen;
    return nullptr;
  }
  error = SQL_OK;
  tHeld = {this, db};
  return db;
}

void ZVSQLManager::unpin(ZVSQLDatabase *db) {
  bool last;
  {
    ManagerLock hold(m_lock);
    last = --db->m_pins == 0 && db->m_removed;
  }
  if (last)
    delete db;
}

// --- Opening and closing -------------------------------------------------------------

ZVSQLManager::ErrorType ZVSQLManager::openDB(const ZVString &path, bool create,
                                             unsigned long long maxSize) {
  ZVSQLDatabase *db;
  {
    ManagerLock hold(m_lock);
    // A record still in the table at openCount 0 is being closed by a
    // closeDB that waits for its lock: opening it again keeps it.
    ZVString canonical;
    int resolution = SQLITE_OK;
    if (ZVSQLDatabase *known = find(path, &resolution, &canonical)) {
      ++known->m_openCount;
      return SQL_OK;
    }
    if (resolution != SQLITE_OK)
      return mapSqliteError(resolution);
    ZVPlatformPublic *platform = ZVPlatformPublic::instance();
    if (!create && !(platform && platform->fileExists(path)))
      return SQL_ACCESS;
    db = new ZVSQLDatabase(canonical);
    if (!db)
      return SQL_FAILED;
    char *name = canonical.toCString();
    int code = SQLITE_NOMEM;
    if (name && !db->canonical().isNull())
      code = sqlite3_open_v2(name, &db->m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    ZVString::freeCString(name);
    if (code == SQLITE_OK && !m_databases.append(db))
      code = SQLITE_NOMEM;
    if (code != SQLITE_OK) {
      delete db;  // closes the handle SQLite may have made
      return mapSqliteError(code);
    }
    if (path != canonical)
      db->addName(path);
    db->m_openCount = 1;
    // The first open prepares the file before anyone else may lock it.  No
    // one else knows the record yet, so its lock is free: taking it waits
    // for no one, and the manager lock is never held while waiting.
    ++db->m_pins;
    db->tryAcquire();
    db->beginLevel();
  }

  if (maxSize != 0) {
    unsigned long long pageSize = 1024;
    int rows = 0;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db->m_db, "PRAGMA page_size;", -1, &statement, nullptr) == SQLITE_OK &&
        statement && db->collect(statement, rows) == SQLITE_DONE && rows > 0 &&
        db->result(0)->getColumnCount() == 1) {
      const unsigned long long reported = ZVSubString(db->result(0)->getColumn(0).value).toUInt64();
      if (reported != 0)
        pageSize = reported;
    }
    sqlite3_finalize(statement);
    char limit[64];
    zv_snprintf(limit, sizeof limit, "PRAGMA max_page_count=%llu;", maxSize / pageSize + 1);
    db->run(limit);
  }
  // Turning auto-vacuum on takes a VACUUM to rebuild the file; a file already
  // in that mode is not rebuilt on every first open.
  bool autoVacuum = false;
  sqlite3_stmt *statement = nullptr;
  if (sqlite3_prepare_v2(db->m_db, "PRAGMA auto_vacuum;", -1, &statement, nullptr) == SQLITE_OK &&
      statement && sqlite3_step(statement) == SQLITE_ROW)
    autoVacuum = sqlite3_column_int(statement, 0) == 1;
  sqlite3_finalize(statement);
  if (!autoVacuum) {
    db->run("PRAGMA auto_vacuum=1;");
    db->run("VACUUM;");
  }
  db->clearResults();
  db->endLevel();
  db->release();
  unpin(db);
  return SQL_OK;
}

void ZVSQLManager::closeDB(const ZVString &path) {
  ZVSQLDatabase *db;
  {
    ManagerLock hold(m_lock);
    db = find(path);
    if (!db || db->m_openCount == 0 || --db->m_openCount > 0)
      return;
    ++db->m_pins;
  }
  // The last open of the caller's own session ends it: its levels are
  // released (the transaction rolled back) before the record can go.
  if (db->isHeldByCaller()) {
    forgetHeld(db);
    db->clearResults();
    if (db->m_inTransaction)
      db->run("ROLLBACK TRANSACTION;");
    db->m_inTransaction = false;
    while (db->depth() > 0) {
      db->endLevel();
      db->release();
      unpin(db);  // the session's own pin of that level; ours remains
    }
  }
  db->acquire();  // waits for another thread's session to end
  bool reopened;
  {
    ManagerLock hold(m_lock);
    reopened = db->m_openCount > 0;
    for (unsigned int i = 0; !reopened && i < m_databases.getCount(); ++i) {
      if (m_databases[i] == db) {
        m_databases.removeAt(i);
        db->m_removed = true;
      }
    }
  }
  if (!reopened)
    db->close();  // threads still waiting for the lock find it closed
  db->release();
  unpin(db);
}

// --- Sessions --------------------------------------------------------------------------

ZVSQLManager::ErrorType ZVSQLManager::lockDB(const ZVString &path, LockType type) {
  ZVSQLDatabase *db;
  {
    ManagerLock hold(m_lock);
    db = find(path);
    if (!db || db->m_openCount == 0)
      return SQL_ACCESS;
    ++db->m_pins;
  }
  db->acquire();  // never while holding the manager lock
  if (db->m_closed) {
    db->release();
    unpin(db);
    return SQL_ACCESS;
  }
  db->beginLevel();
  const char *kind;
  switch (type) {
  case LOCK_ONLY: return SQL_OK;
  case LOCK_DEFERRED: kind = "BEGIN DEFERRED TRANSACTION;"; break;
  case LOCK_IMMEDIATE: kind = "BEGIN IMMEDIATE TRANSACTION;"; break;
  case LOCK_EXCLUSIVE: kind = "BEGIN EXCLUSIVE TRANSACTION;"; break;
  default: kind = "BEGIN  TRANSACTION;"; break;  // SQLite's default kind
  }
  const int code = db->run(kind);
  if (code == SQLITE_DONE) {
    db->m_inTransaction = true;
    db->m_transactionDepth = db->depth();
  }
  return mapSqliteError(code);
}

ZVSQLManager::ErrorType ZVSQLManager::unlockDB(const ZVString &path, bool commit) {
  ErrorType answer;
  ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, answer);
  if (!db)
    return answer;
  const bool last = db->depth() == 1;
  if (last)
    db->clearResults();
  if (db->m_inTransaction && db->m_transactionDepth == db->depth()) {
    int code = db->run(commit ? "COMMIT TRANSACTION;" : "ROLLBACK TRANSACTION;");
    // A COMMIT that could not finish (busy, full) would leave the
    // transaction open for the next session: it is rolled back.
    if (code != SQLITE_DONE && !sqlite3_get_autocommit(db->m_db))
      db->run("ROLLBACK TRANSACTION;");
    db->m_inTransaction = false;
    answer = mapSqliteError(code);
  }
  if (db->endLevel())
    forgetHeld(db);
  db->release();
  unpin(db);
  return answer;
}

// --- Statements --------------------------------------------------------------------------

ZVSQLManager::ErrorType ZVSQLManager::step(ZVSQLDatabase *db, sqlite3_stmt *statement, int *reserved,
                                           int *rowCount, int *rowIdDelta, int *changeCount) {
  clearOut(reserved);
  clearOut(rowIdDelta);
  clearOut(changeCount);
  const int64_t changesBefore = sqlite3_total_changes64(db->m_db);
  const int32_t rowIdBefore = int32_t(uint32_t(sqlite3_last_insert_rowid(db->m_db)));
  int rows = 0;
  const int code = db->collect(statement, rows);
  if (rowCount)
    *rowCount = rows;
  if (changeCount)
    *changeCount = forwardDelta(changesBefore, sqlite3_total_changes64(db->m_db));
  if (rowIdDelta)
    *rowIdDelta = forwardDelta(rowIdBefore, int32_t(uint32_t(sqlite3_last_insert_rowid(db->m_db))));
  return mapSqliteError(code);
}

ZVSQLManager::ErrorType ZVSQLManager::executeStatement(const ZVString &path, const ZVString &sql,
                                                       int *reserved, int *rowCount,
                                                       int *rowIdDelta, int *changeCount) {
  ErrorType error;
  ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error);
  if (!db)
    return error;
  startExecution(db, reserved, rowCount, rowIdDelta, changeCount);
  sqlite3_stmt *statement = nullptr;
  const int code = prepare(db, sql, statement);
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return mapSqliteError(code);
  }
  if (!statement)  // only blanks or comments: nothing to run
    return SQL_OK;
  error = step(db, statement, reserved, rowCount, rowIdDelta, changeCount);
  sqlite3_finalize(statement);
  return error;
}

ZVSQLManager::ErrorType ZVSQLManager::executePreparedStatement(const ZVString &path,
                                                               unsigned int id, int *reserved,
                                                               int *rowCount, int *rowIdDelta,
                                                               int *changeCount) {
  ErrorType error;
  ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error);
  if (!db)
    return error;
  startExecution(db, reserved, rowCount, rowIdDelta, changeCount);
  ZVSQLStatement *record = db->findStatement(id);
  if (!record || !record->statement)
    return SQL_FAILED;
  error = step(db, record->statement, reserved, rowCount, rowIdDelta, changeCount);
  // Reset at once, bindings kept: SQLite refuses new bindings for a
  // statement that has run until it is reset.
  sqlite3_reset(record->statement);
  return error;
}

namespace {

// A null value pointer binds SQL NULL.
int bindOne(sqlite3_stmt *statement, unsigned int index, const ZVSQLManager::BindData &data) {
  if (index > INT_MAX)
    return SQLITE_RANGE;
  const bool known = data.type >= ZVSQLManager::BindData::BIND_INT &&
                     data.type <= ZVSQLManager::BindData::BIND_TEXT;
  if (known && !data.value)
    return sqlite3_bind_null(statement, int(index));
  switch (data.type) {
  case ZVSQLManager::BindData::BIND_INT:
    return sqlite3_bind_int(statement, int(index), *static_cast<const int *>(data.value));
  case ZVSQLManager::BindData::BIND_DOUBLE:
    return sqlite3_bind_double(statement, int(index), *static_cast<const double *>(data.value));
  case ZVSQLManager::BindData::BIND_TEXT: {
    const char *text = static_cast<const char *>(data.value);
    const size_t length = std::strlen(text);
    if (length > INT_MAX)
      return SQLITE_TOOBIG;
    return sqlite3_bind_text(statement, int(index), text, int(length), SQLITE_TRANSIENT);
  }
  default: return SQLITE_OK;  // binds nothing
  }
}

}  // namespace

ZVSQLManager::ErrorType ZVSQLManager::prepareStatement(const ZVString &path, const ZVString &sql,
                                                       unsigned char count, unsigned int *id,
                                                       unsigned int *paramCount, ...) {
  ErrorType error;
  ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error);
  if (!db)
    return error;
  sqlite3_stmt *statement = nullptr;
  int code = prepare(db, sql, statement);
  // Every preparation uses up an id, successful or not.
  const uint32_t newId = db->m_nextStatementId++;
  if (id)
    *id = newId;
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return mapSqliteError(code);
  }
  const int parameters = sqlite3_bind_parameter_count(statement);
  if (paramCount)
    *paramCount = unsigned(parameters);
  if (count != 0 && count != parameters) {
    sqlite3_finalize(statement);
    return SQL_MISMATCH;
  }
  va_list args;
  va_start(args, paramCount);
  for (unsigned int i = 1; i <= count; ++i) {
    const BindData *data = va_arg(args, const BindData *);
    code = data ? bindOne(statement, i, *data) : SQLITE_MISUSE;
    if (code != SQLITE_OK)
      break;
  }
  va_end(args);
  if (code == SQLITE_OK && !db->addStatement(newId, statement))
    code = SQLITE_NOMEM;
  if (code != SQLITE_OK) {
    sqlite3_finalize(statement);
    return mapSqliteError(code);
  }
  return SQL_OK;
}

ZVSQLStatement *ZVSQLManager::findHeldStatement(const ZVString &path, unsigned int id,
                                                ErrorType &error) {
  ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error);
  ZVSQLStatement *record = db ? db->findStatement(id) : nullptr;
  if (db && !record)
    error = SQL_REFUSED;
  return record;
}

ZVSQLManager::ErrorType ZVSQLManager::bindData(const ZVString &path, unsigned int id,
                                               unsigned int index, const BindData &data) {
  ErrorType error;
  ZVSQLStatement *record = findHeldStatement(path, id, error);
  return record ? mapSqliteError(bindOne(record->statement, index, data)) : error;
}

ZVSQLManager::ErrorType ZVSQLManager::readOnlyStatement(const ZVString &path, unsigned int id) {
  ErrorType error;
  ZVSQLStatement *record = findHeldStatement(path, id, error);
  if (!record)
    return error;
  return sqlite3_stmt_readonly(record->statement) ? SQL_OK : SQL_REFUSED;
}

void ZVSQLManager::destroyStatement(const ZVString &path, unsigned int id) {
  ErrorType error;
  if (ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error))
    db->removeStatement(id);
}

// --- Results ------------------------------------------------------------------------------

ZVSQLManager::ErrorType ZVSQLManager::retrieveRow(const ZVString &path, int index,
                                                  const RowEntry **row) {
  ErrorType error;
  ZVSQLDatabase *db = findHeld(path, SQL_FAILED, error);
  if (!db)
    return error;
  if (index < 0 || unsigned(index) >= db->resultCount())
    return SQL_FAILED;
  if (row)
    *row = db->result(unsigned(index));
  return SQL_OK;
}

void ZVSQLManager::clearResults(const ZVString &path) {
  ErrorType error;
  if (ZVSQLDatabase *db = findHeld(path, SQL_ACCESS, error))
    db->clearResults();
}

// --- Formatting and errors -------------------------------------------------------------------

char *ZVSQLManager::createFormattedString(const char *format, ...) {
  zv_sqlConfigureMemory();  // SQLite may be initialised by this call
  va_list args;
  va_start(args, format);
  char *text = sqlite3_vmprintf(format, args);
  va_end(args);
  return text;
}

void ZVSQLManager::releaseFormattedString(char *text) { sqlite3_free(text); }

ZVSQLManager::ErrorType ZVSQLManager::mapSqliteError(int code) {
  // Extended codes carry their primary code in the low byte.
  switch (code & 0xFF) {
  case SQLITE_OK:
  case SQLITE_DONE:
    return SQL_OK;
  case SQLITE_PERM:
  case SQLITE_BUSY:
  case SQLITE_LOCKED:
  case SQLITE_CORRUPT:
  case SQLITE_CANTOPEN:
  case SQLITE_PROTOCOL:
  case SQLITE_EMPTY:
  case SQLITE_SCHEMA:
  case SQLITE_FORMAT:
  case SQLITE_NOTADB:
    return SQL_ACCESS;
  case SQLITE_READONLY:
  case SQLITE_MISMATCH:
  case SQLITE_RANGE:
    return SQL_MISMATCH;
  case SQLITE_TOOBIG:
  case SQLITE_CONSTRAINT:
  case SQLITE_AUTH:
    return SQL_REFUSED;
  case SQLITE_FULL:
    return SQL_FULL;
  default:
    return SQL_FAILED;
  }
}

}  // namespace zorva

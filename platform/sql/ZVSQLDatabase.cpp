// The record of one open database: its lock levels, its statements and the
// rows its executions collect.  See internal/ZVSQLDatabase.h.
#include "platform/sql/internal/ZVSQLDatabase.h"

#include "platform/internal/ZVRecursiveMutex.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

namespace zorva {

static_assert(sizeof(ZVSQLManager::RowEntry) % alignof(ZVSQLColumn) == 0,
              "a row's columns follow its entry in the same block");

namespace {

// A copy of `s` in a block of its own: a string that another thread shares
// must not have its reference count touched from here.
ZVString deepCopy(const ZVString &s) {
  return ZVString(s.getChars(), static_cast<int>(s.getLength()));
}

}  // namespace

ZVSQLDatabase::ZVSQLDatabase(const ZVString &canonical)
    : m_db(nullptr),
      m_closed(false),
      m_removed(false),
      m_locked(false),
      m_inTransaction(false),
      m_transactionDepth(0),
      m_openCount(0),
      m_pins(0),
      m_nextStatementId(0),
      m_owner(0),
      m_depth(0),
      m_canonical(deepCopy(canonical)) {
  zv_initRecursiveMutex(m_lock);
}

ZVSQLDatabase::~ZVSQLDatabase() {
  close();
  pthread_mutex_destroy(&m_lock);
}

// --- Names ---------------------------------------------------------------------

namespace {

// Every byte counts (a NUL too), and the length first: this runs on every call.
bool sameBytes(const ZVString &a, const ZVString &b) {
  const unsigned int length = a.getLength();
  return b.getLength() == length && (length == 0 || std::memcmp(a.getChars(), b.getChars(), length) == 0);
}

}  // namespace

bool ZVSQLDatabase::isCanonical(const ZVString &path) const {
  return !m_canonical.isNull() && sameBytes(m_canonical, path);
}

bool ZVSQLDatabase::isNamed(const ZVString &path) const {
  if (isCanonical(path))
    return true;
  for (unsigned int i = 0; i < m_names.getCount(); ++i)
    if (sameBytes(m_names[i], path))
      return true;
  return false;
}

void ZVSQLDatabase::addName(const ZVString &path) {
  ZVString copy = deepCopy(path);
  if (!copy.isNull())
    m_names.append(copy);
}

// --- The lock ------------------------------------------------------------------

uintptr_t ZVSQLDatabase::callerToken() {
  // pthread_t is an address on glibc and never 0 for a live thread.
  return static_cast<uintptr_t>(pthread_self());
}

void ZVSQLDatabase::beginLevel() {
  if (m_depth++ == 0) {
    m_owner.store(callerToken(), std::memory_order_release);
    m_locked = true;
  }
}

bool ZVSQLDatabase::endLevel() {
  if (--m_depth > 0)
    return false;
  m_locked = false;
  m_owner.store(0, std::memory_order_release);
  return true;
}

// --- Statements and results ----------------------------------------------------

int ZVSQLDatabase::run(const char *sql) {
  sqlite3_stmt *statement = nullptr;
  int code = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
  if (code == SQLITE_OK && statement) {
    do
      code = sqlite3_step(statement);
    while (code == SQLITE_ROW);
  }
  sqlite3_finalize(statement);
  return code;
}

void ZVSQLDatabase::destroyRow(ZVSQLManager::RowEntry *row) {
  ZVSQLColumn *columns = row->columns();
  for (uint32_t i = row->m_count; i-- > 0;)
    columns[i].~ZVSQLColumn();
  zvfree(row);
}

ZVSQLManager::RowEntry *ZVSQLDatabase::makeRow(sqlite3_stmt *statement, int columns,
                                               ZVArray<ZVString, 8> &names) {
  const size_t bytes = sizeof(ZVSQLManager::RowEntry) + size_t(columns) * sizeof(ZVSQLColumn);
  void *block = ZVMemory::allocSize(bytes);
  if (!block)
    return nullptr;
  ZVSQLManager::RowEntry *row = new (block) ZVSQLManager::RowEntry();
  row->m_count = 0;
  ZVSQLColumn *out = row->columns();
  bool complete = true;
  for (int i = 0; complete && i < columns; ++i) {
    // Every row of an execution shares its names, made once (all on this
    // thread, so the shared counts are safe).
    if (names.getCount() <= unsigned(i)) {
      ZVString name(sqlite3_column_name(statement, i));
      complete = !name.isNull() && names.append(name);
      if (!complete)
        break;
    }
    ZVSQLColumn *column = new (&out[i]) ZVSQLColumn();
    ++row->m_count;
    const int type = sqlite3_column_type(statement, i);
    column->type = type == SQLITE_NULL ? ZVSQLColumn::TYPE_NULL : uint32_t(type);
    column->name = names[i];
    if (type == SQLITE_NULL)
      continue;
    // A value SQLite cannot give as text (null) ran out of memory.
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
    const int length = sqlite3_column_bytes(statement, i);
    if (text)
      column->value = ZVString(text, length);
    complete = !column->value.isNull();
  }
  if (!complete) {
    destroyRow(row);
    return nullptr;
  }
  return row;
}

int ZVSQLDatabase::collect(sqlite3_stmt *statement, int &rowCount) {
  rowCount = 0;
  const int columns = sqlite3_column_count(statement);
  ZVArray<ZVString, 8> names;
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    // The results grow geometrically: a large SELECT would otherwise copy
    // its pointer table once every eight rows.
    if (m_results.getCount() == m_results.getCapacity()) {
      const unsigned int capacity = m_results.getCapacity();
      const unsigned int grown = capacity < 8 ? 8 : capacity > 0x7FFFFFFFu ? 0 : capacity * 2;
      if (grown == 0 || !m_results.setCapacity(grown)) {
        code = SQLITE_NOMEM;
        break;
      }
    }
    ZVSQLManager::RowEntry *row = makeRow(statement, columns, names);
    if (!row) {
      code = SQLITE_NOMEM;
      break;
    }
    m_results.append(row);  // within the capacity: cannot fail
    ++rowCount;
  }
  if (code != SQLITE_DONE) {
    // A statement stopped short is reset, so that it holds no lock on the
    // file; its own error code was read above.
    if (code == SQLITE_NOMEM)
      sqlite3_reset(statement);
    clearResults();
    rowCount = 0;
  }
  return code;
}

void ZVSQLDatabase::clearResults() {
  for (unsigned int i = m_results.getCount(); i-- > 0;)
    destroyRow(m_results[i]);
  // The storage stays for the next execution, unless a large one is left.
  if (m_results.getCapacity() > 1024) {
    m_results.clear();
    return;
  }
  while (m_results.getCount() > 0)
    m_results.removeAt(m_results.getCount() - 1);
}

ZVSQLStatement *ZVSQLDatabase::findStatement(uint32_t id) {
  for (unsigned int i = m_statements.getCount(); i-- > 0;)
    if (m_statements[i]->id == id)
      return m_statements[i];
  return nullptr;
}

bool ZVSQLDatabase::addStatement(uint32_t id, sqlite3_stmt *statement) {
  ZVSQLStatement *record = new ZVSQLStatement{id, statement};
  if (!record)
    return false;
  if (!m_statements.append(record)) {
    delete record;
    return false;
  }
  return true;
}

void ZVSQLDatabase::removeStatement(uint32_t id) {
  for (unsigned int i = m_statements.getCount(); i-- > 0;) {
    ZVSQLStatement *record = m_statements[i];
    if (record->id == id) {
      sqlite3_finalize(record->statement);
      m_statements.removeAt(i);
      delete record;
      return;
    }
  }
}

void ZVSQLDatabase::close() {
  clearResults();
  m_results.clear();
  for (unsigned int i = m_statements.getCount(); i-- > 0;) {
    sqlite3_finalize(m_statements[i]->statement);
    delete m_statements[i];
  }
  m_statements.clear();
  if (m_db)
    sqlite3_close(m_db);
  m_db = nullptr;
  m_closed = true;
}

}  // namespace zorva

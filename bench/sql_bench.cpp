// The SQL manager beside the raw sqlite3 calls a host would make instead:
// 10,000 prepared INSERTs in one transaction (prepare once, bind, execute),
// a 100,000-row SELECT whose rows are kept and read (executeStatement and
// retrieveRow beside stepping and reading each column's text), and the
// first open of a 50 MB database (openDB and closeDB beside sqlite3_open_v2
// and sqlite3_close).  Both sides run on one SQLite, configured on the
// library allocator, against files in a temporary folder.  In test builds
// the allocations per row are reported too.
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "platform/sql/ZVSQLManager.h"
#ifdef ZV_TEST_SEAM
#include "core/internal/ZVMemoryTestSeam.h"
#endif

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zorva;

namespace {

constexpr int kInserts = 10000;
constexpr int kRows = 100000;

struct Files {
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvsqlbench-XXXXXX").string();
    folder = mkdtemp(&pattern[0]);
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string file(const char *name) const { return folder + "/" + name; }
  std::string folder;
};

Files &files() {
  static Files f;
  return f;
}

ZVSQLManager &manager() {
  static ZVSQLManager *m = new ZVSQLManager();  // configures SQLite before any raw call
  return *m;
}

void rawExec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    std::abort();
}

// A fresh table for inserts, through a raw connection, in a file of the
// mode the manager gives its files (auto-vacuum), so that both sides do the
// same work.
void resetInsertTable(const std::string &file) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  rawExec(db, "PRAGMA auto_vacuum=1; VACUUM; DROP TABLE IF EXISTS t;"
              "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);");
  sqlite3_close(db);
}

unsigned long allocationsNow() {
#ifdef ZV_TEST_SEAM
  return ZVMemoryTestSeam::allocations();
#else
  return 0;
#endif
}

// Allocations of the library (SQLite's included) per row, in test builds,
// where the allocator counts them.
void reportAllocations(benchmark::State &state, unsigned long allocations, long rowsPerIteration) {
#ifdef ZV_TEST_SEAM
  state.counters["allocs/row"] = double(allocations) / double(state.iterations() * rowsPerIteration);
#else
  (void)state;
  (void)allocations;
  (void)rowsPerIteration;
#endif
}

void Insert10k_zv(benchmark::State &state) {
  ZVSQLManager &sql = manager();
  const std::string file = files().file("insert-zv.db");
  resetInsertTable(file);
  const ZVString path(file.c_str());
  sql.openDB(path, true, 0);
  const char *name = "a name of some length";
  unsigned long allocations = 0;
  for (auto _ : state) {
    sql.lockDB(path, ZVSQLManager::LOCK_IMMEDIATE);
    unsigned int id = 0, params = 0;
    sql.prepareStatement(path, ZVString("INSERT INTO t(name, score) VALUES(?, ?);"), 0, &id, &params);
    const unsigned long before = allocationsNow();
    for (int i = 0; i < kInserts; ++i) {
      const double score = i * 0.5;
      sql.bindData(path, id, 1, ZVSQLManager::BindData{ZVSQLManager::BindData::BIND_TEXT, name});
      sql.bindData(path, id, 2, ZVSQLManager::BindData{ZVSQLManager::BindData::BIND_DOUBLE, &score});
      int changes = 0;
      if (sql.executePreparedStatement(path, id, nullptr, nullptr, nullptr, &changes) != 0 || changes != 1)
        state.SkipWithError("insert failed");
    }
    allocations += allocationsNow() - before;
    sql.destroyStatement(path, id);
    sql.unlockDB(path, true);
    state.PauseTiming();
    sql.lockDB(path, ZVSQLManager::LOCK_ONLY);
    sql.executeStatement(path, ZVString("DELETE FROM t;"), nullptr, nullptr, nullptr, nullptr);
    sql.unlockDB(path, true);
    state.ResumeTiming();
  }
  sql.closeDB(path);
  reportAllocations(state, allocations, kInserts);
  state.SetItemsProcessed(state.iterations() * kInserts);
}

void Insert10k_sqlite3(benchmark::State &state) {
  manager();
  const std::string file = files().file("insert-raw.db");
  resetInsertTable(file);
  sqlite3 *db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  const char *name = "a name of some length";
  unsigned long allocations = 0;
  for (auto _ : state) {
    rawExec(db, "BEGIN IMMEDIATE TRANSACTION;");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(name, score) VALUES(?, ?);", -1, &insert, nullptr);
    const unsigned long before = allocationsNow();
    for (int i = 0; i < kInserts; ++i) {
      sqlite3_bind_text(insert, 1, name, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 2, i * 0.5);
      if (sqlite3_step(insert) != SQLITE_DONE)
        state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    allocations += allocationsNow() - before;
    sqlite3_finalize(insert);
    rawExec(db, "COMMIT TRANSACTION;");
    state.PauseTiming();
    rawExec(db, "DELETE FROM t;");
    state.ResumeTiming();
  }
  sqlite3_close(db);
  reportAllocations(state, allocations, kInserts);
  state.SetItemsProcessed(state.iterations() * kInserts);
}

// 100,000 rows of three columns, made once.
const std::string &selectFile() {
  static const std::string file = [] {
    manager();
    const std::string f = files().file("select.db");
    sqlite3 *db = nullptr;
    sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    rawExec(db, "PRAGMA auto_vacuum=1; CREATE TABLE big(id INTEGER PRIMARY KEY, name TEXT, score REAL);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO big SELECT i, 'name ' || i, i * 0.25 FROM n;");
    sqlite3_close(db);
    return f;
  }();
  return file;
}

void Select100k_zv(benchmark::State &state) {
  ZVSQLManager &sql = manager();
  const ZVString path(selectFile().c_str());
  const ZVString query("SELECT id, name, score FROM big;");
  sql.openDB(path, true, 0);
  sql.lockDB(path, ZVSQLManager::LOCK_ONLY);
  const unsigned long before = allocationsNow();
  for (auto _ : state) {
    int rows = 0;
    sql.executeStatement(path, query, nullptr, &rows, nullptr, nullptr);
    size_t bytes = 0;
    for (int r = 0; r < rows; ++r) {
      const ZVSQLManager::RowEntry *row = nullptr;
      sql.retrieveRow(path, r, &row);
      for (unsigned int c = 0; c < row->getColumnCount(); ++c)
        bytes += row->getColumn(c).value.getLength();
    }
    if (rows != kRows)
      state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(bytes);
  }
  reportAllocations(state, allocationsNow() - before, kRows);
  sql.unlockDB(path, true);
  sql.closeDB(path);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void Select100k_sqlite3(benchmark::State &state) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(selectFile().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  const unsigned long before = allocationsNow();
  for (auto _ : state) {
    sqlite3_stmt *query = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, name, score FROM big;", -1, &query, nullptr);
    size_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(query); ++c) {
        benchmark::DoNotOptimize(sqlite3_column_type(query, c));
        benchmark::DoNotOptimize(sqlite3_column_text(query, c));
        bytes += size_t(sqlite3_column_bytes(query, c));
      }
    }
    sqlite3_finalize(query);
    if (rows != kRows)
      state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(bytes);
  }
  reportAllocations(state, allocationsNow() - before, kRows);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A 50 MB database, made once and prepared by a first open of the manager
// (so later first opens find it in auto-vacuum mode).
const std::string &largeFile() {
  static const std::string file = [] {
    const std::string f = files().file("large.db");
    ZVSQLManager &sql = manager();
    const ZVString path(f.c_str());
    sql.openDB(path, true, 0);
    sql.lockDB(path, ZVSQLManager::LOCK_IMMEDIATE);
    sql.executeStatement(path, ZVString("CREATE TABLE blobs(x BLOB);"), nullptr, nullptr, nullptr, nullptr);
    sql.executeStatement(path,
                         ZVString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                  "WHERE i < 12800) INSERT INTO blobs SELECT randomblob(4000) FROM n;"),
                         nullptr, nullptr, nullptr, nullptr);
    sql.unlockDB(path, true);
    sql.closeDB(path);
    return f;
  }();
  return file;
}

void FirstOpen50MB_zv(benchmark::State &state) {
  ZVSQLManager &sql = manager();
  const ZVString path(largeFile().c_str());
  for (auto _ : state) {
    if (sql.openDB(path, true, 0) != ZVSQLManager::SQL_OK)  // no platform to ask whether it exists
      state.SkipWithError("open failed");
    sql.closeDB(path);
  }
}

void FirstOpen50MB_sqlite3(benchmark::State &state) {
  const std::string &file = largeFile();
  for (auto _ : state) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK)
      state.SkipWithError("open failed");
    sqlite3_close(db);
  }
}

}  // namespace

BENCHMARK(Insert10k_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(Insert10k_sqlite3)->Unit(benchmark::kMillisecond);
BENCHMARK(Select100k_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(Select100k_sqlite3)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstOpen50MB_zv)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstOpen50MB_sqlite3)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "run"); }

// The SQL manager against real database files in a temporary folder: what
// it answers is compared with the sqlite3 shell run on the same file, and
// every file the test touched must pass "PRAGMA integrity_check" at its end.
#include "platform/sql/ZVSQLManager.h"

#include "core/ZVString.h"
#include "tests/platform/SqlTestSupport.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zorva;
using zv_test::rowsText;
using zv_test::shell;

namespace {

using Error = ZVSQLManager::ErrorType;

class SqlManager : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    sql.reset(new ZVSQLManager());
    file = dir.file("test.db");
    path = ZVString(file.c_str());
    files.push_back(file);
  }

  void TearDown() override {
    sql.reset();
    for (const std::string &f : files) {
      if (std::filesystem::exists(f)) {
        EXPECT_EQ(zv_test::integrity(f), "ok\n") << f;
      }
    }
  }

  // A database with table t (id integer key, name, score) holding two rows,
  // opened, locked (no transaction) and ready.
  void openFilled() {
    ASSERT_EQ(sql->openDB(path, true, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    ASSERT_EQ(run("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);"), 0u);
    ASSERT_EQ(run("INSERT INTO t(name, score) VALUES('ann', 1.5), ('bob', NULL);"), 0u);
  }

  Error run(const std::string &statement, int *rows = nullptr, int *rowIdDelta = nullptr,
            int *changes = nullptr) {
    int reserved = -1, r = -1, d = -1, c = -1;
    Error e = sql->executeStatement(path, ZVString(statement.c_str()), &reserved, &r, &d, &c);
    EXPECT_EQ(reserved, 0);
    if (rows)
      *rows = r;
    if (rowIdDelta)
      *rowIdDelta = d;
    if (changes)
      *changes = c;
    return e;
  }

  // The rows of `query` through the manager, as the shell prints them.
  std::string select(const std::string &query) {
    int rows = 0;
    Error e = run(query, &rows);
    if (e != ZVSQLManager::SQL_OK)
      return "error " + std::to_string(e);
    return rowsText(*sql, path, rows);
  }

  std::string fileBytes(const std::string &f) {
    std::ifstream in(f, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ZVTestPlatform platform;
  zv_test::TempDir dir;
  std::unique_ptr<ZVSQLManager> sql;
  std::string file;
  ZVString path;
  std::vector<std::string> files;
};

TEST(SqlErrors, SqliteCodesMapToTheFixedVocabulary) {
  // Every primary code, and extended codes by their primary code.
  const std::vector<std::pair<std::vector<int>, Error>> table = {
      {{SQLITE_OK, SQLITE_DONE}, ZVSQLManager::SQL_OK},
      {{SQLITE_PERM, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_CORRUPT, SQLITE_CANTOPEN, SQLITE_PROTOCOL,
        SQLITE_EMPTY, SQLITE_SCHEMA, SQLITE_FORMAT, SQLITE_NOTADB, SQLITE_BUSY_SNAPSHOT,
        SQLITE_CANTOPEN_ISDIR},
       ZVSQLManager::SQL_ACCESS},
      {{SQLITE_READONLY, SQLITE_MISMATCH, SQLITE_RANGE, SQLITE_READONLY_DBMOVED},
       ZVSQLManager::SQL_MISMATCH},
      {{SQLITE_TOOBIG, SQLITE_CONSTRAINT, SQLITE_AUTH, SQLITE_CONSTRAINT_UNIQUE},
       ZVSQLManager::SQL_REFUSED},
      {{SQLITE_FULL}, ZVSQLManager::SQL_FULL},
      {{SQLITE_ERROR, SQLITE_INTERNAL, SQLITE_ABORT, SQLITE_NOMEM, SQLITE_INTERRUPT, SQLITE_IOERR,
        SQLITE_NOTFOUND, SQLITE_NOLFS, SQLITE_MISUSE, SQLITE_NOTICE, SQLITE_WARNING, SQLITE_ROW,
        SQLITE_IOERR_READ},
       ZVSQLManager::SQL_FAILED},
  };
  for (const auto &group : table)
    for (int code : group.first)
      EXPECT_EQ(ZVSQLManager::mapSqliteError(code), group.second) << "SQLite code " << code;
}

TEST_F(SqlManager, OpeningAMissingFileCreatesItOnlyWhenAsked) {
  EXPECT_EQ(sql->openDB(path, false, 0), ZVSQLManager::SQL_ACCESS);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_ACCESS);
  EXPECT_EQ(sql->openDB(path, true, 0), ZVSQLManager::SQL_OK);
  EXPECT_TRUE(std::filesystem::exists(file));
  sql->closeDB(path);
  EXPECT_EQ(shell(file, "PRAGMA auto_vacuum;"), "1\n");  // the first open's preparation
  EXPECT_EQ(sql->openDB(path, false, 0), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
}

TEST_F(SqlManager, ASizeLimitCountsTheFilesOwnPages) {
  ASSERT_EQ(sql->openDB(path, true, 40000), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  const std::string pageSize = select("PRAGMA page_size;");
  const unsigned long long limit = 40000 / std::stoull(pageSize) + 1;
  EXPECT_EQ(select("PRAGMA max_page_count;"), std::to_string(limit) + "\n");
  // Filling the file up to the limit: SQL_FULL, and what was committed stays.
  ASSERT_EQ(run("CREATE TABLE big(x BLOB);"), 0u);
  Error e = ZVSQLManager::SQL_OK;
  int inserted = 0;
  while (e == ZVSQLManager::SQL_OK && inserted < 1000) {
    e = run("INSERT INTO big VALUES(randomblob(1000));");
    inserted += e == ZVSQLManager::SQL_OK;
  }
  EXPECT_EQ(e, ZVSQLManager::SQL_FULL);
  EXPECT_GT(inserted, 0);
  EXPECT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  EXPECT_EQ(shell(file, "SELECT count(*) FROM big;"), std::to_string(inserted) + "\n");
  EXPECT_LE(std::filesystem::file_size(file), limit * std::stoull(pageSize));
}

TEST_F(SqlManager, OpensAreCountedOnOneConnection) {
  ASSERT_EQ(sql->openDB(path, true, 0), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->openDB(path, false, 0), ZVSQLManager::SQL_OK);
  // A temporary table lives exactly as long as the connection.
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  ASSERT_EQ(run("CREATE TEMP TABLE alive(x);"), 0u);
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(run("SELECT * FROM alive;"), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  EXPECT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_ACCESS);
  sql->closeDB(path);  // not open: nothing
  ASSERT_EQ(sql->openDB(path, false, 0), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(run("SELECT * FROM alive;"), ZVSQLManager::SQL_FAILED);  // a new connection
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
}

TEST_F(SqlManager, SpellingsOfOneFileShareOneRecord) {
  ASSERT_EQ(sql->openDB(path, true, 0), ZVSQLManager::SQL_OK);
  std::filesystem::create_symlink(file, dir.file("link.db"));
  const char *const spellings[] = {"/./test.db", "//test.db", "/link.db"};
  for (const char *tail : spellings) {
    ZVString other((dir.path() + tail).c_str());
    SCOPED_TRACE(tail);
    ASSERT_EQ(sql->openDB(other, false, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql->lockDB(other, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    // The lock is one: the first spelling sees it held by this thread.
    EXPECT_EQ(run("CREATE TEMP TABLE IF NOT EXISTS shared(x);"), ZVSQLManager::SQL_OK);
    EXPECT_EQ(sql->unlockDB(other, true), ZVSQLManager::SQL_OK);
  }
  // A relative spelling, from the folder itself.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  ZVString relative("test.db");
  EXPECT_EQ(sql->openDB(relative, false, 0), ZVSQLManager::SQL_OK);
  std::filesystem::current_path(before);
  ASSERT_EQ(sql->lockDB(relative, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(select("SELECT count(*) FROM temp.shared;"), "0\n");
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  for (int i = 0; i < 5; ++i)
    sql->closeDB(path);
  EXPECT_EQ(sql->lockDB(relative, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_ACCESS);
}

TEST_F(SqlManager, PathsAreFileNamesNeverUris) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const char *const names[] = {"file:other.db?vfs=memdb", "file:other.db?mode=ro", ":memory:"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    ZVString p(name);
    ASSERT_EQ(sql->openDB(p, true, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql->lockDB(p, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    EXPECT_EQ(sql->executeStatement(p, ZVString("CREATE TABLE kept(x);"), nullptr, nullptr,
                                    nullptr, nullptr),
              ZVSQLManager::SQL_OK);
    EXPECT_EQ(sql->unlockDB(p, true), ZVSQLManager::SQL_OK);
    sql->closeDB(p);
    EXPECT_TRUE(std::filesystem::exists(dir.file(name)));  // a file of exactly that name
    files.push_back(dir.file(name));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.db")));
  std::filesystem::current_path(before);
}

TEST_F(SqlManager, CallsOutsideASessionAreRefused) {
  ASSERT_EQ(sql->openDB(path, true, 0), ZVSQLManager::SQL_OK);
  const ZVString other(dir.file("never-opened.db").c_str());
  const ZVString query("SELECT 1;");
  unsigned int id = 0, params = 0;
  const ZVSQLManager::RowEntry *row = nullptr;
  const int one = 1;
  const ZVSQLManager::BindData data{ZVSQLManager::BindData::BIND_INT, &one};
  struct Case {
    const char *what;
    std::function<Error(const ZVString &)> call;
    Error notLocked, notOpen;
  };
  const std::vector<Case> cases = {
      {"execute", [&](const ZVString &p) { return sql->executeStatement(p, query, nullptr, nullptr, nullptr, nullptr); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
      {"prepare", [&](const ZVString &p) { return sql->prepareStatement(p, query, 0, &id, &params); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
      {"execute prepared", [&](const ZVString &p) { return sql->executePreparedStatement(p, 0, nullptr, nullptr, nullptr, nullptr); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
      {"bind", [&](const ZVString &p) { return sql->bindData(p, 0, 1, data); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
      {"read-only test", [&](const ZVString &p) { return sql->readOnlyStatement(p, 0); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
      {"retrieve", [&](const ZVString &p) { return sql->retrieveRow(p, 0, &row); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_FAILED},
      {"unlock", [&](const ZVString &p) { return sql->unlockDB(p, true); },
       ZVSQLManager::SQL_NOT_LOCKED, ZVSQLManager::SQL_ACCESS},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.call(path), c.notLocked) << c.what;
    EXPECT_EQ(c.call(other), c.notOpen) << c.what;
  }
  sql->clearResults(path);  // nothing to do, nothing happens
  sql->destroyStatement(other, 0);
  sql->closeDB(path);
  EXPECT_FALSE(std::filesystem::exists(dir.file("never-opened.db")));
}

TEST_F(SqlManager, SelectRowsMatchTheShellAndLastUntilTheNextExecution) {
  openFilled();
  int rows = -1;
  ASSERT_EQ(run("SELECT id, name, score FROM t ORDER BY id;", &rows), 0u);
  EXPECT_EQ(rows, 2);
  const ZVSQLManager::RowEntry *row = nullptr;
  ASSERT_EQ(sql->retrieveRow(path, 1, &row), ZVSQLManager::SQL_OK);
  ASSERT_EQ(row->getColumnCount(), 3u);
  EXPECT_EQ(zv_test::text(row->getColumn(1).name), "name");
  EXPECT_EQ(row->getColumn(0).type, ZVSQLColumn::TYPE_INTEGER);
  EXPECT_EQ(row->getColumn(1).type, ZVSQLColumn::TYPE_TEXT);
  EXPECT_EQ(row->getColumn(2).type, ZVSQLColumn::TYPE_NULL);
  EXPECT_TRUE(row->getColumn(2).value.isNull());
  EXPECT_EQ(sql->retrieveRow(path, 2, &row), ZVSQLManager::SQL_FAILED);
  EXPECT_EQ(sql->retrieveRow(path, -1, &row), ZVSQLManager::SQL_FAILED);
  const std::string ours = rowsText(*sql, path, rows);

  // The next execution starts from empty results.
  ASSERT_EQ(run("SELECT 'only', x'00ff', 2.25;", &rows), 0u);
  EXPECT_EQ(rows, 1);
  ASSERT_EQ(sql->retrieveRow(path, 0, &row), ZVSQLManager::SQL_OK);
  EXPECT_EQ(row->getColumn(1).type, ZVSQLColumn::TYPE_BLOB);
  EXPECT_EQ(row->getColumn(1).value.getLength(), 2u);
  EXPECT_EQ(row->getColumn(2).type, ZVSQLColumn::TYPE_FLOAT);
  EXPECT_EQ(sql->retrieveRow(path, 1, &row), ZVSQLManager::SQL_FAILED);
  ASSERT_EQ(run("UPDATE t SET score = 3 WHERE id = 2;", &rows), 0u);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(sql->retrieveRow(path, 0, &row), ZVSQLManager::SQL_FAILED);

  ASSERT_EQ(run("SELECT 1;", &rows), 0u);
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->retrieveRow(path, 0, &row), ZVSQLManager::SQL_FAILED);  // unlock discarded them
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  EXPECT_EQ(ours, "1|ann|1.5\n2|bob|\n");
  EXPECT_EQ(shell(file, "SELECT id, name, score FROM t ORDER BY id;"), "1|ann|1.5\n2|bob|3.0\n");
}

TEST_F(SqlManager, ChangesAndRowIdsCountTheLastStatementOnly) {
  openFilled();
  struct Case {
    const char *statement;
    int rowIdDelta, changes, rows;
  };
  const Case cases[] = {
      {"INSERT INTO t(name) VALUES('cy');", 1, 1, 0},
      {"INSERT INTO t(name) VALUES('di');", 1, 1, 0},
      {"INSERT INTO t(id, name) VALUES(100, 'ed');", 96, 1, 0},
      {"INSERT INTO t(id, name) VALUES(50, 'fi');", 0, 1, 0},  // the row id went back: not negative
      {"UPDATE t SET score = 0;", 0, 6, 0},
      {"SELECT * FROM t;", 0, 0, 6},
  };
  for (const Case &c : cases) {
    int rows = -1, delta = -1, changes = -1;
    ASSERT_EQ(run(c.statement, &rows, &delta, &changes), ZVSQLManager::SQL_OK) << c.statement;
    EXPECT_EQ(delta, c.rowIdDelta) << c.statement;
    EXPECT_EQ(changes, c.changes) << c.statement;
    EXPECT_EQ(rows, c.rows) << c.statement;
  }
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  EXPECT_EQ(shell(file, "SELECT count(*), max(id) FROM t;"), "6|100\n");
}

TEST_F(SqlManager, PreparedStatementsBindStepAndAreDestroyed) {
  openFilled();
  const int number = 7;
  const double real = 0.5;
  const char *hostile = "x'); DROP TABLE t; --";
  const ZVSQLManager::BindData a{ZVSQLManager::BindData::BIND_INT, &number};
  const ZVSQLManager::BindData b{ZVSQLManager::BindData::BIND_TEXT, hostile};
  const ZVSQLManager::BindData c{ZVSQLManager::BindData::BIND_DOUBLE, &real};
  unsigned int id = 99, params = 99;
  const ZVString insert("INSERT INTO t(id, name, score) VALUES(?, ?, ?);");
  // A count that differs from the parameters still uses up an id.
  EXPECT_EQ(sql->prepareStatement(path, insert, 2, &id, &params, &a, &b), ZVSQLManager::SQL_MISMATCH);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(params, 3u);
  EXPECT_EQ(sql->prepareStatement(path, ZVString("INSERT INTO nowhere VALUES(?);"), 0, &id, &params),
            ZVSQLManager::SQL_FAILED);
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(sql->prepareStatement(path, insert, 3, &id, &params, &a, &b, &c), ZVSQLManager::SQL_OK);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(sql->readOnlyStatement(path, id), ZVSQLManager::SQL_REFUSED);
  int rows, delta, changes;
  EXPECT_EQ(sql->executePreparedStatement(path, id, nullptr, &rows, &delta, &changes), ZVSQLManager::SQL_OK);
  EXPECT_EQ(changes, 1);
  // Stepped again as it stands: the same key is refused.
  EXPECT_EQ(sql->executePreparedStatement(path, id, nullptr, &rows, &delta, &changes),
            ZVSQLManager::SQL_REFUSED);
  const int next = 8;
  const ZVSQLManager::BindData unknown{9, &next};
  EXPECT_EQ(sql->bindData(path, id, 1, ZVSQLManager::BindData{ZVSQLManager::BindData::BIND_INT, &next}),
            ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->bindData(path, id, 3, unknown), ZVSQLManager::SQL_OK);  // binds nothing
  EXPECT_EQ(sql->bindData(path, id, 0, a), ZVSQLManager::SQL_MISMATCH);
  EXPECT_EQ(sql->bindData(path, id, 4, a), ZVSQLManager::SQL_MISMATCH);
  EXPECT_EQ(sql->bindData(path, 77, 1, a), ZVSQLManager::SQL_REFUSED);
  EXPECT_EQ(sql->readOnlyStatement(path, 77), ZVSQLManager::SQL_REFUSED);
  EXPECT_EQ(sql->executePreparedStatement(path, 77, nullptr, &rows, nullptr, nullptr), ZVSQLManager::SQL_FAILED);
  EXPECT_EQ(sql->executePreparedStatement(path, id, nullptr, &rows, &delta, &changes), ZVSQLManager::SQL_OK);
  // A value of the wrong type for the integer key.
  EXPECT_EQ(sql->bindData(path, id, 1, b), ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->executePreparedStatement(path, id, nullptr, &rows, &delta, &changes),
            ZVSQLManager::SQL_MISMATCH);
  EXPECT_EQ(changes, 0);

  unsigned int query = 0;
  ASSERT_EQ(sql->prepareStatement(path, ZVString("SELECT name FROM t WHERE id >= ? ORDER BY id;"), 1,
                                  &query, &params, &a),
            ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->readOnlyStatement(path, query), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->executePreparedStatement(path, query, nullptr, &rows, nullptr, nullptr), ZVSQLManager::SQL_OK);
  EXPECT_EQ(rowsText(*sql, path, rows), std::string(hostile) + "\n" + hostile + "\n");
  sql->destroyStatement(path, query);
  EXPECT_EQ(sql->readOnlyStatement(path, query), ZVSQLManager::SQL_REFUSED);
  sql->destroyStatement(path, query);  // unknown now: nothing
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);  // finalises the insert that is left
  EXPECT_EQ(shell(file, "SELECT id, name, quote(score) FROM t WHERE id > 2 ORDER BY id;"),
            std::string("7|") + hostile + "|0.5\n8|" + hostile + "|0.5\n");
}

TEST_F(SqlManager, FormattedStringsQuoteOutsideValues) {
  openFilled();
  const char *const values[] = {"plain", "it's", "'); DELETE FROM t; --", "\"quoted\"", ""};
  for (const char *value : values) {
    SCOPED_TRACE(value);
    char *insert = ZVSQLManager::createFormattedString("INSERT INTO t(name) VALUES(%Q);", value);
    ASSERT_NE(insert, nullptr);
    int changes = 0;
    EXPECT_EQ(run(insert, nullptr, nullptr, &changes), ZVSQLManager::SQL_OK);
    EXPECT_EQ(changes, 1);
    ZVSQLManager::releaseFormattedString(insert);
    char *query = ZVSQLManager::createFormattedString(
        "SELECT count(*) FROM \"%w\" WHERE name = '%q';", "t", value);
    EXPECT_EQ(select(query), "1\n");
    ZVSQLManager::releaseFormattedString(query);
  }
  char *null = ZVSQLManager::createFormattedString("%Q", static_cast<const char *>(nullptr));
  EXPECT_STREQ(null, "NULL");
  ZVSQLManager::releaseFormattedString(null);
  EXPECT_EQ(select("SELECT count(*) FROM t;"), "7\n");
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
}

TEST_F(SqlManager, MalformedStatementsAnswerTheirCodeAndChangeNothing) {
  openFilled();
  const std::vector<std::pair<const char *, Error>> table = {
      {"SELEC 1;", ZVSQLManager::SQL_FAILED},
      {"SELECT * FROM missing;", ZVSQLManager::SQL_FAILED},
      {"INSERT INTO t VALUES(1, 2, 3, 4);", ZVSQLManager::SQL_FAILED},
      {"INSERT INTO t(id, name) VALUES(1, 'again');", ZVSQLManager::SQL_REFUSED},
      {"SELECT 'unterminated;", ZVSQLManager::SQL_FAILED},
      {"SELECT abs(-9223372036854775807 - 1);", ZVSQLManager::SQL_FAILED},
      {"", ZVSQLManager::SQL_OK},
      {"   -- a comment only", ZVSQLManager::SQL_OK},
  };
  const std::string before = select("SELECT * FROM t ORDER BY id;");
  for (const auto &c : table) {
    int rows = -1;
    EXPECT_EQ(run(c.first, &rows), c.second) << c.first;
    EXPECT_EQ(rows, 0) << c.first;
  }
  // Only the first statement of a text runs.
  EXPECT_EQ(run("SELECT 1; DROP TABLE t;"), ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->executeStatement(path, ZVString(), nullptr, nullptr, nullptr, nullptr), ZVSQLManager::SQL_OK);
  EXPECT_EQ(select("SELECT * FROM t ORDER BY id;"), before);
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  EXPECT_EQ(shell(file, "SELECT * FROM t ORDER BY id;"), before);
}

TEST_F(SqlManager, TransactionsCommitOrRollBackAtUnlock) {
  openFilled();
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  const ZVSQLManager::LockType kinds[] = {ZVSQLManager::LOCK_DEFERRED, ZVSQLManager::LOCK_IMMEDIATE,
                                          ZVSQLManager::LOCK_EXCLUSIVE, ZVSQLManager::LockType(7)};
  for (ZVSQLManager::LockType kind : kinds) {
    for (bool commit : {false, true}) {
      ASSERT_EQ(sql->lockDB(path, kind), ZVSQLManager::SQL_OK) << kind;
      ASSERT_EQ(run("INSERT INTO t(name) VALUES('tx');"), 0u);
      EXPECT_EQ(sql->unlockDB(path, commit), ZVSQLManager::SQL_OK);
    }
  }
  sql->closeDB(path);
  EXPECT_EQ(shell(file, "SELECT count(*) FROM t WHERE name = 'tx';"), "4\n");
}

TEST_F(SqlManager, ABusyDatabaseStillLeavesTheLockHeld) {
  openFilled();
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sqlite3 *other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_IMMEDIATE), ZVSQLManager::SQL_ACCESS);
  EXPECT_EQ(run("SELECT * FROM t;"), ZVSQLManager::SQL_ACCESS);  // held, and busy
  EXPECT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);  // no transaction to end
  // A COMMIT that cannot finish is rolled back, not left open.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT; BEGIN; SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_DEFERRED), ZVSQLManager::SQL_OK);
  ASSERT_EQ(run("INSERT INTO t(name) VALUES('late');"), 0u);
  sqlite3_stmt *reader = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT * FROM t;", -1, &reader, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(reader), SQLITE_ROW);  // a shared lock on the file
  EXPECT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_ACCESS);
  sqlite3_finalize(reader);
  sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_IMMEDIATE), ZVSQLManager::SQL_OK);
  EXPECT_EQ(select("SELECT count(*) FROM t WHERE name = 'late';"), "0\n");
  EXPECT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sqlite3_close(other);
  sql->closeDB(path);
}

TEST_F(SqlManager, BadFilesAnswerTheirCodeAndStayUnharmed) {
  // Not a database: opening succeeds as SQLite reads nothing yet; the first
  // statement answers and the bytes stay as they were.
  const std::string junk = dir.file("junk.db");
  files.clear();
  std::ofstream(junk) << std::string(8192, 'z');
  const std::string bytes = fileBytes(junk);
  ZVString junkPath(junk.c_str());
  ASSERT_EQ(sql->openDB(junkPath, false, 100000), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->lockDB(junkPath, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql->executeStatement(junkPath, ZVString("SELECT * FROM sqlite_master;"), nullptr,
                                  nullptr, nullptr, nullptr),
            ZVSQLManager::SQL_ACCESS);
  EXPECT_EQ(sql->executeStatement(junkPath, ZVString("CREATE TABLE x(y);"), nullptr, nullptr,
                                  nullptr, nullptr),
            ZVSQLManager::SQL_ACCESS);
  EXPECT_EQ(sql->unlockDB(junkPath, true), ZVSQLManager::SQL_OK);
  sql->closeDB(junkPath);
  EXPECT_EQ(fileBytes(junk), bytes);

  // A folder that does not exist, a folder itself, an empty name.
  for (const std::string &bad : {dir.file("no/such/folder/x.db"), dir.path(), std::string()}) {
    EXPECT_EQ(sql->openDB(ZVString(bad.c_str()), true, 0), ZVSQLManager::SQL_ACCESS) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

TEST_F(SqlManager, AReadOnlyFileRefusesWritesAndKeepsItsBytes) {
  openFilled();
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);  // no journal can be made either
  const std::string bytes = fileBytes(file);
  // Root writes whatever the mode says: the writer gives that up first.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0)
      _exit(10);
    ZVSQLManager manager;
    if (manager.openDB(path, false, 0) != ZVSQLManager::SQL_OK)
      _exit(11);
    if (manager.lockDB(path, ZVSQLManager::LOCK_ONLY) != ZVSQLManager::SQL_OK)
      _exit(12);
    if (manager.executeStatement(path, ZVString("INSERT INTO t(name) VALUES('no');"), nullptr,
                                 nullptr, nullptr, nullptr) != ZVSQLManager::SQL_MISMATCH)
      _exit(13);
    int rows = 0;
    if (manager.executeStatement(path, ZVString("SELECT * FROM t;"), nullptr, &rows, nullptr,
                                 nullptr) != ZVSQLManager::SQL_OK ||
        rows != 2)
      _exit(14);
    manager.unlockDB(path, true);
    manager.closeDB(path);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(dir.path().c_str(), 0755);
  chmod(file.c_str(), 0644);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fileBytes(file), bytes);
}

TEST_F(SqlManager, AWriterKilledInsideATransactionLeavesItRolledBack) {
  openFilled();
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    ZVSQLManager manager;
    manager.openDB(path, false, 0);
    manager.lockDB(path, ZVSQLManager::LOCK_EXCLUSIVE);
    for (int i = 0; i < 2000; ++i)
      manager.executeStatement(path, ZVString("INSERT INTO t(name) VALUES(hex(randomblob(200)));"),
                               nullptr, nullptr, nullptr, nullptr);
    const char byte = 1;
    (void)!write(ready[1], &byte, 1);
    for (;;)
      pause();  // killed here, the transaction open and the file half written
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(std::filesystem::exists(file + "-journal"));
  ASSERT_EQ(sql->openDB(path, false, 0), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql->lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  EXPECT_EQ(select("SELECT count(*) FROM t;"), "2\n");
  EXPECT_EQ(select("PRAGMA integrity_check;"), "ok\n");
  ASSERT_EQ(sql->unlockDB(path, true), ZVSQLManager::SQL_OK);
  sql->closeDB(path);
}

TEST(SqlPlatform, ThePlatformMakesAndDeletesTheManager) {
  ZVTestPlatform platform;
  EXPECT_EQ(platform.getSQLManager(), nullptr);
  ASSERT_TRUE(platform.initialiseGlobals());
  ASSERT_NE(platform.getSQLManager(), nullptr);
  zv_test::TempDir dir;
  ZVString path(dir.file("p.db").c_str());
  EXPECT_EQ(platform.getSQLManager()->openDB(path, true, 0), ZVSQLManager::SQL_OK);
  platform.finalise();  // closes what is still open
  EXPECT_EQ(platform.getSQLManager(), nullptr);
  EXPECT_EQ(zv_test::integrity(dir.file("p.db")), "ok\n");
}

}  // namespace

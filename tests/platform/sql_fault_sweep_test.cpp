// Out-of-memory sweeps over the SQL manager, SQLite's own allocations
// included (it allocates through the library allocator): opening, preparing
// with bindings, and executing a query whose rows are kept.  Every run
// answers success or the manager's error, leaks nothing, and leaves the
// database whole and usable.
#include "platform/sql/ZVSQLManager.h"

#include "tests/platform/SqlTestSupport.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorva;
using zv_test::sweepAllocations;

namespace {

using Error = ZVSQLManager::ErrorType;

class SqlFaultSweep : public ::testing::Test {
protected:
  void SetUp() override {
    file = dir.file("sweep.db");
    path = ZVString(file.c_str());
    // The file made, in auto-vacuum mode, with 20 rows; SQLite initialised.
    ASSERT_EQ(sql.openDB(path, true, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_IMMEDIATE), ZVSQLManager::SQL_OK);
    ASSERT_EQ(run("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, score REAL);"), ZVSQLManager::SQL_OK);
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(run("INSERT INTO t(name, score) VALUES('row " + std::to_string(i) + "', " +
                    std::to_string(i) + ".5);"),
                ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
    sql.closeDB(path);
    expected = zv_test::shell(file, "SELECT * FROM t ORDER BY id;");
  }

  void TearDown() override {
    // Usable afterwards, the rows as they were.
    ASSERT_EQ(sql.openDB(path, false, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    int rows = 0;
    ASSERT_EQ(sql.executeStatement(path, ZVString("SELECT * FROM t WHERE id <= 20 ORDER BY id;"),
                                   nullptr, &rows, nullptr, nullptr),
              ZVSQLManager::SQL_OK);
    EXPECT_EQ(zv_test::rowsText(sql, path, rows), expected);
    ASSERT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
    sql.closeDB(path);
    EXPECT_EQ(zv_test::integrity(file), "ok\n");
  }

  Error run(const std::string &statement, int *rows = nullptr) {
    return sql.executeStatement(path, ZVString(statement.c_str()), nullptr, rows, nullptr, nullptr);
  }

  // Success, or the answer SQLite's NOMEM maps to.
  static bool successOrOutOfMemory(Error e) {
    return e == ZVSQLManager::SQL_OK || e == ZVSQLManager::SQL_FAILED;
  }

  ZVTestPlatform platform;
  zv_test::TempDir dir;
  ZVSQLManager sql;
  std::string file;
  ZVString path;
  std::string expected;
};

TEST_F(SqlFaultSweep, Opening) {
  const long allocations = sweepAllocations([&] {
    const Error e = sql.openDB(path, false, 1000000);
    EXPECT_TRUE(successOrOutOfMemory(e)) << e;
    if (e == ZVSQLManager::SQL_OK)
      sql.closeDB(path);
  });
  EXPECT_GT(allocations, 5);
}

TEST_F(SqlFaultSweep, PreparingWithBindings) {
  const int id = 1000;
  const ZVSQLManager::BindData key{ZVSQLManager::BindData::BIND_INT, &id};
  const ZVSQLManager::BindData name{ZVSQLManager::BindData::BIND_TEXT, "swept"};
  const ZVString insert("INSERT OR REPLACE INTO t(id, name) VALUES(?, ?);");
  sweepAllocations([&] {
    // Each run opens and closes: a connection keeps SQLite's schema and
    // page cache, which the sweep's balance would count.
    const Error opened = sql.openDB(path, false, 0);
    EXPECT_TRUE(successOrOutOfMemory(opened)) << opened;
    if (opened != ZVSQLManager::SQL_OK)
      return;
    ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    unsigned int statement = 0, params = 0;
    const Error prepared = sql.prepareStatement(path, insert, 2, &statement, &params, &key, &name);
    EXPECT_TRUE(successOrOutOfMemory(prepared)) << prepared;
    if (prepared == ZVSQLManager::SQL_OK) {
      EXPECT_EQ(params, 2u);
      int changes = 0;
      const Error e = sql.executePreparedStatement(path, statement, nullptr, nullptr, nullptr, &changes);
      EXPECT_TRUE(successOrOutOfMemory(e)) << e;
      EXPECT_EQ(changes, e == ZVSQLManager::SQL_OK ? 1 : 0);
      sql.destroyStatement(path, statement);
    }
    EXPECT_EQ(sql.readOnlyStatement(path, statement), ZVSQLManager::SQL_REFUSED);  // gone
    EXPECT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
    sql.closeDB(path);
  });
}

TEST_F(SqlFaultSweep, ExecutingAQueryThatKeepsItsRows) {
  const ZVString query("SELECT * FROM t WHERE id <= 20 ORDER BY id;");
  sweepAllocations([&] {
    const Error opened = sql.openDB(path, false, 0);
    EXPECT_TRUE(successOrOutOfMemory(opened)) << opened;
    if (opened != ZVSQLManager::SQL_OK)
      return;
    const Error locked = sql.lockDB(path, ZVSQLManager::LOCK_DEFERRED);  // held either way
    EXPECT_TRUE(successOrOutOfMemory(locked)) << locked;
    int rows = -1;
    const Error e = sql.executeStatement(path, query, nullptr, &rows, nullptr, nullptr);
    EXPECT_TRUE(successOrOutOfMemory(e)) << e;
    const ZVSQLManager::RowEntry *row = nullptr;
    if (e == ZVSQLManager::SQL_OK) {
      EXPECT_EQ(zv_test::rowsText(sql, path, rows), expected);
    } else {
      EXPECT_EQ(rows, 0);
      EXPECT_EQ(sql.retrieveRow(path, 0, &row), ZVSQLManager::SQL_FAILED);  // none kept
    }
    const Error unlocked = sql.unlockDB(path, true);
    EXPECT_TRUE(successOrOutOfMemory(unlocked)) << unlocked;
    sql.closeDB(path);
  });
}

}  // namespace

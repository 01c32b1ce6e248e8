// The SQL manager shared between threads: a session belongs to the thread
// that locked, nested locks are released as often as they were taken, a
// closing database waits for its holder, and eight threads working on one
// database lose no row.  Also run under ThreadSanitizer.
#include "platform/sql/ZVSQLManager.h"

#include "tests/platform/SqlTestSupport.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace zorva;
using zv_test::shell;

namespace {

using Error = ZVSQLManager::ErrorType;
using namespace std::chrono_literals;

// The answer of `call` run on another thread.
template <class F> auto onAnotherThread(F call) {
  return std::async(std::launch::async, call).get();
}

class SqlThreads : public ::testing::Test {
protected:
  void SetUp() override {
    file = dir.file("shared.db");
    path = ZVString(file.c_str());
    ASSERT_EQ(sql.openDB(path, true, 0), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    ASSERT_EQ(run(path, "CREATE TABLE t(thread INTEGER, n INTEGER);"), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
  }

  void TearDown() override {
    sql.closeDB(path);
    EXPECT_EQ(zv_test::integrity(file), "ok\n");
  }

  // Each thread passes its own copy of the path: strings are not shared
  // across threads.
  Error run(const ZVString &p, const std::string &statement, int *rows = nullptr) {
    return sql.executeStatement(p, ZVString(statement.c_str()), nullptr, rows, nullptr, nullptr);
  }

  ZVTestPlatform platform;
  zv_test::TempDir dir;
  ZVSQLManager sql;
  std::string file;
  ZVString path;
};

TEST_F(SqlThreads, OnlyTheHolderWorksInASession) {
  ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_IMMEDIATE), ZVSQLManager::SQL_OK);
  int rows = 0;
  ASSERT_EQ(run(path, "SELECT 1, 2;", &rows), ZVSQLManager::SQL_OK);
  const std::string name = file;
  const std::vector<Error> answers = onAnotherThread([&] {
    const ZVString p(name.c_str());
    const ZVSQLManager::RowEntry *row = nullptr;
    unsigned int id;
    std::vector<Error> a;
    a.push_back(sql.unlockDB(p, false));
    a.push_back(run(p, "INSERT INTO t VALUES(9, 9);"));
    a.push_back(sql.retrieveRow(p, 0, &row));
    a.push_back(sql.prepareStatement(p, ZVString("SELECT 1;"), 0, &id, nullptr));
    sql.clearResults(p);  // refused silently
    sql.destroyStatement(p, 0);
    return a;
  });
  for (Error e : answers)
    EXPECT_EQ(e, ZVSQLManager::SQL_NOT_LOCKED);
  const ZVSQLManager::RowEntry *row = nullptr;
  EXPECT_EQ(sql.retrieveRow(path, 0, &row), ZVSQLManager::SQL_OK);  // the holder's rows stayed
  ASSERT_EQ(run(path, "INSERT INTO t VALUES(1, 1);"), ZVSQLManager::SQL_OK);
  EXPECT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);  // the transaction was still open
  EXPECT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_NOT_LOCKED);
  EXPECT_EQ(shell(file, "SELECT * FROM t;"), "1|1\n");
}

TEST_F(SqlThreads, ANestedLockIsReleasedAsOftenAsItWasTaken) {
  ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_EXCLUSIVE), ZVSQLManager::SQL_OK);
  ASSERT_EQ(run(path, "INSERT INTO t VALUES(1, 1);"), ZVSQLManager::SQL_OK);
  ASSERT_EQ(sql.unlockDB(path, false), ZVSQLManager::SQL_OK);  // ends the inner transaction
  int rows = 0;
  ASSERT_EQ(run(path, "SELECT * FROM t;", &rows), ZVSQLManager::SQL_OK);  // still held
  EXPECT_EQ(rows, 0);
  std::atomic<bool> in{false};
  const std::string name = file;
  std::thread other([&] {
    const ZVString p(name.c_str());
    EXPECT_EQ(sql.lockDB(p, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    in = true;
    EXPECT_EQ(sql.unlockDB(p, true), ZVSQLManager::SQL_OK);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(in.load());
  ASSERT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
  other.join();
  EXPECT_TRUE(in.load());
}

TEST_F(SqlThreads, ClosingWaitsForTheHoldersSession) {
  ASSERT_EQ(sql.openDB(path, false, 0), ZVSQLManager::SQL_OK);  // the closing open
  std::atomic<bool> locked{false}, closing{false};
  const std::string name = file;
  std::vector<Error> answers;
  std::thread holder([&] {
    const ZVString p(name.c_str());
    answers.push_back(sql.lockDB(p, ZVSQLManager::LOCK_DEFERRED));
    locked = true;
    while (!closing)
      std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    answers.push_back(run(p, "INSERT INTO t VALUES(2, 2);"));
    answers.push_back(sql.unlockDB(p, true));
  });
  while (!locked)
    std::this_thread::yield();
  sql.closeDB(path);  // one open left: nothing waits
  closing = true;
  const auto started = std::chrono::steady_clock::now();
  sql.closeDB(path);  // the last: waits for the holder
  EXPECT_GE(std::chrono::steady_clock::now() - started, 20ms);
  holder.join();
  EXPECT_EQ(answers, (std::vector<Error>{ZVSQLManager::SQL_OK, ZVSQLManager::SQL_OK,
                                         ZVSQLManager::SQL_OK}));
  EXPECT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_ACCESS);
  EXPECT_EQ(shell(file, "SELECT * FROM t;"), "2|2\n");
  ASSERT_EQ(sql.openDB(path, false, 0), ZVSQLManager::SQL_OK);  // for TearDown
}

TEST_F(SqlThreads, EightThreadsLoseNoRow) {
  constexpr int kThreads = 8, kRounds = 150;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  const std::string name = file;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const ZVString p(name.c_str());
      int kept = 0;
      for (int i = 0; i < kRounds; ++i) {
        const auto type = ZVSQLManager::LockType(i % 4);
        wrong += sql.lockDB(p, type) != ZVSQLManager::SQL_OK;
        const std::string insert =
            "INSERT INTO t VALUES(" + std::to_string(t) + ", " + std::to_string(i) + ");";
        wrong += run(p, insert) != ZVSQLManager::SQL_OK;
        int rows = 0;
        wrong += run(p, "SELECT n FROM t WHERE thread = " + std::to_string(t) + ";", &rows) !=
                 ZVSQLManager::SQL_OK;
        wrong += rows != kept + 1;
        const ZVSQLManager::RowEntry *row = nullptr;
        wrong += sql.retrieveRow(p, rows - 1, &row) != ZVSQLManager::SQL_OK;
        // Every seventh round in a transaction rolls back.
        const bool commit = type == ZVSQLManager::LOCK_ONLY || i % 7 != 0;
        wrong += sql.unlockDB(p, commit) != ZVSQLManager::SQL_OK;
        kept += commit;
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
  int expected = 0;
  for (int i = 0; i < kRounds; ++i)
    expected += i % 4 == 0 || i % 7 != 0;
  EXPECT_EQ(shell(file, "SELECT count(DISTINCT thread), count(*) FROM t;"),
            std::to_string(kThreads) + "|" + std::to_string(expected * kThreads) + "\n");
}

}  // namespace

// The configuration store: the file syntax (a table of files), the typed
// lookups, later pairs overriding earlier ones, and out-of-memory behaviour.
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVConfigDB.h"
#include "tests/support/ZVTestPlatform.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace zorva;

namespace {

class ConfigFile : public ::testing::Test {
protected:
  void SetUp() override {
    path = ::testing::TempDir() + "zv_config_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
  }
  void TearDown() override { std::remove(path.c_str()); }

  void write(const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // The value under key, or "<absent>"; the null string shows as "<null>".
  static std::string lookup(const ZVConfigDB &db, const char *key) {
    ZVString v;
    if (!db.get(key, v))
      return "<absent>";
    if (v.isNull())
      return "<null>";
    return std::string(v.getChars(), v.getLength());
  }

  ZVTestPlatform platform;
  std::string path;
};

struct FileCase {
  const char *name;
  std::string text;
  bool loads;
  int errorLine;  // 0: no message expected
  std::vector<std::pair<const char *, const char *>> expect;
};

TEST_F(ConfigFile, ParsesEveryLineFormAndReportsBrokenLines) {
  const std::vector<FileCase> cases = {
      {"later pair wins", "a: 1\na: 2\n", true, 0, {{"a", "2"}}},
      {"blanks around colon, trailing kept", "key   :   value  \n", true, 0, {{"key", "value  "}}},
      {"tabs as blanks", "\tk\t:\tv\n", true, 0, {{"k", "v"}}},
      {"CR LF line ends", "a: 1\r\nb: 2\r\n", true, 0, {{"a", "1"}, {"b", "2"}}},
      {"CR alone ends a line", "a: 1\rb: 2", true, 0, {{"a", "1"}, {"b", "2"}}},
      {"last line without line end", "k: v", true, 0, {{"k", "v"}}},
      {"key and colon at the very end dropped", "k:", true, 0, {{"k", "<absent>"}}},
      {"key and colon at the very end, blanks", "k:   ", true, 0, {{"k", "<absent>"}}},
      {"key at the very end dropped", "k", true, 0, {{"k", "<absent>"}}},
      {"colon then line end stores null", "k:\n", true, 0, {{"k", "<null>"}}},
      {"comment lines", "# note\n  # indented\n\r# after CR\na: 1\n", true, 0, {{"a", "1"}}},
      {"hash inside a value", "k: v # x\n", true, 0, {{"k", "v # x"}}},
      {"colon inside a value", "url: http://x:80/\n", true, 0, {{"url", "http://x:80/"}}},
      {"empty key", ": v\n", true, 0, {{"", "v"}}},
      {"bytes between key and colon skipped", "key junk: v\n", true, 0, {{"key", "v"}}},
      {"hash key not at line start", "a#b: c\n", true, 0, {{"a#b", "c"}}},
      {"empty file", "", true, 0, {}},
      {"blank lines only", "\n\r\n  \n\t\n", true, 0, {}},
      {"key without colon, line 1", "key\n", false, 1, {}},
      {"key without colon, line 3", "# c\n\nkey\n", false, 3, {}},
      {"key without colon, CR LF, line 2", "a: 1\r\nkey\r\nb: 2\r\n", false, 2, {{"a", "1"}, {"b", "<absent>"}}},
      {"key and blank without colon", "key \n", false, 1, {}},
      {"line break after the key's blanks, line 4", "a: 1\nb: 2\n\nc  \nd: 4\n", false, 4,
       {{"a", "1"}, {"b", "2"}, {"d", "<absent>"}}},
  };
  for (const FileCase &c : cases) {
    SCOPED_TRACE(c.name);
    ZVConfigDB::destroyInstance();
    platform.clearOutput();
    write(c.text);
    ZVConfigDB *db = ZVConfigDB::instance();
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->loadConfigFile(path.c_str()), c.loads);
    std::string message;
    if (c.errorLine)
      message = "Error: config file " + path + " parse error on line " +
                std::to_string(c.errorLine) + "\n";
    EXPECT_EQ(platform.output(LOG_ERROR), message);
    for (const auto &kv : c.expect)
      EXPECT_EQ(lookup(*db, kv.first), kv.second) << "key " << kv.first;
  }
}

TEST_F(ConfigFile, VeryLongLinesAndManyPairsLoad) {
  std::string value(200000, 'v');
  std::string text = "long: " + value + "\n";
  for (int i = 0; i < 2000; ++i)
    text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  write(text);
  ZVConfigDB *db = ZVConfigDB::instance();
  ASSERT_TRUE(db->loadConfigFile(path.c_str()));
  EXPECT_EQ(lookup(*db, "long"), value);
  EXPECT_EQ(lookup(*db, "k1999"), "1999");
}

TEST_F(ConfigFile, MissingFileFailsSilently) {
  ZVConfigDB *db = ZVConfigDB::instance();
  EXPECT_FALSE(db->loadConfigFile((path + ".missing").c_str()));
  EXPECT_TRUE(platform.messages().empty());
}

TEST_F(ConfigFile, ProgressLineOnlyWhenVerbose) {
  write("a: 1\n");
  ZVConfigDB *db = ZVConfigDB::instance();
  ASSERT_TRUE(db->loadConfigFile(path.c_str()));
  EXPECT_EQ(platform.output(LOG_PROGRESS), "");
  platform.verbose = true;
  ASSERT_TRUE(db->loadConfigFile(path.c_str()));
  EXPECT_EQ(platform.output(LOG_PROGRESS), "Loading config file\n");
}

TEST_F(ConfigFile, LoadsLaterFilesOverEarlierPairs) {
  ZVConfigDB *db = ZVConfigDB::instance();
  ASSERT_TRUE(db->set("a", "from set"));
  write("a: from file\nb: 2\n");
  ASSERT_TRUE(db->loadConfigFile(path.c_str()));
  EXPECT_EQ(lookup(*db, "a"), "from file");
  ASSERT_TRUE(db->set("b", "again"));
  EXPECT_EQ(lookup(*db, "b"), "again");
}

TEST_F(ConfigFile, EveryFailedAllocationShowsAsFalseAndLeaksNothing) {
  write("a: 1\nb: 2\n# c\nc:\nd: 4");
  // Fail each allocation of creating the store and loading the file in turn,
  // until a run meets no injected failure.
  for (long n = 0;; ++n) {
    ZVConfigDB::destroyInstance();
    const long live = ZVMemoryTestSeam::liveBlocks();
    const unsigned long failuresBefore = ZVMemoryTestSeam::injectedFailures();
    ZVMemoryTestSeam::failAfter(n);
    ZVConfigDB *db = ZVConfigDB::instance();
    const bool loaded = db && db->loadConfigFile(path.c_str());
    const bool failed = ZVMemoryTestSeam::injectedFailures() != failuresBefore;
    ZVMemoryTestSeam::disarm();
    if (db) {
      // A failed pair is skipped whole: no key is left with another's value.
      EXPECT_TRUE(lookup(*db, "b") == "2" || lookup(*db, "b") == "<absent>");
      EXPECT_TRUE(lookup(*db, "d") == "4" || lookup(*db, "d") == "<absent>");
    }
    ZVConfigDB::destroyInstance();
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << "allocation " << n;
    if (!failed) {
      EXPECT_TRUE(loaded);
      break;
    }
  }
}

TEST(ConfigStore, TypedLookups) {
  ZVTestPlatform platform;
  ZVConfigDB *db = ZVConfigDB::instance();
  struct Row {
    const char *value;
    bool boolOk;
    bool boolValue;
    bool intOk;
    int intValue;
  };
  const Row rows[] = {
      {"TRUE", true, true, false, 0},      {"False", true, false, false, 0},
      {"yes", false, false, false, 0},     {"true ", false, false, false, 0},
      {"-12abc", false, false, true, -12}, {"12px", false, false, true, 12},
      {"abc", false, false, false, 0},     {"-", false, false, false, 0},
      {"-x", false, false, false, 0},      {"", false, false, false, 0},
      {"2147483647", false, false, true, 2147483647},
      {"-2147483648", false, false, true, -2147483647 - 1},
      {"2147483648", false, false, false, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.value);
    ASSERT_TRUE(db->set("key", r.value));
    bool b = !r.boolValue;
    const bool bWas = b;
    EXPECT_EQ(db->get("key", b), r.boolOk);
    EXPECT_EQ(b, r.boolOk ? r.boolValue : bWas);
    int i = 777;
    EXPECT_EQ(db->get("key", i), r.intOk);
    EXPECT_EQ(i, r.intOk ? r.intValue : 777);
  }
  // Absent keys leave every kind of value untouched.
  ZVString s("keep");
  bool b = true;
  int i = 5;
  EXPECT_FALSE(db->get("absent", s));
  EXPECT_FALSE(db->get("absent", b));
  EXPECT_FALSE(db->get("absent", i));
  EXPECT_TRUE(s == "keep");
  EXPECT_TRUE(b);
  EXPECT_EQ(i, 5);
}

TEST(ConfigStore, KeysAreCaseSensitiveAndNullNeverMatches) {
  ZVTestPlatform platform;
  ZVConfigDB *db = ZVConfigDB::instance();
  ASSERT_TRUE(db->set("Key", "v"));
  ASSERT_TRUE(db->set(nullptr, "null key"));
  ASSERT_TRUE(db->set("flag", true));
  ZVString v;
  EXPECT_FALSE(db->get("key", v));
  EXPECT_FALSE(db->get("", v));
  EXPECT_TRUE(db->get("Key", v));
  bool flag = false;
  EXPECT_TRUE(db->get("flag", flag));
  EXPECT_TRUE(flag);
  ASSERT_TRUE(db->set("flag", false));
  EXPECT_TRUE(db->get("flag", flag));
  EXPECT_FALSE(flag);
}

TEST(ConfigStore, AppendCopiesEveryPairInOrder) {
  ZVTestPlatform platform;
  ZVConfigDB a, b;
  ASSERT_TRUE(a.set("x", "1"));
  ASSERT_TRUE(b.set("x", "2"));
  ASSERT_TRUE(b.set("y", ZVString("3")));
  ASSERT_TRUE(a.append(b));
  ZVString v;
  ASSERT_TRUE(a.get("x", v));
  EXPECT_TRUE(v == "2");
  ASSERT_TRUE(a.get("y", v));
  EXPECT_TRUE(v == "3");
  EXPECT_FALSE(a.append(a));
}

TEST(ConfigStore, SetUnderMemoryFailureStoresNoHalfPair) {
  ZVTestPlatform platform;
  ZVConfigDB db;
  for (long n = 0; n < 3; ++n) {
    ZVMemoryTestSeam::failAfter(n);
    const bool stored = db.set("k", "v");
    ZVMemoryTestSeam::disarm();
    ZVString v;
    EXPECT_EQ(db.get("k", v), stored);
    if (stored)
      break;
  }
}

TEST(ConfigStore, InstanceIsRecreatedEmptyAfterDestruction) {
  ZVTestPlatform platform;
  ZVConfigDB *db = ZVConfigDB::instance();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(ZVConfigDB::instance(), db);
  ASSERT_TRUE(db->set("a", "1"));
  ZVConfigDB::destroyInstance();
  ZVString v;
  ASSERT_NE(ZVConfigDB::instance(), nullptr);
  EXPECT_FALSE(ZVConfigDB::instance()->get("a", v));

  ZVConfigDB::destroyInstance();
  ZVMemoryTestSeam::failAfter(0);
  EXPECT_EQ(ZVConfigDB::instance(), nullptr);  // a later call tries again
  ZVMemoryTestSeam::disarm();
  EXPECT_NE(ZVConfigDB::instance(), nullptr);
}

}  // namespace

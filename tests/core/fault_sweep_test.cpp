// Out-of-memory sweeps over the core operations that allocate and have no
// sweep beside their own tests: every allocation fails in turn, once and
// from then on, and each run must end with the full result or the null /
// false one, nothing leaked, and the objects involved still usable.
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVBase64.h"
#include "core/ZVColour.h"
#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "core/ZVTransform.h"
#include "core/ZVWString.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace zorva;
using zv_test::sweepAllocations;

namespace {

std::string str(const ZVString &s) {
  return s.getChars() ? std::string(s.getChars(), s.getLength()) : std::string();
}

TEST(CoreFaultSweep, SplittingAtTheLastSeparator) {
  struct Case {
    const char *text, *head, *tail;
  } cases[] = {{"a/bc/def", "a/bc", "def"}, {"abc/", "abc", ""}, {"plain", "", "plain"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ZVString s(c.text);
    EXPECT_GT(sweepAllocations([&] {
                ZVString head("kept");
                ZVString tail = zv_splitAtLast(s, head, '/');
                EXPECT_TRUE(tail.isNull() || str(tail) == c.tail);
                EXPECT_TRUE(head.isNull() || str(head) == c.head);
              }),
              0);
    EXPECT_EQ(str(s), c.text);
  }
}

TEST(CoreFaultSweep, Base64BothWays) {
  const std::string bytes = "Any carnal pleasure, and then some bytes: \x01\x02\xff";
  const std::string text = "QW55IGNhcm5hbCBwbGVhc3VyZSwgYW5kIHRoZW4gc29tZSBieXRlczogAQL/";
  EXPECT_GT(sweepAllocations([&] {
              ZVString e = zv_base64_encode(ZVSubString(bytes.data(), bytes.size()));
              EXPECT_TRUE(e.isNull() || str(e) == text);
            }),
            0);
  EXPECT_GT(sweepAllocations([&] {
              ZVString d = zv_base64_decodeToString(ZVSubString(text.data(), text.size()));
              EXPECT_TRUE(d.isNull() || str(d) == bytes);
              ZVString empty = zv_base64_decodeToString(ZVSubString(""));
              EXPECT_TRUE(empty.isNull() || (empty.getChars() && empty.getLength() == 0));
              ZVString bad = zv_base64_decodeToString(ZVSubString("QQ!!"));
              EXPECT_TRUE(bad.isNull());
            }),
            0);
}

TEST(CoreFaultSweep, TextFormsOfColoursAndTransforms) {
  ZVTransform t;
  t.a = ZVUnit32<16>::fromDouble(2.5);
  t.e = ZVUnit32<8>::fromInt(-3);
  const std::string expected = str(t.toString());
  ASSERT_FALSE(expected.empty());
  EXPECT_GT(sweepAllocations([&] {
              ZVString s = t.toString();
              EXPECT_TRUE(s.isNull() || str(s) == expected);
              ZVString c = ZVColour(0xFF102030).toString();
              EXPECT_TRUE(c.isNull() || str(c) == "#102030");
            }),
            0);
}

TEST(CoreFaultSweep, WideStringConversions) {
  const char *utf8 = "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 end";
  ZVWString source(utf8);
  ASSERT_FALSE(source.isEmpty());
  const unsigned int units = source.getLength();
  EXPECT_GT(sweepAllocations([&] {
              ZVWString a(utf8);
              EXPECT_TRUE(a.isEmpty() || a.getLength() == units);
              ZVWString b(source);
              EXPECT_TRUE(b.isEmpty() || b.getLength() == units);
              ZVWString c("x");
              c = source;
              EXPECT_TRUE(c.isEmpty() || c.getLength() == units);
              ZVString back = static_cast<ZVString>(source);
              EXPECT_TRUE(back.isNull() || str(back) == utf8);
            }),
            0);
}

// Pairs of the store as one text, "k=v;" each, for comparing states.
std::string pairs(const ZVConfigDB &db, const char *const *keys, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    ZVString v;
    if (db.get(keys[i], v))
      out += std::string(keys[i]) + "=" + str(v) + ";";
  }
  return out;
}

TEST(CoreFaultSweep, ConfigurationStoreSetAppendAndLoad) {
  ZVTestPlatform platform;
  const char *keys[] = {"a", "b", "c", "flag"};
  ZVConfigDB source;
  ASSERT_TRUE(source.set("a", "1") && source.set("b", "2") && source.set("c", "3"));

  EXPECT_GT(sweepAllocations([&] {
              ZVConfigDB db;
              const bool set = db.set("flag", true);
              EXPECT_EQ(pairs(db, keys, 4), set ? "flag=true;" : "");
              const bool appended = db.append(source);
              const std::string now = pairs(db, keys, 4);
              if (appended) {
                EXPECT_EQ(now, set ? "a=1;b=2;c=3;flag=true;" : "a=1;b=2;c=3;");
              }
              // A store that got its storage stays usable: a later pair goes
              // in and is found.  (One that did not answers false for ever.)
              ZVMemoryTestSeam::disarm();
              if (set || !now.empty()) {
                EXPECT_TRUE(db.set("a", "again"));
                ZVString v;
                EXPECT_TRUE(db.get("a", v) && str(v) == "again");
              }
            }),
            0);

  const std::string path = ::testing::TempDir() + "zv_fault_sweep_config.txt";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("a: 1\n# comment\nb:two words\r\nc:\n", f);
  std::fclose(f);
  EXPECT_GT(sweepAllocations([&] {
              ZVConfigDB db;
              const bool loaded = db.loadConfigFile(path.c_str());
              const std::string now = pairs(db, keys, 3);
              // Answers true only when every pair was stored.
              EXPECT_EQ(loaded, now == "a=1;b=two words;c=;") << now;
              // A pair is stored whole or not at all.
              for (const char *pair : {"a=1;", "b=two words;", "c=;"}) {
                const std::string key = std::string(pair, 2);
                const size_t at = now.find(key);
                EXPECT_TRUE(at == std::string::npos || now.compare(at, strlen(pair), pair) == 0)
                    << now;
              }
            }),
            0);
  std::remove(path.c_str());
}

}  // namespace

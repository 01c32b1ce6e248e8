#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zorva;

namespace {

ZVString emptyBlock() { return ZVString(""); }

ZVString bytes(const char *p, int n) { return ZVString(p, n); }

unsigned long allocations() { return ZVMemoryTestSeam::allocations(); }

}  // namespace

TEST(SharedString, ConstructionGivesNullEmptyOrCopiedBlock) {
  const char text[] = "hello";
  struct Case {
    ZVString s;
    bool null;
    unsigned int length;
  } cases[] = {
      {ZVString(), true, 0},
      {ZVString(static_cast<const char *>(nullptr)), true, 0},
      {ZVString(nullptr, 3), true, 0},
      {ZVString(text, -1), true, 0},
      {ZVString(""), false, 0},
      {ZVString(text, 0), false, 0},
      {ZVString(text), false, 5},
      {ZVString(text, 3), false, 3},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.s.getChars() == nullptr, c.null);
    EXPECT_EQ(c.s.getLength(), c.length);
  }
  ZVString s(text, 3);
  EXPECT_NE(s.getChars(), text);  // a copy, not a view
  EXPECT_EQ(std::memcmp(s.getChars(), "hel", 3), 0);
  EXPECT_EQ(s[2], 'l');
}

TEST(SharedString, CopyAssignAndPassShareTheBlockWithoutAllocating) {
  ZVString a("shared");
  long live = ZVMemoryTestSeam::liveBlocks();
  unsigned long before = allocations();
  ZVString b(a);
  ZVString c;
  c = b;
  auto byValue = [](ZVString s) { return s; };
  ZVString d = byValue(c);
  ZVString &alias = c;
  c = alias;  // self-assignment
  c = d;  // two copies of one block
  EXPECT_EQ(allocations(), before);
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
  EXPECT_EQ(b.getChars(), a.getChars());
  EXPECT_EQ(d.getChars(), a.getChars());
  EXPECT_EQ(c.getChars(), a.getChars());
}

TEST(SharedString, LastReferenceFreesTheBlock) {
  long live = ZVMemoryTestSeam::liveBlocks();
  {
    ZVString a("x");
    ZVString b = a;
    a = ZVString();
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live + 1);
    b = ZVString("y");  // drops the last reference of "x"
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live + 1);
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(SharedString, EqualityTellsTheNullStringFromTheEmptyBlock) {
  ZVString null, empty = emptyBlock(), empty2 = emptyBlock(), abc("abc");
  EXPECT_FALSE(null == empty);
  EXPECT_TRUE(null != empty);
  EXPECT_TRUE(empty == empty2);
  EXPECT_TRUE(null == ZVString());

  EXPECT_FALSE(null == "");
  EXPECT_TRUE(null != "");
  EXPECT_TRUE(empty == "");
  EXPECT_FALSE(empty != "");
  // Null against a null C string: neither equal nor different.
  EXPECT_FALSE(null == static_cast<const char *>(nullptr));
  EXPECT_FALSE(null != static_cast<const char *>(nullptr));
  EXPECT_FALSE(abc == static_cast<const char *>(nullptr));
  EXPECT_TRUE(abc != static_cast<const char *>(nullptr));

  EXPECT_TRUE(abc == "abc");
  EXPECT_FALSE(abc == "abcd");
  EXPECT_FALSE(abc == "ab");
  EXPECT_TRUE(abc != "abd");
  EXPECT_TRUE(abc == ZVString("abc"));
  EXPECT_FALSE(abc == ZVString("abd"));
  EXPECT_FALSE(abc == ZVString("ab"));

  EXPECT_TRUE(null.equalsNoCase(empty));
  EXPECT_FALSE(null.equalsNoCase(""));
  EXPECT_TRUE(null.equalsNoCase(static_cast<const char *>(nullptr)));
  EXPECT_TRUE(empty.equalsNoCase(""));
  EXPECT_FALSE(abc.equalsNoCase(static_cast<const char *>(nullptr)));
}

TEST(SharedString, EmbeddedNulStopsTheStrncmpComparisonsOnly) {
  ZVString a = bytes("a\0b", 3), b = bytes("a\0c", 3);
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a.equalsSubString(ZVSubString("a\0z", 3)));
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a == "a");  // lengths differ
  EXPECT_FALSE(a.equalsNoCase(b));  // folded comparisons look at every byte
  EXPECT_FALSE(a.startsWith(ZVSubString("a\0c", 3)));
  EXPECT_FALSE(a.equalsNoCase("a"));
}

TEST(SharedString, FoldedComparisonsFoldAsciiLettersOnly) {
  ZVString s("Content-Type");
  EXPECT_TRUE(s.equalsNoCase("content-type"));
  EXPECT_TRUE(s.equalsNoCase(ZVString("CONTENT-TYPE")));
  EXPECT_FALSE(s.equalsNoCase("content-typ"));
  EXPECT_FALSE(s.equalsNoCase("content-types"));
  EXPECT_FALSE(ZVString("\xC3\x89").equalsNoCase("\xC3\xA9"));  // no folding beyond ASCII
  EXPECT_FALSE(ZVString("[").equalsNoCase("{"));
}

TEST(SharedString, PrefixAndSuffixTests) {
  ZVString null, empty = emptyBlock(), s("Hello");
  struct Case {
    const ZVString &s;
    const char *p;
    bool starts, startsNoCase, ends, endsNoCase;
  } cases[] = {
      {null, "", true, true, true, true},
      {null, "a", false, false, false, false},
      {empty, "", true, true, true, true},
      {empty, "H", false, false, false, false},
      {s, "", true, true, true, true},
      {s, "He", true, true, false, false},
      {s, "he", false, true, false, false},
      {s, "llo", false, false, true, true},
      {s, "LLO", false, false, false, true},
      {s, "Hello", true, true, true, true},
      {s, "HelloX", false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(c.s.startsWith(c.p), c.starts);
    EXPECT_EQ(c.s.startsWithNoCase(c.p), c.startsNoCase);
    EXPECT_EQ(c.s.endsWith(c.p), c.ends);
    EXPECT_EQ(c.s.endsWithNoCase(c.p), c.endsNoCase);
  }
}

TEST(SharedString, EqualsSubStringIgnoresPointersOfEmptyViews) {
  EXPECT_TRUE(ZVString().equalsSubString(ZVSubString("x", 0)));
  EXPECT_TRUE(emptyBlock().equalsSubString(ZVSubString()));
  EXPECT_TRUE(ZVString("dir").equalsSubString(ZVSubString("directory", 3)));
  EXPECT_FALSE(ZVString("dir").equalsSubString(ZVSubString("directory", 4)));
}

TEST(SharedString, JoinsShareAnEmptySideAndOtherwiseAllocateOnce) {
  ZVString null, empty = emptyBlock(), ab("ab"), cd("cd");

  unsigned long before = allocations();
  EXPECT_EQ((ab + null).getChars(), ab.getChars());
  EXPECT_EQ((null + ab).getChars(), ab.getChars());
  EXPECT_EQ((null + empty).getChars(), empty.getChars());
  EXPECT_EQ((ab + empty).getChars(), ab.getChars());
  EXPECT_EQ((ab + "").getChars(), ab.getChars());
  EXPECT_EQ((ab + static_cast<const char *>(nullptr)).getChars(), ab.getChars());
  EXPECT_EQ((ab + ZVSubString()).getChars(), ab.getChars());
  EXPECT_TRUE((null + null).isNull());
  EXPECT_TRUE((null + static_cast<const char *>(nullptr)).isNull());
  EXPECT_TRUE((null + ZVSubString()).isNull());
  EXPECT_EQ(allocations(), before);

  before = allocations();
  ZVString joined = ab + cd;
  EXPECT_EQ(allocations(), before + 1);
  EXPECT_TRUE(joined == "abcd");
  before = allocations();
  EXPECT_TRUE(ab + "xyz" == "abxyz");
  EXPECT_TRUE(ab + 'c' == "abc");
  EXPECT_TRUE(ab + ZVSubString("efgh", 2) == "abef");
  EXPECT_EQ(allocations(), before + 3);

  // An empty left side copies the right side into a block of its own.
  ZVString fromC = null + "xy";
  EXPECT_TRUE(fromC == "xy");
  EXPECT_TRUE((null + "").getChars() != nullptr);
  EXPECT_EQ((null + "").getLength(), 0u);
  EXPECT_TRUE((empty + ZVSubString("q", 0)) == "");
  EXPECT_TRUE(empty + 'x' == "x");
  EXPECT_TRUE(null + 'x' == "x");

  ZVString withNul = ab + '\0';
  ASSERT_EQ(withNul.getLength(), 3u);
  EXPECT_EQ(withNul[2], '\0');
}

TEST(SharedString, CStringCopies) {
  char *c = ZVString("abc").toCString();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c, "abc");
  ZVString::freeCString(c);
  char *e = emptyBlock().toCString();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e[0], '\0');
  ZVSubString::freeCString(e);
  EXPECT_EQ(ZVString().toCString(), nullptr);
}

TEST(SharedString, StripControlChars) {
  ZVString ab("ab");
  EXPECT_EQ(ab.stripControlChars().getChars(), ab.getChars());
  EXPECT_TRUE(ZVString("\r\n").stripControlChars().isNull());
  EXPECT_TRUE(ZVString("a\tb").stripControlChars() == "ab");
  EXPECT_TRUE(ZVString().stripControlChars().isNull());
  ZVString empty = emptyBlock();
  EXPECT_EQ(empty.stripControlChars().getChars(), empty.getChars());
  ZVString mixed = bytes("\x1f" "a\x7f\x80\0b", 6).stripControlChars();
  EXPECT_TRUE(mixed == bytes("a\x7f\x80" "b", 4));
}

TEST(SharedString, SplitAtLast) {
  struct Case {
    const char *s;
    const char *head, *tail;
  } cases[] = {
      {"dir/file", "dir", "file"},
      {"file", "", "file"},
      {"a/b/c", "a/b", "c"},
      {"/a", "", "a"},
      {"a/", "a", ""},
      {"", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s);
    ZVString head;
    ZVString tail = zv_splitAtLast(ZVString(c.s), head, '/');
    EXPECT_TRUE(head == c.head);  // an empty block, never the null string
    EXPECT_TRUE(tail == c.tail);
  }
  ZVString head("old");
  EXPECT_TRUE(zv_splitAtLast(ZVString(), head, '/').isNull());
  EXPECT_TRUE(head == "");
}

TEST(WritableString, CreateBufferIsFilledByItsCreator) {
  ZVWritableString none = ZVWritableString::createBuffer(0);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.getBuffer(), nullptr);
  ZVWritableString w = ZVWritableString::createBuffer(4);
  ASSERT_EQ(w.getLength(), 4u);
  std::memcpy(w.getBuffer(), "wxyz", 4);
  ZVString s = w;
  EXPECT_TRUE(s == "wxyz");
}

TEST(SharedString, FailedAllocationsGiveTheNullString) {
  ZVString ab("ab"), cd("cd");
  zv_test::sweepAllocations([] {
    ZVString s("abc");
    EXPECT_TRUE(s.isNull() || s == "abc");
    ZVString e("");
    EXPECT_TRUE(e.isNull() || e == "");
  });
  zv_test::sweepAllocations([&] {
    ZVString j = ab + cd;
    EXPECT_TRUE(j.isNull() || j == "abcd");
    ZVString k = ab + 'x';
    EXPECT_TRUE(k.isNull() || k == "abx");
    ZVString l = ab + "yz";
    EXPECT_TRUE(l.isNull() || l == "abyz");
    ZVString m = ab + ZVSubString("vw");
    EXPECT_TRUE(m.isNull() || m == "abvw");
  });
  zv_test::sweepAllocations([] {
    ZVString s = ZVString("a\tb").stripControlChars();
    EXPECT_TRUE(s.isNull() || s == "ab");
  });
  zv_test::sweepAllocations([&] {
    char *c = ab.toCString();
    if (c) {
      EXPECT_STREQ(c, "ab");
    }
    ZVString::freeCString(c);
  });
  zv_test::sweepAllocations([] {
    ZVWritableString w = ZVWritableString::createBuffer(8);
    EXPECT_TRUE(w.getLength() == 8 || w.isNull());
  });
}

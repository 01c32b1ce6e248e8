#include "core/ZVSubStringUTF8.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorva;

namespace {

std::string encode(unsigned int cp) {
  unsigned char out[4];
  int n = ZVSubStringUTF8::charToSeq(cp, out);
  return std::string(reinterpret_cast<char *>(out), static_cast<size_t>(n));
}

ZVSubString view(const std::string &s) {
  return ZVSubString(s.data(), static_cast<unsigned int>(s.size()));
}

}  // namespace

TEST(UTF8, EncodesAtEachLengthBoundary) {
  const struct {
    unsigned int cp;
    const char *bytes;
  } cases[] = {
      {0x00, ""},  // written as one zero byte
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
  };
  for (const auto &c : cases) {
    std::string expected = c.cp == 0 ? std::string(1, '\0') : std::string(c.bytes);
    EXPECT_EQ(encode(c.cp), expected) << std::hex << c.cp;
  }
}

TEST(UTF8, DecodesLeniently) {
  const struct {
    std::string bytes;
    bool ok;
    unsigned int cp;
  } cases[] = {
      {"A", true, 0x41},
      {"\xE2\x82\xAC", true, 0x20AC},
      {"\xE2\x82\xAC" "xyz", true, 0x20AC},   // only the first sequence
      {"\xF0\x9F\x98\x80", true, 0x1F600},
      {"\xC1\xBF", true, 0x7F},               // overlong forms decode to their value
      {"\xC0\x80", true, 0x00},
      {"\xED\xA0\x80", true, 0xD800},         // so do surrogates
      {"\xF7\xBF\xBF\xBF", true, 0x1FFFFF},
      {"", false, 0},
      {"\x80", false, 0},                     // continuation byte as lead
      {"\xBF\x80", false, 0},
      {"\xF8\x88\x80\x80\x80", false, 0},     // 11111xxx
      {"\xFF", false, 0},
      {"\xE2\x82", false, 0x02},              // truncated: cp holds the payload
      {"\xC3", false, 0x03},
      {"\xE2" "A" "\xAC", false, 0},          // a byte that does not continue
      {"\xF0\x9F\x98" "A", false, 0},
  };
  for (const auto &c : cases) {
    unsigned int cp = 0;
    EXPECT_EQ(ZVSubStringUTF8::seqToChar(view(c.bytes), cp), c.ok) << testing::PrintToString(c.bytes);
    if (c.ok || c.cp != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
  }
  unsigned int cp = 7;
  EXPECT_FALSE(ZVSubStringUTF8::seqToChar(ZVSubString(), cp));
  EXPECT_EQ(cp, 7u);
}

TEST(UTF8, SequenceLengthFollowsTheLeadByte) {
  for (int b = 0; b < 256; ++b) {
    unsigned int n = 99;
    bool ok = ZVSubStringUTF8::getSequenceLength(static_cast<char>(b), n);
    unsigned int expected = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 0;
    EXPECT_EQ(ok, expected != 0) << b;
    if (ok) {
      EXPECT_EQ(n, expected) << b;
    }
  }
}

TEST(UTF8, EveryCodePointUpTo1FFFFFRoundTrips) {
  for (unsigned int cp = 0; cp <= 0x1FFFFF; ++cp) {
    unsigned char out[4];
    int n = ZVSubStringUTF8::charToSeq(cp, out);
    unsigned int back = ~0u;
    ASSERT_TRUE(ZVSubStringUTF8::seqToChar(ZVSubString(reinterpret_cast<char *>(out), n), back));
    ASSERT_EQ(back, cp);
  }
}

TEST(UTF8, StepsBetweenCharactersWithoutDecoding) {
  std::string text = "a\xC3\xA9" "b";  // a, e-acute, b
  ZVSubStringUTF8 s(text.data(), 4);
  EXPECT_EQ(s.getNextPos(0), 1u);
  EXPECT_EQ(s.getNextPos(1), 3u);
  EXPECT_EQ(s.getNextPos(2), 3u);
  EXPECT_EQ(s.getNextPos(3), 4u);
  EXPECT_EQ(s.getNextPos(4), 4u);
  EXPECT_EQ(s.getNextPos(99), 4u);
  EXPECT_EQ(s.getPrevPos(4), 3u);
  EXPECT_EQ(s.getPrevPos(3), 1u);
  EXPECT_EQ(s.getPrevPos(2), 1u);
  EXPECT_EQ(s.getPrevPos(1), 0u);
  EXPECT_EQ(s.getPrevPos(0), 0u);
  EXPECT_EQ(s.getPrevPos(9), 8u);  // beyond the end: one back, unread

  // Only continuation bytes before pos: the start of the view.
  std::string tail = "\x82\xAC" "x";
  ZVSubStringUTF8 t(tail.data(), 3);
  EXPECT_EQ(t.getPrevPos(2), 0u);
  EXPECT_EQ(t.getNextPos(0), 2u);

  ZVSubStringUTF8 empty;
  EXPECT_EQ(empty.getNextPos(0), 0u);
  EXPECT_EQ(empty.getPrevPos(0), 0u);

  // A view converted from a plain one reads the same bytes.
  ZVSubStringUTF8 fromView(ZVSubString(text.data(), 4));
  EXPECT_EQ(fromView.getNextPos(1), 3u);
}

TEST(UTF8, RepairReplacesBrokenSequencesInPlace) {
  const struct {
    std::string in;
    std::string out;
    bool untouched;
  } cases[] = {
      {"abc", "abc", true},
      {"a\xC3\xA9" "b", "a\xC3\xA9" "b", true},
      {"a\xC3" "bc", "a??c", false},           // the span holds 'b': all of it goes
      {"a\xE2\x82", "a\xE2\x82", true},        // cut by the end of the buffer: kept
      {"\xF0\x9F", "\xF0\x9F", true},
      {"\x80", "?", false},
      {"\xBF\xBF" "a", "??a", false},
      {"\xF8" "ab", "?ab", false},
      {"\xFF\xFE", "??", false},
      {"\xE2" "a" "\xAC" "z", "???z", false},  // the span is three bytes
      {"\xE2\x82" "a", "???", false},
      {"\xF0\x9F\x98" "A" "B", "????B", false},
      {"\xC3" "a", "??", false},
      {"\xC1\xBF\xED\xA0\x80", "\xC1\xBF\xED\xA0\x80", true},  // not validated
      {"", "", true},
  };
  for (const auto &c : cases) {
    std::string buf = c.in + "#";  // a sentinel past the end
    bool r = ZVSubStringUTF8::forceValid(&buf[0], static_cast<unsigned int>(c.in.size()), '?');
    EXPECT_EQ(r, c.untouched) << testing::PrintToString(c.in);
    EXPECT_EQ(buf, c.out + "#") << testing::PrintToString(c.in);
  }
}

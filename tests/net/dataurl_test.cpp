// data: URL payloads and lenient percent-decoding.
#include "core/internal/ZVMemoryTestSeam.h"
#include "net/ZVDataUrl.h"
#include "net/ZVUrl.h"
#include "net/internal/ZVDataPayload.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorva;

namespace {

using Buffer = ZVFlexAnchor<char, ZVMallocFlexImplementor>;

struct PayloadCase {
  const char *path;  // the URL's text after "data:"
  bool ok;
  std::string bytes;
};

class DataPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(DataPayload, DecodesAsTheRulesSay) {
  const PayloadCase &c = GetParam();
  Buffer out;
  ASSERT_EQ(zv_decodeDataPayload(ZVSubString(c.path), out), c.ok) << c.path;
  if (c.ok) {
    EXPECT_EQ(std::string(out.data ? out.data : "", out.size), c.bytes) << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataPayload,
    ::testing::Values(
        PayloadCase{",A%20B", true, "A B"},
        PayloadCase{"text/plain;charset=UTF-8,x", true, "x"},
        PayloadCase{";base64,SGk=", true, "Hi"},
        PayloadCase{";base64,SGk%3D", true, "Hi"},  // percent-decoded, then base64
        PayloadCase{";BASE64,SGk=", true, "SGk="},  // the parameter is compared exactly
        PayloadCase{"text/plain", false, ""},
        PayloadCase{",%4", false, ""},
        PayloadCase{",%zz", false, ""},
        PayloadCase{",", true, ""},
        PayloadCase{";base64,", true, ""},
        PayloadCase{"text/plain;charset=x", false, ""},   // a parameter without ','
        PayloadCase{",a,b;c+d", true, "a,b;c+d"},          // the payload keeps ',' ';' '+'
        PayloadCase{";base64,SGVs bG8=\r\n", true, "Hello"},  // CR, LF, space skipped
        PayloadCase{";base64,SGk", false, ""},  // unpadded: the decoder fills its room
        PayloadCase{";base64,S*k=", false, ""},
        PayloadCase{";charset=base64;base64,QQ==", true, "A"},
        // RFC 2397's examples.
        PayloadCase{",A%20brief%20note", true, "A brief note"},
        PayloadCase{"text/plain;charset=iso-8859-7,%be%fg%be", false, ""},
        PayloadCase{"text/plain;charset=iso-8859-7,%be%d3%be", true, "\xbe\xd3\xbe"}));

// The same payloads reached through a parsed URL: everything after "data:"
// is its path, whatever '?', '#' or '/' it holds.
TEST_P(DataPayload, DecodesTheSameThroughAUrl) {
  const PayloadCase &c = GetParam();
  const std::string text = std::string("data:") + c.path;
  Buffer out;
  ASSERT_EQ(zv_decodeDataUrl(ZVUrl(text.c_str(), false), out), c.ok) << text;
  if (c.ok) {
    EXPECT_EQ(std::string(out.data ? out.data : "", out.size), c.bytes) << text;
  }
}

TEST(DataUrl, KeepsQueryAndFragmentBytesInThePayload) {
  Buffer out;
  ASSERT_TRUE(zv_decodeDataUrl(ZVUrl("data:,a?b#c//d", false), out));
  EXPECT_EQ(std::string(out.data, out.size), "a?b#c//d");
}

TEST(DataPayload, ReplacesWhatTheBufferHeld) {
  Buffer out;
  ASSERT_TRUE(out.resize(100));
  ASSERT_TRUE(zv_decodeDataPayload(ZVSubString(",ab"), out));
  EXPECT_EQ(std::string(out.data, out.size), "ab");
}

// The URL keeps everything after "data:" as its path, '?' and '#' included.
TEST(DataUrl, DecodesTheParsedUrlsPath) {
  Buffer out;
  ASSERT_TRUE(zv_decodeDataUrl(ZVUrl("data:text/plain,a%20b?c#d", false), out));
  EXPECT_EQ(std::string(out.data, out.size), "a b?c#d");
  // Any other spelling of the scheme splits like any other URL.
  ASSERT_TRUE(zv_decodeDataUrl(ZVUrl("DATA:text/plain,a?b", false), out));
  EXPECT_EQ(std::string(out.data, out.size), "a");
  ASSERT_TRUE(zv_decodeDataUrl(ZVUrl("data:;base64,SGk=", false), out));
  EXPECT_EQ(std::string(out.data, out.size), "Hi");
}

TEST(PercentDecode, LenientRules) {
  struct {
    const char *in;
    std::string out;
  } cases[] = {
      {"a%20b", "a b"}, {"%4G", "\x04"}, {"%GGx", std::string("\0x", 2)},
      {"ab%", "ab"},    {"a%4", "a4"},
      {"%%41", std::string("\0" "1", 2)}  // the first '%' reads "%4": no digit, 0
  };
  for (const auto &c : cases) {
    std::string in(c.in);
    std::string buf(in.size() + 1, '?');
    char *p = &buf[0];
    const unsigned int n = zv_percentDecode(ZVSubString(in.data(), in.size()), &p);
    EXPECT_EQ(std::string(p, n), c.out) << c.in;
    EXPECT_EQ(p[n], '\0');
  }
}

TEST(DataPayload, AllocationFailuresAnswerFalse) {
  for (const char *path : {",A%20B", ";base64,SGk%3D", ";base64,SGVsbG8="}) {
    zv_test::sweepAllocations([&] {
      Buffer out;
      if (zv_decodeDataPayload(ZVSubString(path), out)) {
        EXPECT_GT(out.size, 0u);
      }
    });
  }
}

}  // namespace

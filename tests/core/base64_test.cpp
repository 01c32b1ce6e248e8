#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVBase64.h"
#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace zorva;

namespace {

std::string str(const ZVString &s) {
  return s.getChars() ? std::string(s.getChars(), s.getLength()) : std::string();
}

struct Decoded {
  Base64Status status;
  std::string bytes;  // the reported bytes, with Base64Done only
};

// Decodes into a buffer of exactly the room the decoder allows itself (or a
// given capacity), with canaries behind it and behind the reported length.
Decoded decode(const std::string &in, int capacity = -1) {
  const unsigned int room = capacity < 0 ? zv_base64_decodedRoom(static_cast<unsigned int>(in.size()))
                                         : static_cast<unsigned int>(capacity);
  std::string buf(room + 8, '\xA5');
  unsigned int n = 0xDEAD;
  Base64Status status = zv_base64_decode(in.data(), static_cast<unsigned int>(in.size()),
                                         reinterpret_cast<unsigned char *>(&buf[0]), room, &n);
  for (unsigned int i = room; i < buf.size(); ++i)
    EXPECT_EQ(buf[i], '\xA5') << "written past the room for '" << in << "'";
  if (status != Base64Done) {
    EXPECT_EQ(n, 0xDEADu) << "length reported with status " << status;
    return {status, ""};
  }
  EXPECT_LE(n, room);
  for (unsigned int i = n; i < room; ++i)
    EXPECT_EQ(buf[i], '\xA5') << "written past the reported length for '" << in << "'";
  return {status, buf.substr(0, n)};
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
  const struct {
    const char *plain;
    const char *encoded;
  } vectors[] = {{"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
                 {"M", "TQ=="},         {"Ma", "TWE="},       {"Man", "TWFu"}};
  for (const auto &v : vectors) {
    EXPECT_EQ(str(zv_base64_encode(ZVSubString(v.plain))), v.encoded);
    Decoded d = decode(v.encoded);
    EXPECT_EQ(d.status, Base64Done) << v.encoded;
    EXPECT_EQ(d.bytes, v.plain) << v.encoded;
    EXPECT_EQ(str(zv_base64_decodeToString(ZVSubString(v.encoded))), v.plain);
  }
  EXPECT_TRUE(zv_base64_encode(ZVSubString("")).isNull());
  EXPECT_TRUE(zv_base64_encode(ZVSubString()).isNull());
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  for (size_t n = 0; n <= all.size(); n += 1 + n / 8) {
    std::string bytes = all.substr(all.size() - n);
    ZVString text = zv_base64_encode(ZVSubString(bytes.data(), static_cast<unsigned int>(n)));
    EXPECT_EQ(text.getLength(), (n + 2) / 3 * 4);
    Decoded d = decode(str(text));
    EXPECT_EQ(d.status, Base64Done);
    EXPECT_EQ(d.bytes, bytes);
  }
}

TEST(Base64, DecodeStatuses) {
  const struct {
    const char *in;
    Base64Status status;
    const char *bytes;
  } cases[] = {
      {"", Base64Done, ""},
      {"TWFu", Base64Done, "Man"},
      {"TW E=", Base64Done, "Ma"},            // blanks are skipped
      {"TW\r\nFu", Base64Done, "Man"},        // so are line breaks
      {"  TWFu \n", Base64Done, "Man"},
      {"TWFu\r\nTWFu", Base64Done, "ManMan"},
      {"TQ==TWFu", Base64Done, "M"},          // '=' ends the data
      {"====", Base64Done, ""},
      {"TWE", Base64OutputFull, nullptr},     // unpadded: fills the room
      {"TQ", Base64OutputFull, nullptr},
      {"TWFuTQ", Base64OutputFull, nullptr},
      {"T", Base64OutputFullAtGroup, nullptr},
      {"TWFuT", Base64OutputFullAtGroup, nullptr},
      {"TW*u", Base64Invalid, nullptr},
      {"TW\tu", Base64Invalid, nullptr},      // TAB is not a blank here
      {"TWF\x80", Base64Invalid, nullptr},
      {"TW-_", Base64Invalid, nullptr},       // the URL-safe alphabet is not ours
      {"TWFu!", Base64Invalid, nullptr},
      {"TW%3D", Base64PercentEncoded, nullptr},
      {"*W%u", Base64PercentEncoded, nullptr},  // '%' wins over other invalid bytes
      {"TWFu%", Base64PercentEncoded, nullptr},
  };
  for (const auto &c : cases) {
    Decoded d = decode(c.in);
    EXPECT_EQ(d.status, c.status) << "'" << c.in << "'";
    if (c.bytes) {
      EXPECT_EQ(d.bytes, c.bytes) << "'" << c.in << "'";
    }
  }
}

TEST(Base64, SmallerCapacityStopsTheDecoderEarly) {
  EXPECT_EQ(decode("TWFuTWFu", 0).status, Base64OutputFullAtGroup);
  EXPECT_EQ(decode("TWFuTWFu", 2).status, Base64OutputFull);
  EXPECT_EQ(decode("TWFuTWFu", 3).status, Base64OutputFullAtGroup);
  Decoded d = decode("TWFuTWFu", 6);
  EXPECT_EQ(d.status, Base64Done);
  EXPECT_EQ(d.bytes, "ManMan");
  // A larger capacity does not change what unpadded input answers.
  EXPECT_EQ(decode("TWE", 100).status, Base64OutputFull);
}

TEST(Base64, DecodeToString) {
  ZVString empty = zv_base64_decodeToString(ZVSubString("", 0u));
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.getLength(), 0u);
  EXPECT_TRUE(zv_base64_decodeToString(ZVSubString("T")).isNull());
  EXPECT_TRUE(zv_base64_decodeToString(ZVSubString("TWE")).isNull());
  EXPECT_TRUE(zv_base64_decodeToString(ZVSubString("TW*u")).isNull());
  EXPECT_TRUE(zv_base64_decodeToString(ZVSubString("TW%3D")).isNull());
  // Fewer bytes than the room (padding, blanks): exactly the decoded bytes.
  EXPECT_EQ(str(zv_base64_decodeToString(ZVSubString("TQ=="))), "M");
  EXPECT_EQ(str(zv_base64_decodeToString(ZVSubString(" T W F u "))), "Man");
  ZVString blank = zv_base64_decodeToString(ZVSubString(" "));
  EXPECT_FALSE(blank.isNull());
  EXPECT_EQ(blank.getLength(), 0u);
}

TEST(Base64, FailedAllocationsGiveTheNullString) {
  const long live = ZVMemoryTestSeam::liveBlocks();
  ZVMemoryTestSeam::failAfter(0, true);
  ZVString e = zv_base64_encode(ZVSubString("Man"));
  ZVString d = zv_base64_decodeToString(ZVSubString("TQ=="));
  ZVString f = zv_base64_decodeToString(ZVSubString("TWFu"));
  ZVMemoryTestSeam::disarm();
  EXPECT_TRUE(e.isNull());
  EXPECT_TRUE(d.isNull());
  EXPECT_TRUE(f.isNull());
  // decodeToString may allocate twice (room, then the exact bytes).
  for (long k = 0; k < 2; ++k) {
    ZVMemoryTestSeam::failAfter(k);
    ZVString s = zv_base64_decodeToString(ZVSubString("TQ=="));
    ZVMemoryTestSeam::disarm();
    EXPECT_TRUE(s.isNull()) << k;
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

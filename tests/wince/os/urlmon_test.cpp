// CoInternetParseUrl between file URLs and paths, against GLib's
// g_filename_to_uri / g_filename_from_uri and the examples of RFC 8089.
#include <urlmon.h>
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#ifdef ZV_HAVE_GLIB
#include <glib.h>
#endif

namespace {

std::u16string utf16(const std::string &s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int n;
    if (c < 0x80) { cp = c; n = 1; }
    else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
    else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
    else { cp = c & 0x07; n = 4; }
    for (int k = 1; k < n; ++k)
      cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf8(const std::u16string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size())
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) { out += static_cast<char>(0xC0 | cp >> 6); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) { out += static_cast<char>(0xE0 | cp >> 12); out += static_cast<char>(0x80 | (cp >> 6 & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else { out += static_cast<char>(0xF0 | cp >> 18); out += static_cast<char>(0x80 | (cp >> 12 & 0x3F)); out += static_cast<char>(0x80 | (cp >> 6 & 0x3F)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  }
  return out;
}

// The conversion's result as UTF-8, or "!" and the HRESULT when it failed.
std::string parse(const std::string &text, PARSEACTION action, DWORD capacity = 2084) {
  std::u16string in = utf16(text);
  std::u16string out(capacity ? capacity : 1, u'#');
  DWORD length = 0;
  const HRESULT hr = CoInternetParseUrl(in.c_str(), action, 0, &out[0], capacity, &length, 0);
  if (hr != S_OK)
    return "!" + std::to_string(static_cast<unsigned long>(static_cast<uint32_t>(hr))) + ":" +
           std::to_string(length);
  EXPECT_EQ(out[length], 0);
  return utf8(out.substr(0, length));
}

const std::string kInvalid = "!" + std::to_string(0x80070057ul) + ":0";

TEST(StandInUrlmon, PathsBecomeFileUrlsAndBack) {
  struct {
    const char *path, *url;
  } cases[] = {
      {"/a/b.svg", "file:///a/b.svg"},
      {"\\Windows\\x.svg", "file:///Windows/x.svg"},
      {"/a b/100%/#?;", "file:///a%20b/100%25/%23%3F%3B"},
      {"/caf\xc3\xa9", "file:///caf%C3%A9"},
      {"/", "file:///"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(parse(c.path, PARSE_URL_FROM_PATH), c.url);
    std::string back = c.path;
    for (char &ch : back)
      if (ch == '\\') ch = '/';
    EXPECT_EQ(parse(c.url, PARSE_PATH_FROM_URL), back);
  }
  EXPECT_EQ(parse("relative/x", PARSE_URL_FROM_PATH), kInvalid);
  EXPECT_EQ(parse("", PARSE_URL_FROM_PATH), kInvalid);
}

TEST(StandInUrlmon, UrlsFollowRfc8089AndRefuseWhatNamesNoLocalFile) {
  struct {
    const char *url, *path;  // null: refused
  } cases[] = {
      {"file:///path/to/file", "/path/to/file"},
      {"file:/path/to/file", "/path/to/file"},
      {"file://localhost/path/to/file", "/path/to/file"},
      {"FILE://LocalHost/p", "/p"},
      {"file://host.example.com/path/to/file", nullptr},
      {"file:c:/path/to/file", nullptr},  // no drive letters here
      {"file:///a%2Fb", nullptr},
      {"file:///a%5Cb", nullptr},
      {"file:///a%00b", nullptr},
      {"file:///a%zz", nullptr},
      {"file:///a%4", nullptr},
      {"file:///a%ff", nullptr},  // not UTF-8 once decoded
      {"file:///a?q", nullptr},
      {"file:///a#f", nullptr},
      {"http://h/a", nullptr},
      {"file://", nullptr},
  };
  for (auto &c : cases)
    EXPECT_EQ(parse(c.url, PARSE_PATH_FROM_URL), c.path ? c.path : kInvalid) << c.url;
}

TEST(StandInUrlmon, ABufferTooSmallAnswersSFalseWithTheSizeNeeded) {
  EXPECT_EQ(parse("/abc", PARSE_URL_FROM_PATH, 11), "!1:12");  // "file:///abc" and its terminator
  EXPECT_EQ(parse("/abc", PARSE_URL_FROM_PATH, 12), "file:///abc");
  DWORD length = 0;
  char16_t out[4];
  EXPECT_EQ(CoInternetParseUrl(u"/a", PARSE_CANONICALIZE, 0, out, 4, &length, 0), E_INVALIDARG);
  EXPECT_EQ(CoInternetParseUrl(u"/a", PARSE_URL_FROM_PATH, 0, nullptr, 4, &length, 0), E_POINTER);
}

#ifdef ZV_HAVE_GLIB
TEST(StandInUrlmon, AgreesWithGLibOnRandomPaths) {
  std::mt19937 rng(5);
  const std::string alphabet = "abcXYZ019 -._~!$&'()*+,;=:@%#?[]{}^`|\"<>\t\x7f\xc3\xa9";
  for (int i = 0; i < 3000; ++i) {
    std::string path = "/";
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      const size_t at = rng() % (alphabet.size() - 1);
      if (alphabet[at] == '\xc3') {
        path += "\xc3\xa9";
      } else if (alphabet[at] != '\xa9') {
        path += alphabet[at];
      }
      if (rng() % 5 == 0)
        path += '/';
    }
    gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    ASSERT_NE(uri, nullptr);
    EXPECT_EQ(parse(path, PARSE_URL_FROM_PATH), uri) << path;
    gchar *back = g_filename_from_uri(uri, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(parse(uri, PARSE_PATH_FROM_URL), back) << uri;
    g_free(back);
    g_free(uri);
  }
}
#endif

}  // namespace

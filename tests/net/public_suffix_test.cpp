// The public suffix table against the list's own test cases (test_psl.txt
// from Debian's publicsuffix package), and the cases the cookie store leans
// on.
#include "net/internal/ZVPublicSuffix.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <string>

using namespace zorva;

namespace {

const char kTestList[] = "/usr/share/doc/publicsuffix/examples/test_psl.txt";

std::string lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One argument of checkPublicSuffix: 'text' or null (as the empty string).
bool readArgument(const std::string &line, size_t &at, std::string &out, bool &isNull) {
  while (at < line.size() && (line[at] == ' ' || line[at] == ','))
    ++at;
  if (line.compare(at, 4, "null") == 0) {
    at += 4;
    isNull = true;
    out.clear();
    return true;
  }
  if (at >= line.size() || line[at] != '\'')
    return false;
  const size_t end = line.find('\'', at + 1);
  if (end == std::string::npos)
    return false;
  out = line.substr(at + 1, end - at - 1);
  isNull = false;
  at = end + 1;
  return true;
}

TEST(PublicSuffix, PassesTheListsOwnTests) {
  std::ifstream in(kTestList);
  ASSERT_TRUE(in) << kTestList << " (Debian's publicsuffix package)";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const std::string call = "checkPublicSuffix(";
    if (line.compare(0, call.size(), call) != 0)
      continue;  // comments and commented-out cases
    size_t at = call.size();
    std::string host, expected;
    bool hostNull = false, expectedNull = false;
    ASSERT_TRUE(readArgument(line, at, host, hostNull)) << line;
    ASSERT_TRUE(readArgument(line, at, expected, expectedNull)) << line;
    const ZVSubString got =
        zv_registrableDomain(hostNull ? ZVSubString() : ZVSubString(host.data(), unsigned(host.size())));
    EXPECT_EQ(lower(std::string(got.data ? got.data : "", got.length)), expected) << line;
    ++checked;
  }
  EXPECT_GT(checked, 60);
}

TEST(PublicSuffix, NamesTheCookieStoreRefuses) {
  struct {
    const char *name;
    bool suffix;
  } cases[] = {
      {"com", true},         {"co.uk", true},        {"example.com", false},
      {"a.example.co.uk", false}, {"localhost", true}, {"CO.UK", true},
      {"city.kawasaki.jp", false}, {"x.kawasaki.jp", true}, {"", true},
      {"a..com", true},      {"example.com.", true},  {"github.io", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(zv_isPublicSuffix(ZVSubString(c.name)), c.suffix) << c.name;
}

TEST(PublicSuffix, LongNamesWalkEveryLabel) {
  std::string host;
  for (int i = 0; i < 20000; ++i)
    host += "a.";
  host += "example.co.uk";
  const ZVSubString got = zv_registrableDomain(ZVSubString(host.data(), unsigned(host.size())));
  EXPECT_EQ(std::string(got.data, got.length), "example.co.uk");
}

}  // namespace

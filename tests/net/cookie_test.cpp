// Cookies and the cookie store: Set-Cookie parsing, dates, matching,
// replacement, the request header, the cookie file, and the behaviour of
// RFC 6265 section 5 with the stand-in's wall clock moved by the test.
#include "core/ZVBufferedString.h"
#include "core/ZVConfigDB.h"
#include "net/ZVHttpCookie.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVUrl.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/support/ZVTestWallClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zorva;

namespace {

// 2020-01-01 00:00:00 UTC.
const int64_t kNow = 1577836800;

std::string str(const ZVString &s) { return s.isEmpty() ? std::string() : std::string(s.getChars(), s.getLength()); }

std::string header(const ZVHttpCookieDB &db, const char *url) {
  ZVBufferedString out;
  EXPECT_TRUE(db.appendCookieHeader(ZVUrl(url, false), out));
  return std::string(out.getChars() ? out.getChars() : "", out.getLength());
}

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets a cookie as the HTTP connection does: made for the URL, parsed, added
// with protect false and whether the URL was https.
void setCookie(ZVHttpCookieDB &db, const char *url, const char *value) {
  const ZVUrl u(url, false);
  ZVHttpCookie c(u);
  c.parse(ZVSubString(value));
  EXPECT_TRUE(db.addCookie(c, false, u.getScheme().equalsNoCase("https")));
}

class CookieTest : public ::testing::Test {
protected:
  void SetUp() override { zv_test::setWallClock(kNow); }
  void TearDown() override {
    zv_test::releaseWallClock();
    for (const std::string &f : m_files) {
      std::remove(f.c_str());
      std::remove((f + ".new").c_str());
    }
  }
  // A file name of this test's own; removed when the test ends.
  std::string file(const char *name) {
    std::string path = "cookie_test_" + std::to_string(::getpid()) + "_" + name;
    m_files.push_back(path);
    return path;
  }
  void useFile(const std::string &path) {
    ZVConfigDB::instance()->set("network.cookie.database", path.c_str());
  }

  ZVTestPlatform m_platform;
  std::vector<std::string> m_files;
};

// --- One cookie -------------------------------------------------------------------

TEST_F(CookieTest, ParsesTheFieldsOfASetCookieValue) {
  ZVHttpCookie c(ZVUrl("http://h/app/x", false));
  ASSERT_TRUE(c.parse("sid=1; Path=/app; HttpOnly"));
  EXPECT_EQ(str(c.getName()), "sid");
  EXPECT_EQ(str(c.getValue()), "1");
  EXPECT_EQ(str(c.getDomain()), "h");
  EXPECT_EQ(str(c.getPath()), "/app");
  EXPECT_TRUE(c.isHttpOnly());
  EXPECT_FALSE(c.isSecure());
  EXPECT_FALSE(c.isPersistent());
  EXPECT_TRUE(c.matches(ZVUrl("http://h/app/y", false), false));
  EXPECT_FALSE(c.matches(ZVUrl("http://h/other", false), false));
  EXPECT_FALSE(c.matches(ZVUrl("http://h/app/y", false), true));
}

TEST_F(CookieTest, TheDefaultPathIsTheDirectoryOfTheUrl) {
  struct {
    const char *url, *path;
  } cases[] = {{"http://h/a/b/c.svg", "/a/b"}, {"http://h/page", ""}, {"http://h", "/"},
               {"http://h/a/", "/a"}};
  for (const auto &c : cases)
    EXPECT_EQ(str(ZVHttpCookie(ZVUrl(c.url, false)).getPath()), c.path) << c.url;
}

TEST_F(CookieTest, RefusesValuesWithoutANameValueItemOrWithALineFeed) {
  ZVHttpCookie c(ZVUrl("http://h/", false));
  ASSERT_TRUE(c.parse("a=1"));
  for (const char *bad : {"a", "a; b=2", "x=1\ndomain=.h.example.com; y=2"}) {
    EXPECT_FALSE(c.parse(ZVSubString(bad))) << bad;
    EXPECT_EQ(str(c.getName()), "a");
    EXPECT_EQ(str(c.getValue()), "1");
  }
  EXPECT_TRUE(c.parse(" \t\r\n"));  // blank: nothing changes
  EXPECT_EQ(str(c.getName()), "a");
  ASSERT_TRUE(c.parse("=v"));
  EXPECT_EQ(str(c.getName()), "");
  EXPECT_EQ(str(c.getValue()), "v");
}

TEST_F(CookieTest, NameAndValueKeepAtMost4096Bytes) {
  struct {
    size_t name, value, keptName, keptValue;
  } cases[] = {{10, 4086, 10, 4086}, {10, 5000, 10, 4086}, {5000, 3, 4096, 0},
               {4096, 1, 4096, 0},   {0, 1 << 20, 0, 4096}};
  for (const auto &c : cases) {
    const std::string text = std::string(c.name, 'n') + "=" + std::string(c.value, 'v');
    ZVHttpCookie cookie(ZVUrl("http://h/", false));
    ASSERT_TRUE(cookie.parse(ZVSubString(text.data(), unsigned(text.size()))));
    EXPECT_EQ(cookie.getName().getLength(), c.keptName) << c.name << " " << c.value;
    EXPECT_EQ(cookie.getValue().getLength(), c.keptValue) << c.name << " " << c.value;
  }
}

TEST_F(CookieTest, ReadsOnlyTheFixedExpiresLayout) {
  struct {
    const char *date;
    bool ok;
    int year = 0, mon = 0, mday = 0, hour = 0, min = 0, sec = 0;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, 94, 10, 6, 8, 49, 37},
      {"Sun, 06-Nov-1994 08:49:37 GMT", true, 94, 10, 6, 8, 49, 37},
      {"..., 6-Nov-1994 08:49:37 GMT", false},  // 28 bytes
      {"...,  6-Nov-1994 08:49:37 GMT", true, 94, 10, 6, 8, 49, 37},  // as "%e" writes it
      {"Sunday, 06-Nov-94 08:49:37 GMT", false},
      {"Sun Nov  6 08:49:37 1994     ", false},
      {"Sun, 06 nov 1994 08:49:37 GMT", false},  // month names are case-sensitive
      {"Sun, 06 Nov 1994 08:49:37 UTC", true, 94, 10, 6, 8, 49, 37},  // the zone is not read
      {"Sun, 06 Nov 2040 08:49:3x GMT", false},
      {"Sun, -6 Nov 1994 08:49:37 GMT", false},
      {"Fri, 31 Dec 9999 23:59:59 GMT", true, 8099, 11, 31, 23, 59, 59},
  };
  for (const auto &c : cases) {
    ZVHttpCookie cookie(ZVUrl("http://h/", false));
    EXPECT_EQ(cookie.parseExpires(ZVSubString(c.date)), c.ok) << c.date;
    EXPECT_EQ(cookie.isPersistent(), c.ok) << c.date;
    if (!c.ok)
      continue;
    const struct tm &t = cookie.getExpiry();
    EXPECT_EQ(t.tm_year, c.year) << c.date;
    EXPECT_EQ(t.tm_mon, c.mon) << c.date;
    EXPECT_EQ(t.tm_mday, c.mday) << c.date;
    EXPECT_EQ(t.tm_hour, c.hour) << c.date;
    EXPECT_EQ(t.tm_min, c.min) << c.date;
    EXPECT_EQ(t.tm_sec, c.sec) << c.date;
  }
}

TEST_F(CookieTest, TakesADomainOnlyOnADotBoundaryAndNeverAPublicSuffix) {
  struct {
    const char *host, *attribute, *domain;
  } cases[] = {
      {"a.b.c.d", ".b.c.d", ".b.c.d"},
      {"a.example.com", ".example.com", ".example.com"},
      {"a.example.com", "example.com", "a.example.com"},  // one dot: ignored
      {"x.a.example.com", "a.example.com", "a.example.com"},
      {"evilexample.com", ".example.com", "evilexample.com"},
      {"a.evilexample.com", ".xample.com", "a.evilexample.com"},
      {"www.example.co.uk", ".co.uk", "www.example.co.uk"},  // a public suffix
      {"www.example.co.uk", ".example.co.uk", ".example.co.uk"},
      {"x.city.kawasaki.jp", ".city.kawasaki.jp", ".city.kawasaki.jp"},  // an exception
      {"x.y.kawasaki.jp", ".y.kawasaki.jp", "x.y.kawasaki.jp"},          // under a wildcard
      {"10.1.2.3", ".1.2.3", "10.1.2.3"},                                // an IPv4 host
      {"localhost", "localhost", "localhost"},
      {"a.b.c.d", "A.B.C.D", "a.b.c.d"},  // compared exactly
  };
  for (const auto &c : cases) {
    ZVHttpCookie cookie(ZVUrl((std::string("http://") + c.host + "/").c_str(), false));
    const std::string value = std::string("n=v; domain=") + c.attribute;
    ASSERT_TRUE(cookie.parse(ZVSubString(value.c_str())));
    EXPECT_EQ(str(cookie.getDomain()), c.domain) << c.host << " " << c.attribute;
  }
}

TEST_F(CookieTest, MatchesByFlagsSchemeDomainAndPath) {
  struct {
    const char *set, *url;
    bool excludeHttpOnly, match;
  } cases[] = {
      {"n=v; secure", "https://a.b.c/", false, true},
      {"n=v; secure", "HTTPS://a.b.c/", false, true},
      {"n=v; secure", "http://a.b.c/", false, false},
      {"n=v; httpOnly", "http://a.b.c/", true, false},
      {"n=v; domain=.b.c.x", "http://x.a.b.c.x/", false, true},
      {"n=v; domain=.b.c.x", "http://B.C.X/", false, false},
      {"n=v", "http://A.B.C/", false, true},
      {"n=v; path=/", "http://a.b.c", false, true},
      {"n=v; path=/p", "http://a.b.c/p/q", false, true},
      {"n=v; path=/p", "http://a.b.c/pq", false, true},  // a plain prefix
      {"n=v; path=/p", "http://a.b.c/P", false, false},
      {"n=v; path=", "http://a.b.c/anything", false, true},
  };
  for (const auto &c : cases) {
    const char *host = std::string(c.set).find("b.c.x") != std::string::npos ? "http://a.b.c.x/"
                                                                             : "http://a.b.c/";
    ZVHttpCookie cookie(ZVUrl(host, false));
    ASSERT_TRUE(cookie.parse(ZVSubString(c.set)));
    EXPECT_EQ(cookie.matches(ZVUrl(c.url, false), c.excludeHttpOnly), c.match) << c.set << " " << c.url;
  }
  ZVHttpCookie local(ZVUrl("file:///tmp/x.svg", false));
  ASSERT_TRUE(local.parse("n=v"));
  EXPECT_TRUE(local.matches(ZVUrl("FILE:///elsewhere/y", false), false));
  EXPECT_FALSE(local.matches(ZVUrl("http://h/", false), false));
}

TEST_F(CookieTest, ReplacesOnlyItsOwnDomainOrOneAboveIt) {
  struct {
    const char *existingHost, *existingSet, *incomingHost, *incomingSet;
    bool protect, same;
  } cases[] = {
      {"a.example.com", "sid=1", "a.example.com", "sid=2; path=/other", false, true},
      {"x.example.com", "sid=1; domain=.example.com", "a.example.com", "sid=2", false, true},
      {"example.com", "sid=1", "evilexample.com", "sid=2", false, false},
      {"a.example.com", "sid=1", "x.example.com", "sid=2; domain=.example.com", false, false},
      {"a.example.com", "sid=1", "a.example.com", "SID=2", false, false},
      {"a.example.com", "sid=1; secure", "a.example.com", "sid=2", true, false},
      {"a.example.com", "sid=1; httpOnly", "a.example.com", "sid=2", true, false},
      {"a.example.com", "sid=1; httpOnly", "a.example.com", "sid=2", false, true},
  };
  for (const auto &c : cases) {
    ZVHttpCookie existing(ZVUrl((std::string("http://") + c.existingHost + "/").c_str(), false));
    ZVHttpCookie incoming(ZVUrl((std::string("http://") + c.incomingHost + "/").c_str(), false));
    ASSERT_TRUE(existing.parse(ZVSubString(c.existingSet)));
    ASSERT_TRUE(incoming.parse(ZVSubString(c.incomingSet)));
    EXPECT_EQ(ZVHttpCookie::isSameCookie(existing, incoming, c.protect), c.same)
        << c.existingHost << " " << c.existingSet << " <- " << c.incomingHost << " " << c.incomingSet;
  }
  ZVHttpCookie local(ZVUrl("file:///x", false)), remote(ZVUrl("http://h/", false));
  ASSERT_TRUE(local.parse("sid=1"));
  ASSERT_TRUE(remote.parse("sid=1"));
  EXPECT_FALSE(ZVHttpCookie::isSameCookie(local, remote, false));
  EXPECT_TRUE(ZVHttpCookie::isSameCookie(local, local, false));
}

TEST_F(CookieTest, SerialisesTheFileLine) {
  struct {
    const char *url, *set, *line;
  } cases[] = {
      {"http://h.example.com/a/b", "n=v; secure; httponly; expires=Sun, 06 Nov 1994 08:49:37 GMT",
       "domain=h.example.com; n=v; domain=h.example.com; path=/a; secure; httpOnly; "
       "expires=..., 06-Nov-1994 08:49:37 GMT"},
      {"file:///x", "n=; expires=Sun, 01 Jan 0999 00:00:00 GMT", "n=; expires=..., 01-Jan-0999 00:00:00 GMT"},
      {"http://h/", "=v; expires=Sun, 06 Nov 2094 08:49:37 GMT",
       "domain=h; =v; domain=h; path=/; expires=..., 06-Nov-2094 08:49:37 GMT"},
  };
  for (const auto &c : cases) {
    ZVHttpCookie cookie(ZVUrl(c.url, false));
    ASSERT_TRUE(cookie.parse(ZVSubString(c.set)));
    EXPECT_EQ(str(cookie.serialise()), c.line) << c.set;
  }
}

// --- The store ----------------------------------------------------------------------

TEST_F(CookieTest, AnEmptyStoreEnumeratesNothing) {
  ZVHttpCookieDB db;
  EXPECT_EQ(db.enumerateMatchingCookies(-1, ZVUrl("http://h/", false), false), -1);
  EXPECT_EQ(header(db, "http://h/"), "");
}

TEST_F(CookieTest, ExpiredCookiesAreRemovedWithoutSkippingTheNext) {
  ZVHttpCookieDB db;
  setCookie(db, "http://h/", "a=1; max-age=-1");
  setCookie(db, "http://h/", "b=2; max-age=-1");
  setCookie(db, "http://h/", "c=3");
  setCookie(db, "http://h/", "d=4; max-age=0");
  setCookie(db, "http://h/", "e=5; max-age=-100");
  setCookie(db, "http://h/", "f=6");
  EXPECT_EQ(db.getCount(), 6u);
  EXPECT_EQ(header(db, "http://h/"), "Cookie: c=3; d=4; f=6\r\n");
  EXPECT_EQ(db.getCount(), 3u);
  zv_test::setWallClock(kNow + 1);  // max-age=0 lasts until its second has passed
  EXPECT_EQ(header(db, "http://h/"), "Cookie: c=3; f=6\r\n");
  EXPECT_EQ(db.getCount(), 2u);
}

TEST_F(CookieTest, PlainHttpNeverOverwritesASecureCookie) {
  ZVHttpCookieDB db;
  setCookie(db, "https://h.example.com/", "sid=secret; secure");
  setCookie(db, "http://h.example.com/", "sid=forged");
  EXPECT_EQ(header(db, "https://h.example.com/"), "Cookie: sid=secret\r\n");
  EXPECT_EQ(db.getCount(), 1u);
  setCookie(db, "https://h.example.com/", "sid=new");
  EXPECT_EQ(header(db, "https://h.example.com/"), "Cookie: sid=new\r\n");
  // The default keeps the plain rule: the caller did not say.
  ZVHttpCookie c(ZVUrl("http://h.example.com/", false));
  ASSERT_TRUE(c.parse("sid=plain; secure"));
  ASSERT_TRUE(db.addCookie(c, false));
  EXPECT_EQ(header(db, "https://h.example.com/"), "Cookie: sid=plain\r\n");
}

TEST_F(CookieTest, WithoutAStateEveryOperationFails) {
  ZVMemoryTestSeam::failAfter(0, false);
  ZVHttpCookieDB *db = new ZVHttpCookieDB();  // the object itself fails: null
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(db, nullptr);
  ZVMemoryTestSeam::failAfter(1, false);
  db = new ZVHttpCookieDB();  // its state fails
  ZVMemoryTestSeam::disarm();
  ASSERT_NE(db, nullptr);
  ZVHttpCookie c(ZVUrl("http://h/", false));
  ASSERT_TRUE(c.parse("a=1"));
  EXPECT_FALSE(db->addCookie(c, false));
  EXPECT_EQ(db->enumerateMatchingCookies(-1, ZVUrl("http://h/", false), false), -1);
  EXPECT_FALSE(db->removeAll());
  EXPECT_FALSE(db->save());
  delete db;
}

// --- The file ----------------------------------------------------------------------

TEST_F(CookieTest, PersistentCookiesSurviveAReload) {
  const std::string path = file("reload");
  useFile(path);
  {
    ZVHttpCookieDB db;
    setCookie(db, "http://a.example.com/x/y", "p=1; max-age=86400; path=/x");
    setCookie(db, "http://a.example.com/", "s=2");  // session only
    setCookie(db, "https://a.example.com/", "q=3; domain=.example.com; secure; httponly; "
                                            "expires=Sun, 06 Nov 2094 08:49:37 GMT");
    setCookie(db, "http://a.example.com/", "d=4; max-age=2592000");
  }
  const std::string text = readAll(path);
  EXPECT_EQ(text,
            "domain=a.example.com; p=1; domain=a.example.com; path=/x; expires=..., 02-Jan-2020 00:00:00 GMT\n"
            "domain=.example.com; q=3; domain=.example.com; path=/; secure; httpOnly; "
            "expires=..., 06-Nov-2094 08:49:37 GMT\n"
            "domain=a.example.com; d=4; domain=a.example.com; path=/; expires=..., 31-Jan-2020 00:00:00 GMT\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  {
    ZVHttpCookieDB db;
    EXPECT_EQ(db.getCount(), 3u);
    EXPECT_EQ(header(db, "https://a.example.com/x/z"), "Cookie: p=1; q=3; d=4\r\n");
    EXPECT_TRUE(db.getCookie(1).isHttpOnly());
  }
  EXPECT_EQ(readAll(path), text);  // loading and saving again change nothing
}

TEST_F(CookieTest, AFileCookieNamedDomainStaysAFileCookie) {
  const std::string path = file("named");
  useFile(path);
  {
    ZVHttpCookieDB db;
    setCookie(db, "file:///doc.svg", "domain=.bank.example; max-age=1000");
    setCookie(db, "http://a.bank.example/", "domain=x; max-age=1000");
  }
  ZVHttpCookieDB db;
  EXPECT_EQ(header(db, "http://a.bank.example/"), "Cookie: domain=x\r\n");
  EXPECT_EQ(header(db, "file:///other.svg"), "Cookie: domain=.bank.example\r\n");
}

TEST_F(CookieTest, LoadingSkipsBrokenLinesAndWritesNothing) {
  const std::string path = file("broken");
  writeAll(path, "  \n"
                 "domain=a.b.c no semicolon here\n"
                 "domain=a.b.c; n=1; domain=a.b.c; expires=..., 01-Jan-2030 00:00:00 GMT\n"
                 "\t\n"
                 "garbage\n"
                 "domain=localhost; m=2; domain=localhost; expires=...,  1-Jan-2030 00:00:00 GMT\n"
                 "f=3; expires=..., 01-Jan-2030 00:00:00 GMT\n");
  const std::string before = readAll(path);
  useFile(path);
  m_platform.verbose = true;
  ZVHttpCookieDB *db = new ZVHttpCookieDB();
  EXPECT_EQ(readAll(path), before);
  EXPECT_EQ(m_platform.output(LOG_PROGRESS), "Loading network.cookie.database\n");
  EXPECT_EQ(header(*db, "http://a.b.c/"), "Cookie: n=1\r\n");
  EXPECT_EQ(header(*db, "http://localhost/"), "Cookie: m=2\r\n");
  EXPECT_EQ(header(*db, "file:///x"), "Cookie: f=3\r\n");
  delete db;  // saves
  EXPECT_NE(m_platform.output(LOG_PROGRESS).find("Saving Cookie DB\n"), std::string::npos);
  EXPECT_EQ(readAll(path),
            "domain=a.b.c; n=1; domain=a.b.c; path=/; expires=..., 01-Jan-2030 00:00:00 GMT\n"
            "domain=localhost; m=2; domain=localhost; path=/; expires=..., 01-Jan-2030 00:00:00 GMT\n"
            "f=3; expires=..., 01-Jan-2030 00:00:00 GMT\n");
}

TEST_F(CookieTest, RemovedCookiesStayRemoved) {
  const std::string path = file("removed");
  useFile(path);
  {
    ZVHttpCookieDB db;
    setCookie(db, "http://h.example.com/", "a=1; max-age=1000");
    EXPECT_TRUE(db.removeAll());
    EXPECT_EQ(db.getCount(), 0u);
  }
  EXPECT_EQ(readAll(path), "");  // the destructor wrote an empty file
  {
    ZVHttpCookieDB db;
    setCookie(db, "http://h.example.com/", "a=1; max-age=-1");
    EXPECT_NE(readAll(path), "");  // saved, expired as it is
    EXPECT_EQ(header(db, "http://h.example.com/"), "");  // removed from memory only
    EXPECT_NE(readAll(path), "");
  }
  EXPECT_EQ(readAll(path), "");  // the last save left it out
}

TEST_F(CookieTest, AFailedWriteLeavesTheOldFile) {
  const std::string path = file("kept");
  useFile(path);
  ZVHttpCookieDB db;
  setCookie(db, "http://h.example.com/", "a=1; max-age=1000");
  const std::string before = readAll(path);
  ASSERT_FALSE(before.empty());
  m_platform.failNextWrite = true;
  setCookie(db, "http://h.example.com/", "b=2; max-age=1000");
  EXPECT_EQ(readAll(path), before);
  zv_test::sweepAllocations([&] { db.save(); });
  EXPECT_NE(readAll(path), before);  // the last clean pass wrote both
  EXPECT_EQ(::access((path + ".new").c_str(), F_OK), -1);
}

TEST_F(CookieTest, APlatformStartedTwiceKeepsItsCookies) {
  const std::string path = file("platform");
  for (int round = 0; round < 2; ++round) {
    useFile(path);
    ASSERT_TRUE(m_platform.initialiseGlobals());
    ZVHttpCookieDB *db = ZVHttpCookieDB::instance();
    ASSERT_NE(db, nullptr);
    if (round == 0)
      setCookie(*db, "http://h.example.com/", "kept=yes; max-age=1000");
    EXPECT_EQ(header(*db, "http://h.example.com/"), "Cookie: kept=yes\r\n") << round;
    m_platform.finalise();
    EXPECT_EQ(ZVHttpCookieDB::instance(), nullptr);
  }
}

// --- Bad input and memory -------------------------------------------------------------

TEST_F(CookieTest, HugeInputKeepsTheRules) {
  std::string many = "n=v";
  for (int i = 0; i < 100000; ++i)
    many += "; a" + std::to_string(i) + "=x";
  many += "; max-age=10; secure";
  ZVHttpCookie c(ZVUrl("http://h/", false));
  ASSERT_TRUE(c.parse(ZVSubString(many.data(), unsigned(many.size()))));
  EXPECT_TRUE(c.isPersistent());
  EXPECT_TRUE(c.isSecure());
  const std::string big = "n=" + std::string(1 << 20, 'v') + "; path=/p";
  ASSERT_TRUE(c.parse(ZVSubString(big.data(), unsigned(big.size()))));
  EXPECT_EQ(c.getValue().getLength(), 4095u);
  EXPECT_EQ(str(c.getPath()), "/p");
  std::string quotes = "n=\"unbalanced; path=\"/q; secure";
  ASSERT_TRUE(c.parse(ZVSubString(quotes.c_str())));
  EXPECT_EQ(str(c.getValue()), "\"unbalanced");
  EXPECT_EQ(str(c.getPath()), "\"/q");
}

TEST_F(CookieTest, HugeMaxAgesOutlive2038) {
  struct {
    const char *age;
    int year;
  } cases[] = {{"2147483647", 2088}, {"99999999999999999999999", 9999}, {"-99999999999999999999", 1970},
               {"600000000", 2039}};
  for (const auto &c : cases) {
    ZVHttpCookie cookie(ZVUrl("http://h/", false));
    ASSERT_TRUE(cookie.parse(ZVSubString((std::string("n=v; max-age=") + c.age).c_str())));
    EXPECT_EQ(cookie.getExpiry().tm_year + 1900, c.year) << c.age;
    EXPECT_EQ(cookie.isExpired(), c.year == 1970) << c.age;
  }
}

TEST_F(CookieTest, AllocationFailuresLeaveNothingHalfDone) {
  const std::string path = file("sweep");
  writeAll(path, "domain=a.b.c; n=1; expires=..., 01-Jan-2030 00:00:00 GMT\n"
                 "domain=.b.c.d; m=2; domain=.b.c.d; path=/x; expires=..., 01-Jan-2030 00:00:00 GMT\n");
  useFile(path);
  const ZVUrl from("http://x.b.c.d/x/y", false), to("http://x.b.c.d/x/z", false);
  zv_test::sweepAllocations([&] {
    ZVHttpCookieDB *db = new ZVHttpCookieDB();
    if (!db)
      return;
    ZVHttpCookie c(from);
    if (c.parse("n=v; domain=.b.c.d; max-age=100; path=/x")) {
      EXPECT_EQ(str(c.getDomain()), ".b.c.d");
      db->addCookie(c, false);
    }
    ZVBufferedString out;
    db->appendCookieHeader(to, out);
    delete db;
  });
  // What the clean pass left: the loaded cookies and the added one.
  EXPECT_NE(readAll(path).find("n=v; domain=.b.c.d"), std::string::npos);
}

// --- RFC 6265 section 5 ----------------------------------------------------------------

// Each row sets its cookies (one Set-Cookie value a line) at `setAt` from
// `from`, then asks for the Cookie header of `to` at `askAt`.  `differs`
// marks rows where this store deliberately keeps its own rule against the
// RFC's (`header` is this store's answer).
struct Rfc6265Row {
  const char *what;
  const char *from;
  const char *setCookies;
  int64_t askAfter;  // [s] after setting
  const char *to;
  const char *header;
  bool differs;
};

const Rfc6265Row kRfc6265[] = {
    // 5.1.1 dates
    {"expires in the future", "http://h.example/", "a=1; expires=Wed, 09 Jun 2021 10:18:14 GMT", 0,
     "http://h.example/", "Cookie: a=1\r\n", false},
    {"expires in the past", "http://h.example/", "a=1; expires=Sun, 06 Nov 1994 08:49:37 GMT", 0,
     "http://h.example/", "", false},
    {"the expiry's own second still sends", "http://h.example/",
     "a=1; expires=Wed, 01 Jan 2020 00:00:10 GMT", 10, "http://h.example/", "Cookie: a=1\r\n", false},
    {"one second after the expiry", "http://h.example/", "a=1; expires=Wed, 01 Jan 2020 00:00:10 GMT",
     11, "http://h.example/", "", false},
    {"a date after 2038", "http://h.example/", "a=1; expires=Tue, 19 Jan 2038 03:14:08 GMT",
     int64_t(2147483647) - 1577836800, "http://h.example/", "Cookie: a=1\r\n", false},
    {"a date after 2038, passed", "http://h.example/", "a=1; expires=Tue, 19 Jan 2038 03:14:08 GMT",
     int64_t(2147483649) - 1577836800, "http://h.example/", "", false},
    {"two-digit year and long weekday: ignored, a session cookie", "http://h.example/",
     "a=1; expires=Sunday, 06-Nov-94 08:49:37 GMT", 0, "http://h.example/", "Cookie: a=1\r\n", true},
    {"asctime date: ignored", "http://h.example/", "a=1; expires=Sun Nov  6 08:49:37 1994", 0,
     "http://h.example/", "Cookie: a=1\r\n", true},
    // 5.2.2 Max-Age, and the last expiry attribute wins
    {"max-age 0 lasts its second", "http://h.example/", "a=1; max-age=0", 0, "http://h.example/",
     "Cookie: a=1\r\n", true},
    {"max-age negative", "http://h.example/", "a=1; max-age=-5", 0, "http://h.example/", "", false},
    {"max-age beats an earlier expires", "http://h.example/",
     "a=1; expires=Sun, 06 Nov 1994 08:49:37 GMT; max-age=100", 50, "http://h.example/",
     "Cookie: a=1\r\n", false},
    {"expires beats an earlier max-age", "http://h.example/",
     "a=1; max-age=100; expires=Sun, 06 Nov 1994 08:49:37 GMT", 0, "http://h.example/", "", true},
    {"max-age not a number reads 0", "http://h.example/", "a=1; max-age=soon", 1, "http://h.example/",
     "", true},
    // 5.2 parsing
    {"names and values are not trimmed", "http://h.example/", " a = 1 ", 0, "http://h.example/",
     "Cookie: a = 1\r\n", true},
    {"an empty name is kept", "http://h.example/", "=1", 0, "http://h.example/", "Cookie: =1\r\n", true},
    {"attribute names ignore case", "http://h.example/", "a=1; PATH=/p; MAX-AGE=-1", 0,
     "http://h.example/p", "", false},
    {"unknown attributes are ignored", "http://h.example/", "a=1; SameSite=Lax; priority", 0,
     "http://h.example/", "Cookie: a=1\r\n", false},
    // 5.1.3 and 5.2.3 domains
    {"a host-only cookie", "http://a.example.com/", "a=1", 0, "http://b.a.example.com/", "", false},
    {"domain with a leading dot", "http://a.example.com/", "a=1; domain=.example.com", 0,
     "http://b.example.com/", "Cookie: a=1\r\n", false},
    {"domain without a leading dot, one dot", "http://a.example.com/", "a=1; domain=example.com", 0,
     "http://b.example.com/", "", true},
    {"domain of another site", "http://a.example.com/", "a=1; domain=.example.org", 0,
     "http://b.example.org/", "", false},
    {"domain on no dot boundary", "http://badexample.com/", "a=1; domain=.xample.com", 0,
     "http://x.xample.com/", "", false},
    {"domain a public suffix", "http://a.example.co.uk/", "a=1; domain=.co.uk", 0,
     "http://other.co.uk/", "", false},
    {"domain of an IPv4 host", "http://10.1.2.3/", "a=1; domain=.1.2.3", 0, "http://11.1.2.3/", "",
     false},
    {"domain matching ignores case", "http://a.example.com/", "a=1; domain=.example.com", 0,
     "http://B.EXAMPLE.COM/", "Cookie: a=1\r\n", false},
    // 5.1.4 paths
    {"default path", "http://h.example/a/b/c", "a=1", 0, "http://h.example/a/b/d", "Cookie: a=1\r\n",
     false},
    {"default path, another directory", "http://h.example/a/b/c", "a=1", 0, "http://h.example/a/x",
     "", false},
    {"path on no '/' boundary still matches", "http://h.example/", "a=1; path=/app", 0,
     "http://h.example/application", "Cookie: a=1\r\n", true},
    // 5.3 storage and 5.4 the header
    {"secure only over https", "https://h.example/", "a=1; secure", 0, "http://h.example/", "", false},
    {"httpOnly is sent over HTTP", "http://h.example/", "a=1; httponly", 0, "http://h.example/",
     "Cookie: a=1\r\n", false},
    {"a newer cookie replaces an older of the same name", "http://h.example/", "a=1\na=2; path=/x", 0,
     "http://h.example/x", "Cookie: a=2\r\n", true},
    {"cookies in the order they were set", "http://h.example/", "b=2\na=1\nc=3", 0,
     "http://h.example/", "Cookie: b=2; a=1; c=3\r\n", true},
};

TEST_F(CookieTest, FollowsRfc6265SectionFive) {
  for (const Rfc6265Row &row : kRfc6265) {
    zv_test::setWallClock(kNow);
    ZVHttpCookieDB db;
    std::stringstream lines(row.setCookies);
    std::string line;
    while (std::getline(lines, line))
      setCookie(db, row.from, line.c_str());
    zv_test::setWallClock(kNow + row.askAfter);
    EXPECT_EQ(header(db, row.to), row.header) << row.what << (row.differs ? " (differs from the RFC)" : "");
  }
}

}  // namespace

// The authentication store: challenges, sessions and their headers against
// RFC 2617 section 3.5, RFC 7616 section 3.9.1 and RFC 7617, Digest forms
// recomputed with Python's hashlib, the question to the host, entries and
// the digest file.
#include "core/ZVBase64.h"
#include "core/ZVConfigDB.h"
#include "net/ZVAuthNotification.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVMD5.h"
#include "net/ZVUrl.h"
#include "net/internal/ZVAuthTestSeam.h"
#include "platform/ZVApp.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestApp.h"
#include "tests/support/ZVTestPlatform.h"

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

std::string str(const ZVString &s) { return s.isEmpty() ? std::string() : std::string(s.getChars(), s.getLength()); }

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A quoted or bare parameter of a header line.
std::string param(const std::string &header, const std::string &name) {
  size_t at = header.find(" " + name + "=");
  if (at == std::string::npos)
    return "<none>";
  at += name.size() + 2;
  if (header[at] == '"')
    return header.substr(at + 1, header.find('"', at + 1) - at - 1);
  return header.substr(at, header.find(',', at) - at);
}

// The Digest response as Python's hashlib computes it from the RFC's
// formulas (every argument passed as text).
std::string hashlibResponse(const std::string &user, const std::string &realm, const std::string &password,
                            const std::string &method, const std::string &uri, const std::string &nonce,
                            const std::string &nc, const std::string &cnonce, const std::string &qop,
                            const std::string &algorithm, const std::string &body) {
  const std::string script =
      "import hashlib,sys\n"
      "h=lambda s: hashlib.md5(s.encode('latin-1')).hexdigest()\n"
      "u,r,p,m,uri,n,nc,cn,q,a,b=sys.argv[1:]\n"
      "ha1=h(u+':'+r+':'+p)\n"
      "ha1=h(ha1+':'+n+':'+cn) if a=='MD5-sess' else ha1\n"
      "ha2=h(m+':'+uri+':'+h(b)) if q=='auth-int' else h(m+':'+uri)\n"
      "print(h(ha1+':'+n+':'+nc+':'+cn+':'+q+':'+ha2) if q else h(ha1+':'+n+':'+ha2))\n";
  std::string command = "python3 -c \"$ZV_SCRIPT\"";
  for (const std::string *a : {&user, &realm, &password, &method, &uri, &nonce, &nc, &cnonce, &qop, &algorithm, &body})
    command += " '" + *a + "'";
  ::setenv("ZV_SCRIPT", script.c_str(), 1);
  FILE *p = ::popen(command.c_str(), "r");
  if (!p)
    return "<no python>";
  char line[128] = {0};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  std::string out = got ? line : "<no answer>";
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

class AuthTest : public ::testing::Test {
protected:
  ~AuthTest() override {
    ZVAuthTestSeam::setClientNonce(nullptr);
    ZVApp::deleteAllApps();
    for (const std::string &f : m_files) {
      std::remove(f.c_str());
      std::remove((f + ".new").c_str());
    }
  }
  std::string file(const char *name) {
    std::string path = "auth_test_" + std::to_string(::getpid()) + "_" + name;
    m_files.push_back(path);
    return path;
  }
  void useFile(const std::string &path) { ZVConfigDB::instance()->set("network.digest.database", path.c_str()); }

  ZVTestPlatform m_platform;
  std::vector<std::string> m_files;
  std::vector<std::string> m_viewLog;  // outlives the views
};

// --- Reference headers ----------------------------------------------------------------

TEST_F(AuthTest, Rfc2617ExampleGivesTheRfcsResponse) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "www.nowhere.org", "testrealm@host.com", "Mufasa", "Circle Of Life"));
  ZVAuthTestSeam::setClientNonce("0a4f113b");
  const ZVUrl url("http://www.nowhere.org/dir/index.html", false);
  ZVHttpAuthSession *s = db.handleChallenge(
      url, "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
           "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getQop(), ZVHttpAuthSession::QOP_AUTH);
  EXPECT_EQ(str(s->addAuthorization("GET", url)),
            "Authorization: Digest username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", qop=\"auth\", "
            "nc=00000001, cnonce=\"0a4f113b\", response=\"6629fae49393a05397450978507c4ef1\", "
            "algorithm=MD5, opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  EXPECT_EQ(param(str(s->addAuthorization("GET", url)), "nc"), "00000002");
}

TEST_F(AuthTest, Rfc7616Md5ExampleGivesTheRfcsResponse) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "www.example.org", "http-auth@example.org", "Mufasa", "Circle of Life"));
  ZVAuthTestSeam::setClientNonce("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
  const ZVUrl url("http://www.example.org/dir/index.html", false);
  ZVHttpAuthSession *s = db.handleChallenge(
      url, "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
           "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
           "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  ASSERT_NE(s, nullptr);
  const std::string h = str(s->addAuthorization("GET", url));
  EXPECT_EQ(param(h, "response"), "8ca523f5e9506fed4657c9700eebdbec") << h;
  EXPECT_EQ(param(h, "qop"), "auth");
  EXPECT_EQ(param(h, "opaque"), "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS");
}

TEST_F(AuthTest, Rfc7617BasicHeaderAndItsSpace) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "h", "WallyWorld", "Aladdin", "open sesame"));
  ZVHttpAuthSession *s = db.handleChallenge(ZVUrl("http://h/x", false), "Basic realm=\"WallyWorld\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s->addAuthorization("GET", ZVUrl("http://h/x", false))),
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_TRUE(s->covers(ZVUrl("http://h/any", false)));
  EXPECT_TRUE(s->covers(ZVUrl("http://h:80/y", false)));
  EXPECT_FALSE(s->covers(ZVUrl("https://h/", false)));
  EXPECT_FALSE(s->covers(ZVUrl("http://h:8080/", false)));
  EXPECT_EQ(db.findSession(ZVUrl("http://h/z", false)), s);
  EXPECT_EQ(db.findSession(ZVUrl("http://other/z", false)), nullptr);
}

TEST_F(AuthTest, DigestFormsAgreeWithHashlib) {
  struct {
    const char *challengeTail, *qop, *algorithm;
    const char *body;
  } cases[] = {
      {"", "", "MD5", ""},
      {", algorithm=MD5-sess", "", "MD5-sess", ""},
      {", qop=\"auth\", algorithm=\"MD5-sess\"", "auth", "MD5-sess", ""},
      {", qop=\"auth-int\"", "auth-int", "MD5", "<svg/>"},
      {", qop=\"auth-int\", algorithm=md5-SESS", "auth-int", "MD5-sess", "a=1&b=2"},
      {", qop=\"auth-conf\"", "", "MD5", ""},  // nothing this store speaks: no qop
  };
  for (const auto &c : cases) {
    ZVHttpAuthDB db;
    ASSERT_TRUE(db.create("https", "h.example", "", "u ser", "pa:ss"));
    const ZVUrl url("https://h.example/a/b?x=1&y", false);
    const std::string challenge = std::string("Digest realm=\"R m\", nonce=\"n0nce\"") + c.challengeTail;
    ZVHttpAuthSession *s = db.handleChallenge(url, ZVSubString(challenge.c_str()));
    ASSERT_NE(s, nullptr) << challenge;
    const std::string h = str(s->addAuthorization("POST", url, ZVSubString(c.body)));
    EXPECT_EQ(param(h, "cnonce").size(), 32u) << h;
    EXPECT_EQ(param(h, "uri"), "/a/b?x=1&y");
    EXPECT_EQ(param(h, "algorithm"), std::string(c.algorithm) == "MD5" ? "MD5" : "MD5-SESS");
    EXPECT_EQ(param(h, "qop"), *c.qop ? c.qop : "<none>") << h;
    EXPECT_EQ(param(h, "response"),
              hashlibResponse("u ser", "R m", "pa:ss", "POST", "/a/b?x=1&y", "n0nce", *c.qop ? "00000001" : "",
                              param(h, "cnonce"), c.qop, c.algorithm, c.body))
        << h;
  }
}

TEST_F(AuthTest, Ha1AlwaysTakesTheChallengesRealmEvenAnEmptyOne) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "h", "", "u", "p"));
  ZVHttpAuthSession *s = db.handleChallenge(ZVUrl("http://h/", false), "Digest nonce=\"n\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s->getSecret()), str(zv_md5Hex("u::p")));
}

// --- Challenges and sessions ----------------------------------------------------------

TEST_F(AuthTest, NonceCountsAndStaleChallengesUpdateInPlace) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "h", "R", "u", "p"));
  const ZVUrl url("http://h/doc", false);
  ZVHttpAuthSession *s = db.handleChallenge(url, "Digest realm=\"R\", qop=\"auth\", algorithm=MD5, nonce=\"a\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(param(str(s->addAuthorization("GET", url)), "nc"), "00000001");
  EXPECT_EQ(param(str(s->addAuthorization("GET", url)), "nc"), "00000002");
  const std::string cnonce = str(s->getClientNonce());
  EXPECT_EQ(db.handleChallenge(url, "Digest realm=\"R\", qop=\"auth\", nonce=\"a\", stale=true"), s);
  EXPECT_EQ(param(str(s->addAuthorization("GET", url)), "nc"), "00000004");  // the same nonce counts on
  EXPECT_EQ(db.handleChallenge(url, "Digest realm=\"R\", nonce=\"b\", stale=TRUE"), s);
  EXPECT_EQ(s->getNonceCount(), 1u);
  EXPECT_NE(str(s->getClientNonce()), cnonce);
  EXPECT_EQ(db.getSessions().getCount(), 1u);
  // A fresh challenge replaces the session.
  ZVHttpAuthSession *fresh = db.handleChallenge(url, "Digest realm=\"R\", nonce=\"c\"");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(db.getSessions().getCount(), 1u);
  EXPECT_EQ(db.getSessions()[0], fresh);
}

TEST_F(AuthTest, ReadsChallengesByteForByte) {
  struct {
    const char *challenge;
    bool ok;
    const char *realm = "", *nonce = "", *opaque = "";
    unsigned qop = 0, algorithm = 0;
  } cases[] = {
      {"Basic realm=\"R\"", true, "R", "", "", 0, 0},
      {"basic realm=R", true, "R", "", "", 0, 0},
      {"BASIC realm=\"a, b\", x=\"y,z\"", true, "a, b", "", "", 0, 0},
      {"Digest realm=\"R\", nonce=\"n\", opaque=\"o\", qop=\"auth-int\", algorithm=\"MD5-sess\"", true, "R",
       "n", "o", 2, 1},
      {"Digest realm=\"R\",nonce=\"n\"", true, "R", "n", "", 0, 0},
      {"Digest realm=\"R\", unknown=\"a,b\", nonce=\"n\"", true, "R", "n", "", 0, 0},
      {"Digest Realm=\"R\", nonce=\"n\"", true, "", "n", "", 0, 0},  // names are case-sensitive
      {"Digest realm=\"R", false},
      {"Digest nonce=\"n", false},
      {"Digest nonce=\"", false},
      {"Digest qop=\"auth", false},
      {"Digest domain=", false},
      {"Digest domain=\"/a", false},
      {"Digest stale=maybe", false},
      {"Negotiate abc", false},
      {"Digest realm=\"R\r\nX-Injected: 1\", nonce=\"n\"", false},
      {"Digest realm=\"R\", nonce=\"n\",", true, "R", "n", "", 0, 0},
      {"Digest ,,,, , ,", true, "", "", "", 0, 0},
  };
  for (const auto &c : cases) {
    ZVHttpAuthDB db;
    ASSERT_TRUE(db.create("http", "h", "", "u", "p"));
    ZVHttpAuthSession *s = db.handleChallenge(ZVUrl("http://h/", false), ZVSubString(c.challenge));
    ASSERT_EQ(s != nullptr, c.ok) << c.challenge;
    if (!s)
      continue;
    EXPECT_EQ(str(s->getRealm()), c.realm) << c.challenge;
    EXPECT_EQ(str(s->getNonce()), c.nonce) << c.challenge;
    EXPECT_EQ(str(s->getOpaque()), c.opaque) << c.challenge;
    EXPECT_EQ(unsigned(s->getQop()), c.qop) << c.challenge;
    EXPECT_EQ(unsigned(s->getAlgorithm()), c.algorithm) << c.challenge;
  }
}

TEST_F(AuthTest, DomainsLimitAndWidenTheSpace) {
  struct {
    const char *scheme, *domain;
    std::vector<std::pair<const char *, bool>> urls;
  } cases[] = {
      {"Digest", "\"/a /b\"", {{"http://h/a/x", true}, {"http://h/b", true}, {"http://h/c", false}}},
      {"Digest", "\"/a http://other/z\"", {{"http://h/a", true}, {"http://other/z/1", true}, {"http://h/", false}}},
      {"Basic", "\"/a http://other/z\"", {{"http://h/a", true}, {"http://other/z/1", false}}},
      {"Basic", "\"http://other/\"", {{"http://h/anything", true}, {"http://other/", false}}},
      {"Basic", "\"https://h/a\"", {{"http://h/a", true}, {"https://h/a", false}}},
  };
  for (const auto &c : cases) {
    ZVHttpAuthDB db;
    ASSERT_TRUE(db.create("http", "h", "", "u", "p"));
    const std::string challenge = std::string(c.scheme) + " realm=\"R\", nonce=\"n\", domain=" + c.domain;
    ZVHttpAuthSession *s = db.handleChallenge(ZVUrl("http://h/a/start", false), ZVSubString(challenge.c_str()));
    ASSERT_NE(s, nullptr) << challenge;
    for (const auto &u : c.urls)
      EXPECT_EQ(s->covers(ZVUrl(u.first, false)), u.second) << challenge << " " << u.first;
  }
}

struct Answerer : ZVAppNotificationListener {
  bool notify(ZVAppNotification &n) override {
    seen.push_back(n.getType());
    ZVAuthNotification &a = static_cast<ZVAuthNotification &>(n);
    seen.push_back(str(a.getAuthType()) + " " + str(a.getUrl().toString(false)) + " " +
                   std::string(a.getRealm().data, a.getRealm().length));
    a.user = "typed";
    a.password = "secret";
    return answer;
  }
  bool answer = true;
  std::vector<std::string> seen;
};

TEST_F(AuthTest, AsksTheFirstViewWhenNoEntryFits) {
  ZVHttpAuthDB db;
  const ZVUrl url("http://h/p", false);
  EXPECT_EQ(db.handleChallenge(url, "Basic realm=\"R\""), nullptr);  // no view to ask
  TestApp *app = new TestApp(m_viewLog);
  ZVAppView *view = ZVApp::createView(*app, *m_platform.createPlatformView(32, 32));
  ASSERT_NE(view, nullptr);
  Answerer answerer;
  view->setNotificationListener(answerer);
  answerer.answer = false;
  EXPECT_EQ(db.handleChallenge(url, "Basic realm=\"R\""), nullptr);
  answerer.answer = true;
  ZVHttpAuthSession *s = db.handleChallenge(url, "Basic realm=\"R\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s->addAuthorization("GET", url)), "Authorization: Basic " + str(zv_base64_encode("typed:secret")));
  EXPECT_EQ(answerer.seen, (std::vector<std::string>{"AuthNotification", "digest http://h/p R", "AuthNotification",
                                                     "digest http://h/p R"}));
  EXPECT_EQ(db.getEntries().getCount(), 0u);  // typed credentials are not stored
}

// --- Entries and the file -------------------------------------------------------------

TEST_F(AuthTest, CreateReplacesOnlyAnEntryTheNewOneMatches) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "h", "", "any", "1"));
  ASSERT_TRUE(db.create("http", "h", "R", "r", "2"));  // replaces the any-realm entry
  ASSERT_EQ(db.getEntries().getCount(), 1u);
  EXPECT_EQ(str(db.getEntries()[0]->getUser()), "r");
  ASSERT_TRUE(db.create("HTTP", "h", "", "any", "3"));  // "R" is not empty: kept
  EXPECT_EQ(db.getEntries().getCount(), 2u);
}

TEST_F(AuthTest, ReadsTheThreeLineFormsAndReportsBadLines) {
  const std::string path = file("forms");
  const std::string ha1 = "0123456789abcdef0123456789abcdef";
  writeAll(path, "\n  1http h R u " + str(zv_base64_encode("pw")) + "  \n"
                 "\n"
                 "http h R u " + ha1 + "\n"
                 "https h u2 " + str(zv_base64_encode("pw2")) + "\n"
                 "http h u\n"
                 "http h R u " + ha1.substr(1) + "\n"
                 "http h u3 !!!\n"
                 "1http h%20x R%2 %41%zz " + str(zv_base64_encode("p w")) + "\n");
  useFile(path);
  ZVHttpAuthDB db;
  const auto &e = db.getEntries();
  ASSERT_EQ(e.getCount(), 4u);
  EXPECT_FALSE(e[0]->isHA1());
  EXPECT_EQ(str(e[0]->getRealm()), "R");
  EXPECT_EQ(str(e[0]->getSecret()), "pw");
  EXPECT_TRUE(e[1]->isHA1());
  EXPECT_EQ(str(e[1]->getSecret()), ha1);
  EXPECT_EQ(str(e[2]->getRealm()), "");
  EXPECT_EQ(str(e[2]->getSecret()), "pw2");
  EXPECT_EQ(str(e[3]->getHost()), "h x");
  EXPECT_EQ(str(e[3]->getRealm()), "R%2");
  EXPECT_EQ(str(e[3]->getUser()), "A%zz");
  EXPECT_EQ(str(e[3]->getSecret()), "p w");
  EXPECT_EQ(m_platform.output(LOG_ERROR), "Invalid digest at line 4.\nInvalid digest size (ha1) at line 5.\n");
}

TEST_F(AuthTest, TheFileReadsBackWhateverItsFieldsHold) {
  const std::string path = file("roundtrip");
  useFile(path);
  m_platform.verbose = true;
  {
    ZVHttpAuthDB db;
    ASSERT_TRUE(db.create("http", "h", "realm with spaces 100%", "u", "p"));
    ASSERT_TRUE(db.create("1x", "h", "", "#user\t", "p2"));
    ASSERT_TRUE(db.create("http", "h2", "", "u", ""));  // an empty password does not survive
  }
  EXPECT_NE(m_platform.output(LOG_PROGRESS).find("Saved Digest DB:" + path + "\n"), std::string::npos);
  const std::string text = readAll(path);
  EXPECT_EQ(text.substr(0, 2), "# ");
  EXPECT_NE(text.find("not encryption"), std::string::npos);
  EXPECT_NE(text.find("1http h realm%20with%20spaces%20100%25 u cA==\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  m_platform.clearOutput();
  {
    ZVHttpAuthDB db;
    EXPECT_EQ(m_platform.output(LOG_PROGRESS), "Loaded Digest DB:" + path + "\n");
    EXPECT_EQ(m_platform.output(LOG_ERROR), "");
    ASSERT_EQ(db.getEntries().getCount(), 2u);
    EXPECT_EQ(str(db.getEntries()[0]->getRealm()), "realm with spaces 100%");
    EXPECT_EQ(str(db.getEntries()[1]->getProtocol()), "1x");
    EXPECT_EQ(str(db.getEntries()[1]->getUser()), "#user\t");
  }
  EXPECT_EQ(readAll(path).find("h2"), std::string::npos);
}

TEST_F(AuthTest, AFileThatCouldNotBeReadIsNeverOverwritten) {
  const std::string path = file("unreadable");
  writeAll(path, "http h u " + str(zv_base64_encode("pw")) + "\n");
  ::chmod(path.c_str(), 0);
  useFile(path);
  if (::access(path.c_str(), R_OK) == 0)
    GTEST_SKIP() << "running as a user who reads every file";
  {
    ZVHttpAuthDB db;
    EXPECT_EQ(db.getEntries().getCount(), 0u);
    EXPECT_TRUE(db.create("http", "h", "", "u", "new"));  // used, not written
  }
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(readAll(path), "http h u " + str(zv_base64_encode("pw")) + "\n");
}

TEST_F(AuthTest, APlatformStartedTwiceKeepsItsCredentials) {
  const std::string path = file("platform");
  for (int round = 0; round < 2; ++round) {
    useFile(path);
    ASSERT_TRUE(m_platform.initialiseGlobals());
    ZVHttpAuthDB *db = ZVHttpAuthDB::instance();
    ASSERT_NE(db, nullptr);
    if (round == 0) {
      ASSERT_TRUE(db->create("http", "h", "R", "u", "p"));
    }
    ASSERT_EQ(db->getEntries().getCount(), 1u) << round;
    EXPECT_NE(db->handleChallenge(ZVUrl("http://h/", false), "Basic realm=\"R\""), nullptr);
    m_platform.finalise();
  }
}

// --- Bad input and memory ---------------------------------------------------------------

TEST_F(AuthTest, StartingThePlatformShortOfMemoryNeverLosesAFile) {
  const std::string digest = file("start_digest"), cookies = file("start_cookies");
  const std::string digestText = "1http h R u " + str(zv_base64_encode("pw")) + "\n";
  const std::string cookieText = "domain=a.b.c; n=1; domain=a.b.c; path=/; expires=..., 01-Jan-2094 00:00:00 GMT\n";
  writeAll(digest, digestText);
  writeAll(cookies, cookieText);
  zv_test::sweepAllocations([&] {
    ZVConfigDB *config = ZVConfigDB::instance();
    if (!config || !config->set("network.digest.database", digest.c_str()) ||
        !config->set("network.cookie.database", cookies.c_str())) {
      m_platform.finalise();
      return;
    }
    const unsigned long before = ZVMemoryTestSeam::injectedFailures();
    const bool started = m_platform.initialiseGlobals();
    // A store whose file could not be read (for want of memory too) starts
    // empty and never writes it; any other failure fails the start.
    if (ZVMemoryTestSeam::injectedFailures() == before) {
      EXPECT_TRUE(started);
      EXPECT_EQ(ZVHttpAuthDB::instance()->getEntries().getCount(), 1u);
      EXPECT_EQ(ZVHttpCookieDB::instance()->getCount(), 1u);
    }
    m_platform.finalise();  // frees what was made, saving only stores loaded whole
  });
  // No pass that ran out of memory wrote over the files.
  EXPECT_NE(readAll(digest).find(digestText), std::string::npos);
  EXPECT_EQ(readAll(cookies), cookieText);
}

TEST_F(AuthTest, HeadersNeverCarryLineBreaks) {
  ZVHttpAuthDB db;
  ASSERT_TRUE(db.create("http", "h", "", "u\r\nX-Injected: 1", "p"));
  ZVHttpAuthSession *s = db.handleChallenge(ZVUrl("http://h/", false), "Digest nonce=\"n\"");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s->addAuthorization("GET", ZVUrl("http://h/", false))), "");
}

TEST_F(AuthTest, AllocationFailuresLeaveNothingHalfDone) {
  const std::string path = file("sweep");
  writeAll(path, "1http h R u " + str(zv_base64_encode("pw")) + "\nhttp h R u 0123456789abcdef0123456789abcdef\n");
  useFile(path);
  const ZVUrl url("http://h/a/b?q", false);
  zv_test::sweepAllocations([&] {
    ZVHttpAuthDB *db = new ZVHttpAuthDB();
    if (!db)
      return;
    db->create("http", "h", "R2", "u", "p");
    ZVHttpAuthSession *s = db->handleChallenge(
        url, "Digest realm=\"R\", nonce=\"n\", qop=\"auth-int\", algorithm=MD5-sess, domain=\"/a /b\"");
    if (s) {
      const ZVString h = s->addAuthorization("PUT", url, "body");
      EXPECT_TRUE(h.isEmpty() || ZVSubString(h).startsWith("Authorization: Digest "));
    }
    db->handleChallenge(url, "Basic realm=\"R2\"");
    delete db;
  });
  // Only passes that loaded the file whole may write it: both lines are there.
  const std::string text = readAll(path);
  EXPECT_NE(text.find("1http h R u "), std::string::npos) << text;
  EXPECT_NE(text.find("http h R u 0123456789abcdef0123456789abcdef"), std::string::npos) << text;
}

}  // namespace

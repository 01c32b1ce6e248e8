// Challenges from lighttpd's mod_auth on loopback (Basic and Digest with
// MD5 and qop "auth", over user files the test writes): a stored
// credential answers the 401 with one restart; a wrong password ends at
// the third challenge.
#include "net/ZVHttpManager.h"

#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpRequest.h"
#include "tests/support/HttpQueuedTest.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>
#include <cstdio>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::HttpRecorder;

namespace {

// The htdigest line's hash, from Python's hashlib (independent of the
// library's own MD5).
std::string md5Hex(const std::string &s) {
  const std::string command = "python3 -c \"import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())\" '" + s + "'";
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char line[64] = {0};
    if (fgets(line, sizeof line, p))
      out = line;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

class HttpLighttpdTest : public zv_test::HttpQueuedTest {
protected:
  void SetUp() override {
    if (!zv_test::haveProgram("lighttpd") && access("/usr/sbin/lighttpd", X_OK) != 0)
      GTEST_SKIP() << "lighttpd is not installed";
    startPlatform();
    const std::string &d = folder.path();
    mkdir((d + "/www").c_str(), 0755);
    mkdir((d + "/www/basic").c_str(), 0755);
    mkdir((d + "/www/digest").c_str(), 0755);
    folder.write("www/basic/f", "basic body");
    folder.write("www/digest/f", "digest body");
    folder.write("users", "ann:vault:" + md5Hex("ann:vault:s3cret") + "\n");
    port = zv_test::freePort();
    folder.write("lighttpd.conf",
                 "server.document-root = \"" + d + "/www\"\n"
                 "server.bind = \"127.0.0.1\"\n"
                 "server.port = " + std::to_string(port) + "\n"
                 "server.errorlog = \"" + d + "/error.log\"\n"
                 "server.modules = (\"mod_auth\", \"mod_authn_file\")\n"
                 "auth.backend = \"htdigest\"\n"
                 "auth.backend.htdigest.userfile = \"" + d + "/users\"\n"
                 "auth.require = (\n"
                 "  \"/basic/\" => (\"method\" => \"basic\", \"realm\" => \"vault\", "
                 "\"require\" => \"valid-user\"),\n"
                 "  \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"vault\", "
                 "\"algorithm\" => \"MD5\", \"require\" => \"valid-user\"))\n");
    const char *lighttpd = zv_test::haveProgram("lighttpd") ? "lighttpd" : "/usr/sbin/lighttpd";
    ASSERT_TRUE(server.start({lighttpd, "-D", "-f", d + "/lighttpd.conf"}));
    ASSERT_TRUE(zv_test::waitForPort(port));
  }
  HttpRecorder &fetch(const std::string &path) {
    HttpRecorder &r = queue("http://127.0.0.1:" + std::to_string(port) + path);
    EXPECT_TRUE(runUntilFinished({&r}));
    return r;
  }
  void store(const char *password) {
    ASSERT_TRUE(ZVHttpAuthDB::instance()->create(ZVString("http"), ZVString("127.0.0.1"),
                                                 ZVString("vault"), ZVString("ann"),
                                                 ZVString(password)));
  }

  zv_test::TempFolder folder;
  zv_test::ChildProcess server;
  unsigned short port = 0;
};

TEST_F(HttpLighttpdTest, StoredCredentialsAnswerBasicAndDigest) {
  store("s3cret");
  for (const char *kind : {"basic", "digest"}) {
    SCOPED_TRACE(kind);
    HttpRecorder &r = fetch(std::string("/") + kind + "/f");
    EXPECT_EQ(r.finalState(), 4);
    EXPECT_EQ(r.request->getStatus(), 200u);
    EXPECT_EQ(r.body, std::string(kind) + " body");
    EXPECT_EQ(r.restarts, 1);
  }
}

TEST_F(HttpLighttpdTest, AWrongPasswordEndsAtTheThirdChallenge) {
  store("wrong");
  for (const char *kind : {"basic", "digest"}) {
    SCOPED_TRACE(kind);
    HttpRecorder &r = fetch(std::string("/") + kind + "/f");
    EXPECT_EQ(r.finalState(), 5);
    EXPECT_EQ(r.request->getStatus(), 401u);
    EXPECT_EQ(r.request->getAuthCounter(), 3u);
    EXPECT_LE(r.restarts, 2);
  }
}

}  // namespace

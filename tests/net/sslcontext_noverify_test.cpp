// "ssl.verify" false in any case: no server verification, said once in the
// log; a self-signed server and one for another name then both work.
#include "net/ZVSslContext.h"

#include "core/ZVConfigDB.h"
#include "tests/net/TlsOwner.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;
using namespace std::chrono_literals;

TEST(SslContextWithoutVerification, UntrustedServersWorkAndTheChoiceIsLoggedOnce) {
  zv_test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  ZVTestPlatform platform;
  ZVConfigDB::instance()->set("ssl.cafile", ca.path("root.pem").c_str());
  ZVConfigDB::instance()->set("ssl.verify", "FALSE");
  for (const char *cert : {"self", "other", "localhost"}) {
    SCOPED_TRACE(cert);
    zv_test::SServer server(ca, cert);
    ASSERT_TRUE(server.ready());
    TlsOwner owner("localhost", server.port());
    ASSERT_TRUE(owner.start());
    ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 10s));
    EXPECT_NE(owner.data.find("200 ok"), std::string::npos) << owner.joined();
  }
  const std::string &log = platform.output(LOG_ERROR);
  const std::string said = "not verified";
  ASSERT_NE(log.find(said), std::string::npos);
  EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos);
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}

// A revocation file that does not load is logged, and verification then
// fails closed: even a good certificate is refused.
#include "net/ZVSslContext.h"

#include "core/ZVConfigDB.h"
#include "tests/net/TlsOwner.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;
using namespace std::chrono_literals;

TEST(SslContextWithUnreadableRevocationList, EveryServerFailsVerification) {
  zv_test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  ZVTestPlatform platform;
  ZVConfigDB::instance()->set("ssl.cafile", ca.path("root.pem").c_str());
  ZVConfigDB::instance()->set("ssl.crlfile", ca.path("missing-crl.pem").c_str());
  zv_test::SServer server(ca, "localhost");
  ASSERT_TRUE(server.ready());
  TlsOwner owner("localhost", server.port());
  ASSERT_TRUE(owner.start());
  ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 10s));
  EXPECT_TRUE(owner.heard("ssl error 1")) << owner.joined();
  EXPECT_EQ(owner.data, "");
  EXPECT_NE(platform.output(LOG_ERROR).find("ssl.crlfile"), std::string::npos);
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}

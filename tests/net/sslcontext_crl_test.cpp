// "ssl.crlfile": a certificate the root revoked fails verification; one it
// did not revoke works.
#include "net/ZVSslContext.h"

#include "core/ZVConfigDB.h"
#include "tests/net/TlsOwner.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;
using namespace std::chrono_literals;

TEST(SslContextWithRevocationList, RevokedFailsAndOthersWork) {
  zv_test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  ZVTestPlatform platform;
  ZVConfigDB::instance()->set("ssl.cafile", ca.path("root.pem").c_str());
  ZVConfigDB::instance()->set("ssl.crlfile", ca.path("crl.pem").c_str());
  // Set-up that runs out of memory answers null, and the next call tries
  // again: a shortage never leaves TLS unavailable for good.
  zv_test::sweepAllocations([] {
    if (ZVSslContext *context = ZVSslContext::instance()) {
      EXPECT_TRUE(context->isAvailable());
    }
    ZVSslContext::destroyInstance();
  });
  for (bool revoked : {true, false}) {
    SCOPED_TRACE(revoked ? "revoked" : "good");
    zv_test::SServer server(ca, revoked ? "revoked" : "localhost");
    ASSERT_TRUE(server.ready());
    TlsOwner owner("localhost", server.port());
    ASSERT_TRUE(owner.start());
    ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 10s));
    EXPECT_EQ(owner.heard("ssl error 1"), revoked) << owner.joined();
    EXPECT_EQ(owner.data.find("200 ok") != std::string::npos, !revoked);
  }
  EXPECT_EQ(platform.output(LOG_ERROR), "");
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}

// Without "ssl.cafile" or "ssl.capath" TLS is unavailable (the system's
// trust store is never used in their place): setting TLS up fails and the
// TLS receiver hears it as a failed transport.
#include "net/ZVSslContext.h"

#include "tests/net/TlsOwner.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;
using namespace std::chrono_literals;

TEST(SslContextWithoutCa, EveryTlsSetUpFailsAndTheReasonIsLogged) {
  zv_test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  zv_test::SServer server(ca, "localhost");
  ASSERT_TRUE(server.ready());
  ZVTestPlatform platform;
  ZVSslContext *context = ZVSslContext::instance();
  ASSERT_NE(context, nullptr);
  EXPECT_FALSE(context->isAvailable());
  EXPECT_NE(platform.output(LOG_ERROR).find("TLS unavailable"), std::string::npos);
  for (bool async : {true, false}) {
    TlsOwner owner("localhost", server.port(), async);
    if (async) {
      ASSERT_TRUE(owner.start());
      ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 10s));
      EXPECT_EQ(owner.joined(), "tcp up, tcp failed");
    } else {
      EXPECT_FALSE(owner.start());
      EXPECT_EQ(owner.data, "");
    }
  }
  EXPECT_EQ(ZVPosixSocket::openCount(), 0);
}

// The proxy manager: schemes, loopback hosts, the bypass list and the
// proxy's port, user and password.
#include "net/ZVProxyManager.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva {
namespace {

struct Answer {
  std::string host;
  uint16_t port;
  std::string user, password;
};

Answer ask(const ProxyManager &m, const char *url) {
  uint16_t port = 7;
  ZVString user("u0"), password("p0");
  const ZVString host = m.getProxy(ZVUrl(url, false), port, user, password);
  auto s = [](const ZVString &v) { return std::string(v.getChars() ? v.getChars() : "", v.getLength()); };
  return Answer{s(host), port, s(user), s(password)};
}

TEST(ProxyManager, ChoosesTheProxyOfTheSchemeUnlessTheHostBypassesIt) {
  ProxyManager m;
  m.setHttpProxy(ZVUrl("http://joe:secret@p:3128", false));
  m.setHttpsProxy(ZVUrl("http://sp", false));
  ASSERT_TRUE(m.setNoProxy(ZVString(".b.c,d, e,,")));
  struct {
    const char *url;
    const char *host;  // "" for a direct connection
    uint16_t port;
    const char *user;
  } cases[] = {
      {"http://h/x", "p", 3128, "joe"},
      {"https://h/x", "sp", 80, ""},  // the proxy URL's own default port
      {"HTTP://h/x", "", 7, "u0"},    // schemes are exact
      {"ftp://h/x", "", 7, "u0"},
      {"http://localhost:8080/", "", 7, "u0"},
      {"http://127.0.0.1/", "", 7, "u0"},
      {"http://LOCALHOST/", "p", 3128, "joe"},
      {"http://a.b.c/", "", 7, "u0"},
      {"http://b.c/", "p", 3128, "joe"},  // '.b.c' is a suffix only
      {"http://d/", "", 7, "u0"},
      {"http://x.d/", "p", 3128, "joe"},
      {"http://D/", "p", 3128, "joe"},    // case-sensitive
      {"http://e/", "p", 3128, "joe"},    // the item is " e"
      {"http:// e/", "", 7, "u0"},
  };
  for (auto &c : cases) {
    const Answer a = ask(m, c.url);
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.user, c.user) << c.url;
  }
  EXPECT_EQ(ask(m, "http://h/").password, "secret");
}

TEST(ProxyManager, UnsetProxiesMeanDirectConnectionsAndPortsAreNeverZero) {
  ProxyManager m;
  EXPECT_EQ(ask(m, "http://h/").host, "");
  m.setHttpProxy(ZVUrl("http://p:3128", false));
  EXPECT_EQ(ask(m, "https://h/").host, "");  // only the HTTP proxy is set
  m.setHttpsProxy(ZVUrl("https://sp", false));
  EXPECT_EQ(ask(m, "https://h/").port, 443);
  m.setHttpProxy(ZVUrl("socks://p", false));  // another scheme: the request's default
  EXPECT_EQ(ask(m, "http://h/").port, 80);
  ASSERT_TRUE(m.setNoProxy(ZVString("h")));
  EXPECT_EQ(ask(m, "https://h/").host, "");
  ASSERT_TRUE(m.setNoProxy(ZVString()));  // replaced, not added to
  EXPECT_EQ(ask(m, "https://h/").host, "sp");
}

TEST(ProxyManager, ABypassListThatCannotBeStoredIsEmpty) {
  ProxyManager m;
  m.setHttpProxy(ZVUrl("http://p:1", false));
  const ZVString list("a,.b,c");
  const ZVUrl url("http://x.b/", false);
  zv_test::sweepAllocations([&] {
    const bool stored = m.setNoProxy(list);
    uint16_t port = 0;
    ZVString user, password;
    const ZVString host = m.getProxy(url, port, user, password);
    EXPECT_EQ(host == "p", !stored);
    m.setNoProxy(ZVString());  // what the run stored goes again
  });
}

}  // namespace
}  // namespace zorva

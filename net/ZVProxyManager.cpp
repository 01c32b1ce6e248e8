// The library's proxy manager; see ZVProxyManager.h.
#include "net/ZVProxyManager.h"

namespace zorva {

namespace {

uint16_t defaultPort(const ZVString &scheme) {
  if (scheme == "https")
    return 443;
  return scheme == "http" ? 80 : 0;
}

}  // namespace

bool ProxyManager::setNoProxy(const ZVString &list) {
  m_noProxy.clear();
  const char *p = list.getChars();
  const unsigned int n = list.getLength();
  unsigned int start = 0;
  for (unsigned int i = 0; i <= n; ++i) {
    if (i < n && p[i] != ',')
      continue;
    if (i > start) {
      ZVString item(p + start, static_cast<int>(i - start));
      if (item.getLength() != i - start || !m_noProxy.append(item)) {
        m_noProxy.clear();
        return false;
      }
    }
    start = i + 1;
  }
  return true;
}

bool ProxyManager::bypasses(const ZVString &host) const {
  for (unsigned int i = m_noProxy.getCount(); i-- > 0;) {
    const ZVString &item = m_noProxy[i];
    if (item.isEmpty())
      continue;
    if (item[0] == '.' ? host.endsWith(ZVSubString(item)) : host == item)
      return true;
  }
  return false;
}

ZVString ProxyManager::getProxy(const ZVUrl &url, uint16_t &port, ZVString &user,
                                ZVString &password) const {
  const ZVString &scheme = url.getScheme();
  const bool http = scheme == "http";
  if (!http && scheme != "https")
    return ZVString();
  const ZVString &host = url.getHost();
  if (host == "localhost" || host == "127.0.0.1" || bypasses(host))
    return ZVString();
  const ZVUrl &proxy = http ? m_httpProxy : m_httpsProxy;
  if (proxy.getHost().isEmpty())
    return ZVString();  // never set: a direct connection
  uint16_t proxyPort = proxy.getPort();
  if (proxyPort == 0)
    proxyPort = defaultPort(proxy.getScheme());
  if (proxyPort == 0)
    proxyPort = http ? 80 : 443;
  port = proxyPort;
  user = proxy.getUser();
  password = proxy.getPassword();
  return proxy.getHost();
}

}  // namespace zorva

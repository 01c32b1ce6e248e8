// Fuzzed proxy answers to an HTTPS request's CONNECT, over an in-memory
// socket in fuzzed blocks (the synchronous road): no crash or over-read;
// the CONNECT text is exactly the one expected; at most the answer's status
// line reaches the receiver, never its other lines; the exchange then
// fails (TLS finds no server behind the in-memory peer): state 5.
//
// Input: two bytes seeding the block sizes, then the answer.
#include "core/ZVString.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVProxyManager.h"
#include "tests/support/ZVMemorySocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zorva;

namespace {

struct Result : ZVHttpReceiver {
  void stateChanged(int state) override { last = state; }
  bool headerLine(const ZVSubString &line) override {
    lines.emplace_back(line.getChars(), line.getLength());
    return true;
  }
  void restarted() override {}
  bool dataReceived(const char *, unsigned int length) override {
    bodyBytes += length;
    return true;
  }
  int last = -1;
  size_t bodyBytes = 0;
  std::vector<std::string> lines;
};

struct ProxyPlatform : ZVTestPlatform {
  ZVProxyManager *getProxyManager() override { return &proxies; }
  ProxyManager proxies;
};

ProxyPlatform *platform() {
  static ProxyPlatform *p = [] {
    // The in-memory socket's handle is 0: TLS on it must meet an empty
    // stream, never the terminal.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0)
      abort();
    ProxyPlatform *t = new ProxyPlatform();
    if (!t->initialiseGlobals())
      abort();
    t->proxies.setHttpsProxy(ZVUrl("http://u:p@proxy.test:8080", true));
    return t;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  const std::string answer(reinterpret_cast<const char *>(data) + 2, size - 2);
  uint32_t seed = data[0] | (data[1] << 8);
  MemoryPeer peer;
  MemoryPeer::Connection c;
  for (size_t at = 0; at < answer.size();) {
    seed = seed * 1103515245u + 12345u;
    const size_t step = 1 + (seed >> 16) % 64;
    c.blocks.push_back(answer.substr(at, step));
    at += step;
  }
  peer.connections.push_back(c);
  ZVHttpManager *manager = platform()->getHttpManager();
  MemoryPeer::install(&peer);
  Result r;
  ZVHttpRequest *request = manager->createHttpRequest(r, ZVUrl("https://origin.test/p?q", true), false);
  if (!request)
    abort();
  request->send(ZVString(""));
  if (request->open(ZVString("GET")))
    request->receiveBlocking();
  delete request;
  MemoryPeer::uninstall();

  const std::string &written = peer.connections[0].written;
  const std::string connect = "CONNECT origin.test:443 HTTP/1.0\r\n";
  if (written.compare(0, connect.size(), connect) != 0)
    abort();
  if (written.find("Proxy-Authorization: Basic dTpw\r\n") == std::string::npos)
    abort();
  if (r.lines.size() > 1 || (r.lines.size() == 1 && r.lines[0].compare(0, 7, "HTTP/1.") != 0))
    abort();
  if (r.last != 5 || r.bodyBytes != 0)
    abort();
  return 0;
}

// Fuzzed responses into a synchronous HTTP request over an in-memory
// socket, in fuzzed blocks, whole, and one byte at a time: no crash or
// over-read, the same header lines, status and final state every way; the
// same body unless a gzip or deflate stream failed; and, without such a
// coding, never more body bytes than the response held.
//
// Input: two bytes seeding the block sizes, then the response.
#include "core/ZVString.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "tests/support/ZVMemorySocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zorva;

namespace {

struct Result : ZVHttpReceiver {
  void stateChanged(int state) override { last = state; }
  bool headerLine(const ZVSubString &line) override {
    lines.append(line.getChars(), line.getLength()).push_back('\n');
    return true;
  }
  void restarted() override { ++restarts; }
  bool dataReceived(const char *bytes, unsigned int length) override {
    body.append(bytes, length);
    return true;
  }
  int last = -1, restarts = 0;
  unsigned status = 0;
  std::string lines, body;
};

ZVTestPlatform *platform() {
  static ZVTestPlatform *p = [] {
    ZVTestPlatform *t = new ZVTestPlatform();
    if (!t->initialiseGlobals())
      abort();
    return t;
  }();
  return p;
}

Result fetch(const std::string &response, const std::vector<size_t> &cuts) {
  MemoryPeer peer;
  MemoryPeer::Connection c;
  size_t at = 0;
  for (size_t cut : cuts) {
    c.blocks.push_back(response.substr(at, cut - at));
    at = cut;
  }
  c.blocks.push_back(response.substr(at));
  peer.connections.push_back(c);
  ZVHttpManager *manager = platform()->getHttpManager();  // before the peer: the platform installs its own sockets
  MemoryPeer::install(&peer);
  Result r;
  ZVHttpRequest *request =
      manager->createHttpRequest(r, ZVUrl("http://h/p", true), false);
  if (!request)
    abort();
  request->send(ZVString(""));
  if (request->open(ZVString("GET")))
    request->receiveBlocking();
  r.status = request->getStatus();
  delete request;
  MemoryPeer::uninstall();
  ZVHttpCookieDB::instance()->removeAll();
  return r;
}

bool coded(const std::string &lines) {
  std::string lower = "\n" + lines;
  for (char &c : lower)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower.find("\ncontent-encoding:") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 65536)
    return 0;
  uint32_t seed = data[0] | (data[1] << 8);
  const std::string response(reinterpret_cast<const char *>(data) + 2, size - 2);

  std::vector<size_t> fuzzed, bytes;
  for (size_t at = 0;;) {
    seed = seed * 1103515245u + 12345u;
    at += 1 + (seed >> 16) % 97;
    if (at >= response.size())
      break;
    fuzzed.push_back(at);
  }
  for (size_t i = 1; i < response.size(); ++i)
    bytes.push_back(i);

  const Result whole = fetch(response, {});
  const Result blocks = fetch(response, fuzzed);
  const Result single = fetch(response, bytes);
  for (const Result *r : {&blocks, &single}) {
    if (r->last != whole.last || r->lines != whole.lines || r->status != whole.status ||
        r->restarts != whole.restarts) {
      fprintf(stderr, "whole: %d %u %d [%s]\nother: %d %u %d [%s]\n", whole.last, whole.status,
              whole.restarts, whole.lines.c_str(), r->last, r->status, r->restarts,
              r->lines.c_str());
      abort();
    }
    if ((whole.last == 4 || !coded(whole.lines)) && r->body != whole.body)
      abort();
  }
  if (!coded(whole.lines) && whole.body.size() > response.size())
    abort();
  return 0;
}

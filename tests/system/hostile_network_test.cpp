// The hostile-network run: the scripted servers of the network tests
// (tests/support/http_script_server.py, tls_origin.py, connect_proxy.py)
// answer every fetch with an answer drawn at random from their hostile set
// while the library fetches through its real roads: queued and private
// requests of the HTTP manager, the host's fetcher handle (asynchronous and
// synchronous), images, a plain-HTTP proxy, HTTPS direct and through a
// CONNECT tunnel, on queued and private connections.
//
// Every case must end within its time-out: asynchronous roads are measured
// on the test clock, which runs kTicksPerMs ticks per real millisecond (20
// times real time, so the fetcher's one-minute default costs three real
// seconds); blocking roads wait on their sockets' own time-outs in real time
// and are measured so.  Every case's receiver hears exactly one final state,
// nothing after it, and the state the answer calls for (most answers are
// broken, so that is the failure state; a trickled but valid answer and a
// Content-Length shorter than the body complete).  At the end no connection,
// socket or image is left.
//
// Finished cases are deleted after a short grace, as a host deletes what it
// has fetched: a finished request holds its pooled connection until then.
//
// The draw: ZV_HOSTILE_SEED (default: a fresh seed, printed) and
// ZV_HOSTILE_COUNT (default 48) cases; ZV_HOSTILE_DUMP prints each case's
// outcome and times.  Each case is one road and one answer with random
// parameters (where a reply is cut, how it trickles, what garbage it
// holds); the answers are dealt from a shuffled deck (every HTTP answer,
// the TLS and proxy layers three times each: 25 cards), so a run of 25 or
// more meets each of them.
#include "core/ZVConfigDB.h"
#include "net/ZVFetcher.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVProxyManager.h"
#include "tests/support/Deflate.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/images/ZVGFetcherImage.h"
#include "text_image/images/ZVGImage.h"
#include "text_image/images/ZVGImageReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::ScriptAction;
using zv_test::ScriptedPeer;
using zv_test::ScriptServer;
using zv_test::TestCa;

namespace {

using RealClock = std::chrono::steady_clock;

// The test clock's pace: ticks of 10 ms per real millisecond.
constexpr uint32_t kTicksPerMs = 2;
// Time-outs set on the manager's asynchronous requests (10 s of the test
// clock, 500 real ms) and on blocking ones (their sockets wait in real
// time: 500 ms); fetchers and images keep the one-minute default.
constexpr unsigned kQueuedTimeout = 1000;
constexpr unsigned kPrivateTimeout = 50;
// Slack on top of a case's time-outs and scripted delays: well under one
// time-out, so a second wait shows.
constexpr uint32_t kMarginMs = 400;
// And for each further exchange a case leads to (a new connection, perhaps
// a tunnel and a handshake with the Python peers, slow under sanitizers).
constexpr uint32_t kExchangeMs = 80;
// Asynchronous cases in flight at once.
constexpr size_t kInFlight = 12;
// A finished case's receiver stays for this long (late calls would come
// within it) before the case's request, fetcher or image is deleted.
constexpr uint32_t kGraceTicks = 100;

// --- Roads -------------------------------------------------------------------

enum class Road {
  kQueued,         // the manager's queued request, http direct
  kPrivate,        // the manager's private request, blocking, http direct
  kFetcher,        // the host's fetcher handle, asynchronous
  kFetcherSync,    // the host's fetcher handle, synchronous
  kImage,          // an image (fetched PNG)
  kHttpProxy,      // a queued request through the plain-HTTP proxy
  kHttps,          // a queued HTTPS request, direct
  kHttpsPrivate,   // a private HTTPS request, direct
  kTunnel,         // a queued HTTPS request through a CONNECT proxy
  kTunnelPrivate,  // a private HTTPS request through a CONNECT proxy
};
constexpr Road kRoads[] = {Road::kQueued, Road::kPrivate,      Road::kFetcher, Road::kFetcherSync,
                           Road::kImage,  Road::kHttpProxy,    Road::kHttps,   Road::kHttpsPrivate,
                           Road::kTunnel, Road::kTunnelPrivate};

const char *roadName(Road r) {
  switch (r) {
  case Road::kQueued: return "queued";
  case Road::kPrivate: return "private";
  case Road::kFetcher: return "fetcher";
  case Road::kFetcherSync: return "fetcher-sync";
  case Road::kImage: return "image";
  case Road::kHttpProxy: return "http-proxy";
  case Road::kHttps: return "https";
  case Road::kHttpsPrivate: return "https-private";
  case Road::kTunnel: return "tunnel";
  case Road::kTunnelPrivate: return "tunnel-private";
  }
  return "?";
}
bool isBlocking(Road r) {
  return r == Road::kPrivate || r == Road::kFetcherSync || r == Road::kHttpsPrivate ||
         r == Road::kTunnelPrivate;
}
bool isTls(Road r) {
  return r == Road::kHttps || r == Road::kHttpsPrivate || r == Road::kTunnel ||
         r == Road::kTunnelPrivate;
}
bool isTunnel(Road r) { return r == Road::kTunnel || r == Road::kTunnelPrivate; }
// The manager's own receivers see an error status as a completed exchange;
// the fetcher and images report it as a failure.
bool isManagerRoad(Road r) {
  return r == Road::kQueued || r == Road::kPrivate || r == Road::kHttpProxy || isTls(r);
}

// --- Answers -------------------------------------------------------------------

// Where an answer is given: by the HTTP server (over TLS too, by the TLS
// origin), by the TLS origin before any HTTP, or by the CONNECT proxy.
enum class Layer { kHttp, kTls, kProxy };

enum class Then { kClose, kHang, kReset };

struct Answer {
  std::string name;
  Layer layer = Layer::kHttp;
  std::string bytes;  // what the server sends (raw, or inside TLS)
  size_t step = 0;    // pieces of this many bytes (0: at once)
  double delay = 0;   // real seconds before each piece
  Then then = Then::kClose;
  long resetAfter = -1;  // HTTP only: reset after this many bytes
  bool silent = false;   // HTTP only: never answers
  bool stalls = false;   // only a time-out ends it
  unsigned exchanges = 1;  // requests and answers it leads to (redirects)
  bool completes = false;  // the exchange completes (state 4) with `body`
  bool errorStatus = false;  // completes with an error status (the manager's 4, others' 5)
  std::string body;
  // TLS and proxy answers.
  std::string tlsMode;     // tls_origin.py's mode
  std::string proxyThen;   // connect_proxy.py's --then
  double scriptedSeconds() const {
    const size_t pieces = step ? (bytes.size() + step - 1) / step : 1;
    return delay * static_cast<double>(pieces);
  }
};

using Rng = std::mt19937;

size_t pick(Rng &rng, size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
bool coin(Rng &rng) { return pick(rng, 2) == 1; }

std::string randomText(Rng &rng, size_t n) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 -";
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += kChars[pick(rng, sizeof kChars - 1)];
  return s;
}
std::string randomBytes(Rng &rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>(pick(rng, 256));
  return s;
}

std::string okResponse(const std::string &body, bool keepAlive, const std::string &extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + extra + "\r\n" +
         body;
}

// The answers of the HTTP layer, each drawn with its parameters.  `body` is
// the content a valid answer would carry (text, or a PNG for images); `path`
// the request's own path (redirects point back at it).
using HttpMaker = std::function<Answer(Rng &, const std::string &body, const std::string &path)>;

std::vector<std::pair<std::string, HttpMaker>> httpAnswers() {
  std::vector<std::pair<std::string, HttpMaker>> a;
  a.emplace_back("close-mid-headers", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    const std::string full = okResponse(body, coin(rng), "X-Pad: " + std::string(pick(rng, 60), 'p') + "\r\n");
    x.bytes = full.substr(0, pick(rng, full.find("\r\n\r\n") + 3));
    x.name = "cut at " + std::to_string(x.bytes.size());
    return x;
  });
  a.emplace_back("never-answer", [](Rng &, const std::string &, const std::string &) {
    Answer x;
    x.silent = true;
    x.stalls = true;
    return x;
  });
  a.emplace_back("trickle", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    x.bytes = okResponse(body, coin(rng));
    // A byte at a time for texts; images (hundreds of bytes) in bigger steps.
    x.step = body.size() > 100 ? 32 + pick(rng, 64) : 1 + pick(rng, 3);
    x.delay = 0.001 * static_cast<double>(1 + pick(rng, 2));
    x.completes = true;
    x.body = body;
    x.name = "step " + std::to_string(x.step) + ", " + std::to_string(x.delay) + " s";
    return x;
  });
  a.emplace_back("trickle-then-stall", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    const std::string full = okResponse(body, coin(rng));
    x.bytes = full.substr(0, 1 + pick(rng, full.size() - 1));
    x.step = 1 + pick(rng, 8);
    x.delay = 0.002;
    x.then = Then::kHang;
    x.stalls = true;
    x.name = std::to_string(x.bytes.size()) + " bytes, step " + std::to_string(x.step);
    return x;
  });
  a.emplace_back("oversized-line", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    const size_t n = 8200 + pick(rng, 12000);
    x.bytes = "HTTP/1.1 200 OK\r\nX-Big: " + std::string(n, 'b') + "\r\nContent-Length: 0\r\n\r\n";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.name = std::to_string(n) + " bytes";
    return x;
  });
  a.emplace_back("oversized-block", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    x.bytes = "HTTP/1.1 200 OK\r\n";
    const size_t lines = 40 + pick(rng, 40);
    for (size_t i = 0; i < lines; ++i)
      x.bytes += "X-H" + std::to_string(i) + ": " + std::string(8000, 'h') + "\r\n";
    x.bytes += "Content-Length: 0\r\n\r\n";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.name = std::to_string(lines) + " lines of 8000 bytes";
    return x;
  });
  a.emplace_back("endless-interim", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    while (x.bytes.size() < 300 * 1024)
      x.bytes += "HTTP/1.1 100 Continue\r\n\r\n";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    return x;
  });
  a.emplace_back("garbage", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    x.bytes = randomBytes(rng, 1 + pick(rng, 4096));
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.stalls = x.then == Then::kHang;  // may hold no line end at all
    x.name = std::to_string(x.bytes.size()) + " bytes";
    return x;
  });
  a.emplace_back("bad-status", [](Rng &rng, const std::string &, const std::string &) {
    static const char *const kLines[] = {"HTTP/1.1 abc OK",   "HTTP/1.1 99 Low",  "HTTP/1.1 1000 High",
                                         "HTTP/1.1 101 Switching Protocols", "HTTP/2 200 OK",
                                         "ICY 200 OK",        "HTTP/1.1",         " HTTP/1.1 200 OK"};
    Answer x;
    x.name = kLines[pick(rng, std::size(kLines))];
    x.bytes = x.name + "\r\nContent-Length: 0\r\n\r\n";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    return x;
  });
  a.emplace_back("bad-chunk", [](Rng &rng, const std::string &, const std::string &) {
    static const char *const kBodies[] = {"zz\r\nab\r\n0\r\n\r\n",    "-5\r\nabcde\r\n0\r\n\r\n",
                                          "FFFFFFFFFF\r\nabc",        "\r\nabc\r\n0\r\n\r\n",
                                          "5\r\nabcdeXX\r\n0\r\n\r\n", "0x10\r\nabc",
                                          "3\rabc\r\n0\r\n\r\n",      "3\r\nabc\r\n0\r\n\rX"};
    Answer x;
    const char *b = kBodies[pick(rng, std::size(kBodies))];
    x.bytes = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + b;
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.name = b;
    return x;
  });
  a.emplace_back("chunk-cut", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    std::ostringstream size;
    size << std::hex << (body.size() + 1 + pick(rng, 0x7FFFFFF));
    x.bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n" + body;
    x.then = coin(rng) ? Then::kReset : Then::kClose;
    x.name = "chunk of 0x" + size.str();
    return x;
  });
  a.emplace_back("bad-gzip", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    std::string coded;
    switch (pick(rng, 3)) {
    case 0:  // a reserved block type right after the header
      coded = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x07", 11) + randomBytes(rng, 32);
      x.name = "reserved block type";
      break;
    case 1:  // a whole member whose check value is wrong
      coded = zv_test::gzipped(body);
      coded[coded.size() - 8 + pick(rng, 4)] ^= 0x5A;
      x.name = "wrong CRC";
      break;
    default:
      coded = "plain " + body;
      x.name = "plain bytes";
      break;
    }
    x.bytes = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
              std::to_string(coded.size()) + "\r\n\r\n" + coded;
    return x;
  });
  a.emplace_back("length-too-long", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    const size_t claimed = body.size() + 1 + pick(rng, 5000);
    x.bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(claimed) + "\r\n\r\n" + body;
    x.then = static_cast<Then>(pick(rng, 3));
    x.stalls = x.then == Then::kHang;
    x.name = "claims " + std::to_string(claimed) + " of " + std::to_string(body.size());
    return x;
  });
  a.emplace_back("length-too-short", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    const size_t claimed = pick(rng, body.size() / 2);  // an image's data stays incomplete
    x.bytes = okResponse(body.substr(0, claimed), coin(rng)) + body.substr(claimed) +
              randomText(rng, pick(rng, 200));
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.completes = true;
    x.body = body.substr(0, claimed);
    x.name = "claims " + std::to_string(claimed);
    return x;
  });
  a.emplace_back("bad-length", [](Rng &rng, const std::string &, const std::string &) {
    static const char *const kHeads[] = {
        "Content-Length: -1",           "Content-Length: 12abc",
        "Content-Length: 99999999999999999999999", "Content-Length:",
        "Content-Length: 5\r\nContent-Length: 6",  "Content-Length: 0x10"};
    Answer x;
    x.name = kHeads[pick(rng, std::size(kHeads))];
    x.bytes = "HTTP/1.1 200 OK\r\n" + x.name + "\r\n\r\nhello";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    return x;
  });
  a.emplace_back("no-content-with-body", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    x.name = coin(rng) ? "204 No Content" : "304 Not Modified";
    x.bytes = "HTTP/1.1 " + x.name + "\r\nContent-Length: 5\r\n\r\nhello";
    return x;
  });
  a.emplace_back("endless-redirect", [](Rng &rng, const std::string &, const std::string &path) {
    Answer x;
    const bool keep = coin(rng);
    x.bytes = "HTTP/1.1 302 Found\r\nLocation: " + path + "?again\r\nContent-Length: 0\r\n" +
              (keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + "\r\n";
    x.then = keep ? Then::kHang : Then::kClose;
    x.exchanges = 20;  // the manager's default redirection limit
    x.name = keep ? "kept alive" : "closing";
    return x;
  });
  a.emplace_back("reset-mid-reply", [](Rng &rng, const std::string &body, const std::string &) {
    Answer x;
    x.bytes = okResponse(body, false);
    x.resetAfter = static_cast<long>(pick(rng, x.bytes.size()));
    x.then = Then::kReset;
    x.name = "after " + std::to_string(x.resetAfter);
    return x;
  });
  a.emplace_back("error-status", [](Rng &rng, const std::string &, const std::string &) {
    Answer x;
    x.name = coin(rng) ? "503 Service Unavailable" : "404 Not Found";
    x.bytes = "HTTP/1.1 " + x.name + "\r\nContent-Length: 4\r\n\r\ngone";
    x.errorStatus = true;
    x.body = "gone";
    return x;
  });
  return a;
}

// Answers of the TLS origin before any HTTP.
Answer tlsAnswer(Rng &rng) {
  Answer x;
  x.layer = Layer::kTls;
  switch (pick(rng, 3)) {
  case 0:
    x.tlsMode = "stall";
    x.stalls = true;
    x.name = "tls-handshake-stall";
    break;
  case 1:
    x.tlsMode = "cut";
    x.name = "tls-cut-in-handshake";
    break;
  default:
    x.tlsMode = "garbage";
    x.bytes = coin(rng) ? randomBytes(rng, 1 + pick(rng, 2048))
                        : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    x.then = coin(rng) ? Then::kHang : Then::kClose;
    x.stalls = x.then == Then::kHang;  // a record header may promise more
    x.name = "tls-garbage, " + std::to_string(x.bytes.size()) + " bytes";
    break;
  }
  return x;
}

// Answers of the CONNECT proxy; the tunnel, when it opens, reaches a TLS
// origin that answers "recorded".
Answer proxyAnswer(Rng &rng) {
  Answer x;
  x.layer = Layer::kProxy;
  static const char kEstablished[] = "HTTP/1.0 200 Connection established\r\n\r\n";
  switch (pick(rng, 7)) {
  case 0:
    x.proxyThen = "hang";
    x.stalls = true;
    x.name = "proxy-never-answers";
    break;
  case 1:
    x.proxyThen = "close";
    x.name = "proxy-closes-at-once";
    break;
  case 2:
    x.bytes = randomBytes(rng, 1 + pick(rng, 2048));
    x.proxyThen = coin(rng) ? "hang" : "close";
    x.stalls = x.proxyThen == "hang";
    x.name = "proxy-garbage, " + std::to_string(x.bytes.size()) + " bytes";
    break;
  case 3:
    x.bytes = coin(rng) ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"
                        : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    x.proxyThen = "close";
    x.name = "proxy-refuses";
    break;
  case 4:
    x.bytes = "HTTP/1.0 200 Connection established\r\nX-Big: " + std::string(9000, 'x') +
              "\r\n\r\n";
    x.proxyThen = coin(rng) ? "hang" : "close";
    x.name = "proxy-oversized-answer";
    break;
  case 5:
    x.bytes = kEstablished;
    x.proxyThen = coin(rng) ? "hang" : "close";
    x.stalls = x.proxyThen == "hang";
    x.name = std::string("proxy-opens-then-") + (x.stalls ? "stalls" : "closes");
    break;
  default:
    x.bytes = kEstablished;
    x.step = 1;
    x.delay = 0.002;
    x.proxyThen = "relay";
    x.completes = true;
    x.body = "recorded";
    x.name = "proxy-trickles-then-relays";
    break;
  }
  return x;
}

// --- Receivers -------------------------------------------------------------------

// What a case's receiver heard: final states, calls after the first one.
struct Probe {
  virtual ~Probe() {}
  // Starts the fetch (a blocking road runs it whole); false when it could
  // not even be started.
  virtual bool start() = 0;
  // Deletes the request, fetcher or image, as a host does once it has what
  // it wanted: a finished request holds its pooled connection until then.
  virtual void release() = 0;
  bool finished() const { return finals > 0; }

  void final(int state) {
    trail += state == 4 ? "4" : "5";
    if (finals++ == 0) {
      finalState = state;
      endTick = ZVPlatform::instance()->getTime();
      endReal = RealClock::now();
    }
  }
  void call(const char *what) {
    if (finals)
      ++lateCalls;
    if (trail.size() < 200)
      trail += what;
  }

  int finals = 0, finalState = -1, lateCalls = 0;
  uint32_t endTick = 0;
  RealClock::time_point endReal;
  std::string body;
  unsigned status = 0;
  std::string trail;  // what the receiver heard, a letter or digit a call
};

// A request of the HTTP manager.
struct RequestProbe : Probe, ZVHttpReceiver {
  RequestProbe(const std::string &u, bool q, unsigned t) : url(u), queued(q), timeout(t) {}
  ~RequestProbe() override { release(); }
  void release() override {
    delete request;
    request = nullptr;
  }
  bool start() override {
    request = ZVPlatform::instance()->getHttpManager()->createHttpRequest(
        *this, ZVUrl(url.c_str(), true), queued);
    if (!request)
      return false;
    request->setTimeout(timeout);
    request->send(ZVString(""));
    if (!request->open(ZVString("GET"))) {
      // A private connection that could not start has told its failure
      // already; open's false alone stands for one never made.
      if (!queued && !finished())
        final(5);
      return !queued;
    }
    if (!queued)
      request->receiveBlocking();
    return true;
  }
  void stateChanged(int state) override {
    if (state == 4 || state == 5) {
      status = request ? request->getStatus() : 0;
      final(state);
    } else {
      call(state == 0 ? "0" : state == 1 ? "1" : state == 2 ? "2" : "3");
    }
  }
  bool headerLine(const ZVSubString &) override {
    call("h");
    return true;
  }
  void restarted() override {
    call("r");
    body.clear();
  }
  bool dataReceived(const char *bytes, unsigned int length) override {
    call("d");
    body.append(bytes, length);
    return true;
  }

  std::string url;
  bool queued;
  unsigned timeout;
  ZVHttpRequest *request = nullptr;
};

// The host's fetcher handle.
struct FetcherProbe : Probe, ZVFetcherReceiver {
  FetcherProbe(const std::string &u, bool a) : url(u), async(a) {}
  ~FetcherProbe() override { release(); }
  void release() override {
    ZVFetcherPublic::destroy(handle);
    handle = nullptr;
  }
  bool start() override {
    handle = ZVFetcherPublic::create(ZVString("GET"), *this, ZVUrl(url.c_str(), true),
                                     ZVString("text/plain"), ZVString(""), ZVString(""), async);
    if (!handle)
      return false;
    const bool ok = handle->startFetch();
    return async ? ok : true;  // a synchronous start answers the outcome
  }
  void stateChanged(ZVFetcher *f, int state) override {
    if (state == 4 || state == 5) {
      status = f->getHttpStatus();
      const ZVFlexAnchor<char, ZVMallocFlexImplementor> &b = f->getBuffer();
      body.assign(b.data ? b.data : "", b.size);
      final(state);
    } else {
      call(state == 0 ? "0" : state == 1 ? "1" : state == 2 ? "2" : "3");
    }
  }
  bool dataReceived(ZVFetcher *, uint32_t) override {
    call("d");
    return true;
  }
  bool headerLine(ZVFetcher *, const ZVString &) override {
    call("h");
    return true;
  }
  void restarted() override { call("r"); }

  std::string url;
  bool async;
  ZVFetcherPublic *handle = nullptr;
};

// An image: 0 (decoded) counts as 4, 2 (failed) as 5.
struct ImageProbe : Probe, ZVGImageReceiver {
  explicit ImageProbe(const std::string &u) : url(u) {}
  ~ImageProbe() override { release(); }
  void release() override {
    if (image)
      image = image->release(*this);
  }
  bool start() override {
    image = ZVGImage::create(*this, ZVUrl(url.c_str(), false), false, 0, false, 0);
    return image != nullptr;
  }
  void imageStateChanged(int state) override {
    if (state == 0 || state == 2) {
      pixmap = image && image->getPixMap();
      final(state == 0 ? 4 : 5);
    }
    else
      call("f");
  }
  bool decoded() const { return pixmap; }

  std::string url;
  ZVGImage *image = nullptr;
  bool pixmap = false;  // a picture was there at the final state
};

// --- The platform ----------------------------------------------------------------

// Plain-HTTP requests for other hosts than loopback go through the scripted
// HTTP server acting as a proxy; HTTPS requests for "other.test" through the
// CONNECT proxy registered for the request's port (each tunnel case has its
// own).
struct Proxies : ZVProxyManager {
  ZVString getProxy(const ZVUrl &url, uint16_t &port, ZVString &user,
                    ZVString &) const override {
    if (!(url.getHost() == "other.test") && !(url.getHost() == "proxied.test"))
      return ZVString();
    user = ZVString();
    if (url.getScheme().equalsNoCase("http")) {
      port = httpProxy;
      return ZVString("127.0.0.1");
    }
    const auto it = tunnels.find(url.getPort());
    if (it == tunnels.end())
      return ZVString();
    port = it->second;
    return ZVString("127.0.0.1");
  }
  uint16_t httpProxy = 0;
  std::map<uint16_t, uint16_t> tunnels;  // origin port -> proxy port
};

struct HostilePlatform : ZVTestPlatform {
  ZVProxyManager *getProxyManager() override { return &proxies; }
  Proxies proxies;
};

// --- Cases -------------------------------------------------------------------------

struct Case {
  size_t index = 0;
  Road road = Road::kQueued;
  Answer answer;
  std::string url;
  std::unique_ptr<ScriptedPeer> origin, proxy;
  std::unique_ptr<Probe> probe;
  uint32_t startTick = 0;
  RealClock::time_point startReal;
  bool started = false;
  bool released = false;

  std::string describe() const {
    std::string name;
    for (char ch : answer.name)
      name += ch == '\r' ? "\\r" : ch == '\n' ? "\\n" : std::string(1, ch);
    return "case " + std::to_string(index) + ": " + roadName(road) + " / " + name;
  }
  unsigned timeoutTicks() const {
    if (road == Road::kFetcher || road == Road::kFetcherSync || road == Road::kImage)
      return ZVHttpRequest::kDefaultTimeout;
    return isBlocking(road) ? kPrivateTimeout : kQueuedTimeout;
  }
  // The state the receiver must end in.
  int expectedState() const {
    if (answer.errorStatus)
      return isManagerRoad(road) ? 4 : 5;
    return answer.completes ? 4 : 5;
  }
};

uint32_t envNumber(const char *name, uint32_t fallback) {
  const char *v = std::getenv(name);
  return v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : fallback;
}

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class HostileNetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(ca.ok());
    ZVConfigDB::instance()->set("ssl.cafile", ca.path("root.pem").c_str());
    ZVConfigDB::instance()->set("svg.network.useragent", "Hostile/1");
    ZVGFetcherImage::forgetConfiguration();
    ASSERT_TRUE(platform.initialise());
    ASSERT_TRUE(platform.initialiseGlobals());
    restartClock();
  }
  // From now on the test clock follows real time from where it stands.
  void restartClock() {
    start = RealClock::now();
    startTick = platform.getTime();
  }
  void TearDown() override {
    cases.clear();  // receivers delete their requests, fetchers and images
    platform.pump();
    EXPECT_EQ(ZVGImage::getFirst(), nullptr);
    platform.finalise();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    platform.pump();
    EXPECT_EQ(ZVPosixSocket::openCount(), 0);
  }

  // One round of the main loop; the test clock follows real time at
  // kTicksPerMs.
  void step() {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - start).count();
    const uint32_t due = startTick + static_cast<uint32_t>(elapsed) * kTicksPerMs;
    const int32_t behind = static_cast<int32_t>(due - platform.getTime());
    if (behind > 0)
      platform.advance(static_cast<uint32_t>(behind));
    platform.pump();
    if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
      sockets->pollOnce(1);
  }

  std::string writeTemp(const std::string &bytes) {
    const std::string name = "bytes-" + std::to_string(++files);
    scratch.write(name, bytes);
    return scratch.path() + "/" + name;
  }

  // Scripts the servers for one case.  False when a peer did not start.
  bool prepare(Case &c, ScriptServer &http) {
    const std::string path = "/c" + std::to_string(c.index);
    const Answer &a = c.answer;
    if (!isTls(c.road)) {
      ScriptAction act;
      act.reply = a.bytes;
      act.step = a.step;
      act.delay = a.delay;
      act.silent = a.silent;
      act.close = a.then == Then::kClose;
      act.resetAfter = a.resetAfter;
      if (a.then == Then::kReset && a.resetAfter < 0)
        act.resetAfter = static_cast<long>(a.bytes.size());
      http.route(path, {act});
      c.url = c.road == Road::kHttpProxy ? "http://proxied.test:8" + std::to_string(c.index % 10) + path
                                         : "PORT" + path;  // the port is known once it runs
      return true;
    }
    // HTTPS: an origin of its own, and for a tunnel a proxy of its own.
    const bool tunnel = isTunnel(c.road);
    const std::string cert = tunnel ? "other" : "localhost";
    std::vector<std::string> args = {"--cert", ca.path(cert + ".pem"), "--key", ca.path(cert + ".key"),
                                     "--max", "64"};
    if (a.layer == Layer::kTls) {
      args.insert(args.end(), {"--mode", a.tlsMode});
      if (!a.bytes.empty())
        args.insert(args.end(), {"--reply", writeTemp(a.bytes)});
      args.insert(args.end(), {"--then", a.then == Then::kHang ? "hang" : "close"});
    } else if (a.layer == Layer::kProxy) {
      args.insert(args.end(), {"--mode", "record"});
    } else {
      // The HTTP answer inside TLS: a reset becomes the TCP connection cut
      // without close_notify, silence an empty answer on a kept connection.
      const char *then = a.silent || a.then == Then::kHang ? "hang"
                         : a.then == Then::kReset || a.resetAfter >= 0 ? "cut"
                                                                        : "close";
      std::string bytes = a.silent ? std::string() : a.bytes;
      if (a.resetAfter >= 0)
        bytes.resize(static_cast<size_t>(a.resetAfter));
      args.insert(args.end(), {"--mode", "reply", "--reply", writeTemp(bytes), "--step",
                               std::to_string(a.step), "--delay", std::to_string(a.delay),
                               "--then", then});
    }
    c.origin.reset(new ScriptedPeer(ca, "tls_origin.py", args));
    if (!c.origin->ok)
      return false;
    const std::string port = std::to_string(c.origin->port);
    if (!tunnel) {
      c.url = "https://localhost:" + port + path;
      return true;
    }
    std::vector<std::string> pargs = {"--origin", port};
    if (a.layer == Layer::kProxy) {
      pargs.insert(pargs.end(), {"--answer-file", writeTemp(a.bytes), "--then", a.proxyThen,
                                 "--step", std::to_string(a.step), "--delay", std::to_string(a.delay)});
    } else {
      pargs.insert(pargs.end(), {"--answer", "HTTP/1.0 200 Connection established\\r\\n\\r\\n"});
    }
    c.proxy.reset(new ScriptedPeer(ca, "connect_proxy.py", pargs));
    if (!c.proxy->ok)
      return false;
    platform.proxies.tunnels[c.origin->port] = c.proxy->port;
    c.url = "https://other.test:" + port + path;
    return true;
  }

  void begin(Case &c, unsigned short httpPort) {
    const std::string loopback = "http://127.0.0.1:" + std::to_string(httpPort);
    if (c.url.rfind("PORT", 0) == 0)
      c.url = loopback + c.url.substr(4);
    switch (c.road) {
    case Road::kFetcher:
    case Road::kFetcherSync:
      c.probe.reset(new FetcherProbe(c.url, c.road == Road::kFetcher));
      break;
    case Road::kImage:
      c.probe.reset(new ImageProbe(c.url));
      break;
    default:
      c.probe.reset(new RequestProbe(c.url, !isBlocking(c.road), c.timeoutTicks()));
      break;
    }
    c.started = true;
    c.startTick = platform.getTime();
    c.startReal = RealClock::now();
    EXPECT_TRUE(c.probe->start()) << c.describe();
  }

  void check(const Case &c) {
    const std::string what = c.describe() + " (seed " + std::to_string(seed) + "): ";
    const Probe &p = *c.probe;
    ASSERT_TRUE(c.started);
    ASSERT_EQ(p.finals, 1) << what << "final states heard";
    EXPECT_EQ(p.lateCalls, 0) << what << "calls after the final state: " << p.trail;
    EXPECT_EQ(p.finalState, c.expectedState()) << what << "status " << p.status;
    const double scripted = c.answer.scriptedSeconds();
    const uint32_t slackMs = kMarginMs + (c.answer.exchanges - 1) * kExchangeMs;
    if (std::getenv("ZV_HOSTILE_DUMP"))
      std::printf("%s -> %d status %u, %u ticks, %ld ms\n", c.describe().c_str(), p.finalState, p.status,
                  p.endTick - c.startTick,
                  static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(p.endReal - c.startReal).count()));
    if (isBlocking(c.road)) {
      // Blocking sockets wait in real time.
      const auto limit = std::chrono::milliseconds(static_cast<long>(
          scripted * 1000 + (c.answer.stalls ? c.timeoutTicks() * 10 : 0) + slackMs));
      EXPECT_LE(p.endReal - c.startReal, limit) << what << "real time past the time-out";
    } else {
      const uint32_t limit = static_cast<uint32_t>(scripted * 1000 * kTicksPerMs) +
                             (c.answer.stalls ? c.timeoutTicks() : 0) + slackMs * kTicksPerMs;
      EXPECT_LE(p.endTick - c.startTick, limit) << what << "ticks past the time-out";
    }
    if (p.finalState == 4 && c.expectedState() == 4) {
      if (c.road == Road::kImage)
        EXPECT_TRUE(static_cast<const ImageProbe &>(p).decoded()) << what;
      else
        EXPECT_EQ(p.body, c.answer.body) << what;
    }
  }

  // Draws the cases of the run.
  void plan(uint32_t count) {
    Rng rng(seed);
    const auto makers = httpAnswers();
    // The deck: every HTTP answer, and the TLS and proxy layers three
    // times each (they draw their variant when dealt).
    std::vector<int> deck;
    for (size_t i = 0; i < makers.size(); ++i)
      deck.push_back(static_cast<int>(i));
    for (int i = 0; i < 3; ++i)
      deck.insert(deck.end(), {-1, -2});
    std::shuffle(deck.begin(), deck.end(), rng);
    for (uint32_t i = 0; i < count; ++i) {
      cases.emplace_back(new Case);
      Case &c = *cases.back();
      c.index = i;
      const int card = deck[i % deck.size()];
      // The roads that can meet this answer.
      std::vector<Road> roads;
      for (Road r : kRoads)
        if (card >= 0 || (card == -1 && isTls(r)) || (card == -2 && isTunnel(r)))
          roads.push_back(r);
      c.road = roads[pick(rng, roads.size())];
      const std::string body = c.road == Road::kImage ? png : randomText(rng, 8 + pick(rng, 56));
      const std::string path = "/c" + std::to_string(i);
      if (card >= 0) {
        c.answer = makers[static_cast<size_t>(card)].second(rng, body, path);
        c.answer.name = makers[static_cast<size_t>(card)].first +
                        (c.answer.name.empty() ? "" : " (" + c.answer.name + ")");
      } else {
        c.answer = card == -1 ? tlsAnswer(rng) : proxyAnswer(rng);
      }
      // A synchronous fetch waits the fetcher's one-minute default in real
      // time: it meets only answers that end by themselves.
      if (c.road == Road::kFetcherSync && c.answer.stalls)
        c.road = Road::kFetcher;
      // The bytes of a broken image still fail it.
      if (c.road == Road::kImage && c.answer.completes && c.answer.body != png)
        c.answer.completes = false;
    }
  }

  TestCa ca;
  zv_test::TempFolder scratch;
  HostilePlatform platform;
  std::vector<std::unique_ptr<Case>> cases;
  RealClock::time_point start;
  uint32_t startTick = 0;
  uint32_t seed = 0;
  int files = 0;
  std::string png = readFile(ZV_SOURCE_DIR "/tests/data/images/pngsuite/basn6a08.png");
};

TEST_F(HostileNetworkTest, EveryRoadEndsInTimeOnceWhateverTheServersAnswer) {
  ASSERT_FALSE(png.empty());
  seed = envNumber("ZV_HOSTILE_SEED", std::random_device()());
  const uint32_t count = envNumber("ZV_HOSTILE_COUNT", 48);
  std::printf("hostile network: seed %u, %u cases (ZV_HOSTILE_SEED, ZV_HOSTILE_COUNT)\n", seed,
              count);
  plan(count);

  ScriptServer http;
  for (auto &c : cases)
    ASSERT_TRUE(prepare(*c, http)) << c->describe();
  ASSERT_TRUE(http.start());
  platform.proxies.httpProxy = http.port();
  for (auto &c : cases)
    std::printf("  %s\n", c->describe().c_str());
  std::fflush(stdout);

  // Asynchronous cases, kInFlight at a time; each must end well inside the
  // run's own limit, so a hang shows as a case left unfinished.
  restartClock();  // starting the peers took real time the clock must not make up
  std::vector<Case *> waiting, running;
  for (auto &c : cases)
    if (!isBlocking(c->road))
      waiting.push_back(c.get());
  std::reverse(waiting.begin(), waiting.end());
  const bool allEnded = zv_test::runUntil(
      [&] {
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [](Case *c) { return c->probe->finished(); }),
                      running.end());
        for (auto &c : cases)
          if (c->started && !c->released && c->probe->finished() &&
              platform.getTime() - c->probe->endTick > kGraceTicks) {
            c->probe->release();
            c->released = true;
          }
        while (running.size() < kInFlight && !waiting.empty()) {
          begin(*waiting.back(), http.port());
          running.push_back(waiting.back());
          waiting.pop_back();
        }
        return running.empty();
      },
      120s, [this] { step(); });
  EXPECT_TRUE(allEnded);
  const ZVHttpManager &manager = *platform.getHttpManager();
  for (Case *c : running)
    ADD_FAILURE() << c->describe() << " (seed " << seed << ") never ended; heard \""
                  << c->probe->trail << "\"; manager: " << manager.countActive() << " active, "
                  << manager.countIdle() << " idle, " << manager.countRunning() << " running, "
                  << manager.countQueued() << " queued; " << ZVHttpConnection::getLiveCount()
                  << " connections";

  // Blocking cases one after the other: each runs whole inside its start.
  for (auto &c : cases)
    if (isBlocking(c->road)) {
      begin(*c, http.port());
      for (int i = 0; i < 20; ++i)
        step();
      c->probe->release();
      c->released = true;
    }

  // Late calls would come within a few passes.
  for (int i = 0; i < 200; ++i)
    step();
  for (auto &c : cases)
    if (c->started && (c->probe->finished() || isBlocking(c->road)))
      check(*c);
}

}  // namespace

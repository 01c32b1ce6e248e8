// The host's roads run together for a bounded time with seeded random
// timing, on the test platform over real loopback sockets:
//   - queued HTTP requests and the host's fetches (GET, POST; redirects,
//     Basic challenges answered from the store, cookies, gzip; data: and
//     file: for fetches) to loopback servers that answer in random pieces,
//     slowly, chunked, kept alive or not, or cut the reply; requests are
//     deleted at random states (between rounds or from inside their own
//     receiver calls), servers are deleted and new ones started while
//     requests are on them;
//   - the same over HTTPS (servers of the soak's own over OpenSSL, with a
//     certificate of a CA made at start: handshakes that stall or are
//     reset, TLS 1.2 or 1.3, sessions resumed by the library's cache,
//     replies cut without a close_notify), through an HTTP proxy (absolute
//     form) and through CONNECT tunnels (answered 200, 407 or 502, closed,
//     unanswered, or cut after a random count of relayed bytes);
//   - the blocking roads: private requests read in place and synchronous
//     fetches, on every road, deleted from inside their receiver calls now
//     and then; each must have ended when it returns, and a synchronous
//     fetch answers true exactly when its receiver heard 4;
//   - images (ZVGImage, fetched and motion-JPEG streams) released at random
//     times, before, while and after they decode, or from inside their
//     notification;
//   - application views made, resized (a new window pixmap, as the size
//     message gives one), redrawn, and deleted by their application or
//     with their window;
//   - plug-in streams (GET and POST) fed by the library's fetcher and cut
//     by the server, by the plug-in refusing a write, or by the instance
//     going;
//   - one database locked from two threads through the SQL manager,
//     opened and closed by them while the other holds it;
//   - allocations of the library failing at random with a small probability.
// At the end: every request that was left to finish ended in state 4 or 5
// and heard nothing after it (one that ended in 4 with status 200 carried
// the server's body to the byte), every road completed some requests, no
// block of the library is left, no thread and no descriptor is left, and
// the database passes its integrity check.
//
// Settings (environment): ZV_SOAK_SECONDS (default 60), ZV_SOAK_ROUNDS (an
// upper bound on main-loop rounds, default 2000000), ZV_SOAK_FAIL_EVERY
// (about one allocation in this many fails, default 4000), ZV_SOAK_SEED
// (printed at the start of every run, so that a failing run can be
// repeated; the random timing of the main loop follows it, the threads'
// interleaving does not).
#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "net/ZVFetcher.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVProxyManager.h"
#include "net/ZVSocket.h"
#include "net/ZVSslContext.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/internal/ZVPluginFetch.h"
#include "platform/sql/ZVSQLManager.h"
#include "tests/platform/SqlTestSupport.h"
#include "tests/support/Deflate.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestApp.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/support/ZVTestPlatformView.h"
#include "tests/support/plugins/LinkedTestPlugin.h"
#include "tests/support/plugins/TestPlugin.h"
#include "text_image/images/ZVGImage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zorva;
using Clock = std::chrono::steady_clock;

namespace {

// --- Settings and helpers ---------------------------------------------------------

struct Settings {
  double seconds = 60;
  unsigned long rounds = 2000000;
  uint64_t seed = 0;
  // About one allocation in failEvery fails.
  uint64_t failEvery = 4000;
};

Settings settings() {
  Settings s;
  if (const char *v = std::getenv("ZV_SOAK_SECONDS"))
    s.seconds = std::strtod(v, nullptr);
  if (const char *v = std::getenv("ZV_SOAK_ROUNDS"))
    s.rounds = std::strtoul(v, nullptr, 10);
  if (const char *v = std::getenv("ZV_SOAK_FAIL_EVERY"))
    s.failEvery = std::max<uint64_t>(1, std::strtoull(v, nullptr, 10));
  if (const char *v = std::getenv("ZV_SOAK_SEED"))
    s.seed = std::strtoull(v, nullptr, 10);
  else
    s.seed = std::random_device()() ^
             static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  return s;
}

class Random {
public:
  explicit Random(uint64_t seed) : m_engine(seed) {}
  // Uniform in [0, n); 0 when n is 0.
  uint64_t below(uint64_t n) { return n ? m_engine() % n : 0; }
  uint64_t between(uint64_t low, uint64_t high) { return low + below(high - low + 1); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < p; }
  uint64_t next() { return m_engine(); }

private:
  std::mt19937_64 m_engine;
};

// Entries of a /proc folder (threads, descriptors), without "." and "..".
// The descriptor of the listing itself counts alike at every call.
size_t entries(const char *folder) {
  DIR *dir = opendir(folder);
  if (!dir)
    return 0;
  size_t n = 0;
  while (dirent *e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      ++n;
  closedir(dir);
  return n;
}

std::string readFile(const std::string &name) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/tests/data/images/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The files the servers answer with.
struct Files {
  Files() : png(readFile("go/video-001.png")), jpeg(readFile("go/video-001.jpeg")),
            progressive(readFile("go/video-001.progressive.jpeg")),
            small(readFile("pngsuite/basn6a08.png")) {}
  std::string png, jpeg, progressive, small;
};

// --- The loopback servers ---------------------------------------------------------

// The text the servers answer for /text/N and the targets built on it
// (at most 300000 bytes, whatever N).
std::string soakText(const char *digits) {
  const size_t n = std::min<size_t>(std::strtoul(digits, nullptr, 10), 300000);
  std::string body;
  for (size_t i = 0; i < n; ++i)
    body += static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return body;
}

// The body a 200 for the target (a path, or a data: URL) carries, decoded;
// false where the soak does not know it.
bool expectedBody(const std::string &target, std::string &body) {
  for (const char *prefix : {"/text/", "/gzip/", "/redirect/", "/basic/"})
    if (target.rfind(prefix, 0) == 0) {
      body = soakText(target.c_str() + std::strlen(prefix));
      return true;
    }
  if (target == "/cookie" || target == "data:,soak%20text" || target == "data:;base64,c29haw==") {
    body = target == "/cookie" ? "counted" : target[5] == ',' ? "soak text" : "soak";
    return true;
  }
  return false;
}

// What the servers did, over all of them (their threads count it).
struct ServerCounts {
  std::atomic<unsigned long> handshakes{0}, resumed{0}, tunnels{0}, tunnelsCut{0}, proxied{0};
  void reset() {
    for (auto *n : {&handshakes, &resumed, &tunnels, &tunnelsCut, &proxied})
      *n = 0;
  }
};
ServerCounts gCounts;

// The TLS side of the HTTPS servers: a certificate for localhost and
// 127.0.0.1, and one for other.test (the name the tunnelled requests use)
// when the client asks for that name.  Both contexts share one session-id
// context, so a session of either resumes on the server that made it.
class ServerTls {
public:
  explicit ServerTls(const zv_test::TestCa &ca)
      : m_local(make(ca, "localhost")), m_other(make(ca, "other")) {
    if (m_local) {
      SSL_CTX_set_tlsext_servername_callback(m_local, pickName);
      SSL_CTX_set_tlsext_servername_arg(m_local, this);
    }
  }
  ~ServerTls() {
    SSL_CTX_free(m_local);
    SSL_CTX_free(m_other);
  }
  ServerTls(const ServerTls &) = delete;
  ServerTls &operator=(const ServerTls &) = delete;

  bool ok() const { return m_local && m_other; }
  SSL_CTX *context() const { return m_local; }

private:
  static SSL_CTX *make(const zv_test::TestCa &ca, const std::string &name) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    const std::string cert = ca.path(name + ".pem"), key = ca.path(name + ".key");
    const unsigned char *id = reinterpret_cast<const unsigned char *>("soak");
    if (ctx && SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_set_session_id_context(ctx, id, 4) == 1)
      return ctx;
    SSL_CTX_free(ctx);
    return nullptr;
  }
  static int pickName(SSL *ssl, int *, void *arg) {
    const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (name && std::strcmp(name, "other.test") == 0)
      SSL_set_SSL_CTX(ssl, static_cast<ServerTls *>(arg)->m_other);
    return SSL_TLSEXT_ERR_OK;
  }

  SSL_CTX *m_local, *m_other;
};

// An HTTP/1.1 server on 127.0.0.1 with a thread of its own, over TLS when
// given a context.  Targets:
//   /text/N      N bytes of text
//   /png /small /jpeg /progressive   image files
//   /bad         bytes that are no image
//   /mjpeg       a multipart stream of a few JPEG frames, then the close
//   /redirect/N  302 to /text/N
//   /missing     404
//   /gzip/N      N bytes of text, gzipped
//   /basic/N     N bytes of text for the Basic credentials soak:secret,
//                else 401
//   /cookie      a Set-Cookie line
//   /loop        302 to itself (the redirect limit fails it)
// Each reply draws, from the server's own generator, how it travels: in
// pieces of 1 byte up to whole, with pauses or without, chunked or with a
// length, kept alive or closed; and now and then a fault: no answer, a
// close before the reply, a reset or a close in the middle of it.  Over
// TLS a connection may also stall in its handshake or be reset before or in it,
// may allow TLS 1.2 at most, and ends with a close_notify or without.
// A request whose query holds "sync" (a blocking road of the host, which
// its own time-out may not bound) is left unanswered for at most 1.5 s,
// then closed.
//
// A plain server is also the proxy of the soak: a request in absolute
// form ("GET http://name:port/path") is answered as if for the path (or,
// now and then, 407 when it carries no proxy credentials soak:secret), and
// CONNECT name:port opens a tunnel to 127.0.0.1:port whatever the name,
// answered "200 Connection established", "200 OK", 407 or 502, or closed
// or left unanswered (at most 1.5 s); a tunnel may be cut, by a close or a
// reset, after a random count of relayed bytes.
// Deleting the server closes every connection it holds, whatever its state.
class SoakServer {
public:
  SoakServer(uint64_t seed, const Files &files, SSL_CTX *tls = nullptr)
      : m_random(seed), m_files(files), m_tls(tls) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 128) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0)
      return;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
  }
  ~SoakServer() {
    if (m_thread.joinable()) {
      char c = 0;
      (void)!::write(m_wake[1], &c, 1);
      m_thread.join();
    }
    for (int fd : {m_listen, m_wake[0], m_wake[1]})
      if (fd >= 0)
        ::close(fd);
  }
  SoakServer(const SoakServer &) = delete;
  SoakServer &operator=(const SoakServer &) = delete;

  bool running() const { return m_thread.joinable(); }
  unsigned short port() const { return m_port; }
  std::string url(const std::string &target, const std::string &host = "127.0.0.1") const {
    return (m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port) + target;
  }

private:
  static constexpr size_t kNone = std::string::npos;
  static inline const std::string kCredentials = "c29hazpzZWNyZXQ=";  // soak:secret
  struct Peer {
    int fd;
    SSL *ssl = nullptr;  // over TLS, from the accept on
    std::string in;  // request bytes not yet answered
    std::string out;  // the reply under way
    size_t sent = 0;
    size_t piece = 0;  // bytes per send
    int pauseMs = 0;  // between pieces
    Clock::time_point due;
    Clock::time_point closeAt{};  // a bounded silence ends here; unset: none
    size_t cutAt = kNone;  // the reply stops after this many bytes
    bool resetAtCut = false, closeAfter = false, silent = false, answering = false;
    bool handshaking = false, wantWrite = false;  // TLS: the handshake, waiting for room
    bool resetInHandshake = false;  // reset once the server's first flight went
    bool gone = false;
    // A CONNECT's tunnel: the connection to the origin, opened when the
    // CONNECT arrives and relaying once the answer went.
    int tunnel = -1;
    bool tunnelling = false, originClosed = false;
    std::string toOrigin, toClient;
    size_t relayLeft = kNone;  // the tunnel is cut after this many more bytes
  };

  void run() {
    // A write to a peer that went raises no signal (TLS writes through
    // write(2), which has no MSG_NOSIGNAL): the error is seen instead.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::vector<Peer> peers;
    std::vector<size_t> at, tunnelAt;
    for (;;) {
      const Clock::time_point now = Clock::now();
      int timeout = 50;
      std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
      at.assign(peers.size(), 0);
      tunnelAt.assign(peers.size(), 0);
      for (size_t i = 0; i < peers.size(); ++i) {
        const Peer &p = peers[i];
        short events = POLLIN;
        if (p.closeAt != Clock::time_point())
          timeout = std::min(timeout, millisecondsUntil(p.closeAt, now));
        if (p.tunnelling) {
          if (!p.toClient.empty())
            events |= POLLOUT;
        } else if (p.wantWrite) {
          events |= POLLOUT;
        } else if (p.answering) {
          if (p.due <= now)
            events |= POLLOUT;
          else
            timeout = std::min(timeout, millisecondsUntil(p.due, now));
        }
        at[i] = fds.size();
        fds.push_back({p.fd, events, 0});
        if (p.tunnelling) {
          tunnelAt[i] = fds.size();
          const short toOrigin = p.toOrigin.empty() ? 0 : POLLOUT;
          fds.push_back({p.tunnel, static_cast<short>(POLLIN | toOrigin), 0});
        }
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        break;
      if (fds[0].revents)
        break;
      const Clock::time_point later = Clock::now();
      for (size_t i = 0; i < peers.size(); ++i) {
        Peer &p = peers[i];
        const short revents = fds[at[i]].revents;
        if (p.closeAt != Clock::time_point() && later >= p.closeAt) {
          p.gone = true;
          continue;
        }
        if (p.tunnelling) {
          relay(p, revents, fds[tunnelAt[i]].revents);
          continue;
        }
        bool shook = false;
        if (p.handshaking) {
          if (!revents)
            continue;
          handshake(p);
          if (p.handshaking || p.gone)
            continue;
          shook = true;  // the request may have come with the last flight
        }
        if (shook || (revents & (POLLIN | POLLHUP | POLLERR)))
          receive(p);
        if (!p.gone && !p.answering && !p.silent)
          takeRequest(p);
        if (!p.gone && p.answering && (revents & POLLOUT))
          sendPiece(p);
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
          Peer p;
          p.fd = fd;
          if (m_tls)
            startTls(p);
          peers.push_back(std::move(p));
        }
      }
      for (size_t i = peers.size(); i-- > 0;)
        if (peers[i].gone) {
          closePeer(peers[i]);
          peers.erase(peers.begin() + static_cast<long>(i));
        }
    }
    for (Peer &p : peers)
      closePeer(p);
  }

  static int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now)
      return 0;
    return static_cast<int>(
               std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) + 1;
  }

  static void closePeer(Peer &p) {
    SSL_free(p.ssl);
    ::close(p.fd);
    if (p.tunnel >= 0)
      ::close(p.tunnel);
  }

  static void reset(int fd) {
    linger l = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

  Clock::time_point boundedSilence() {
    return Clock::now() + std::chrono::milliseconds(m_random.between(100, 1500));
  }

  // --- TLS ---

  void startTls(Peer &p) {
    const uint64_t fault = m_random.below(100);
    if (fault < 3) {
      // The handshake stalls: the client's bytes are read, never answered.
      p.silent = true;
      p.closeAt = boundedSilence();
      return;
    }
    if (fault < 5) {
      reset(p.fd);
      p.gone = true;
      return;
    }
    p.resetInHandshake = fault < 8;
    p.ssl = SSL_new(m_tls);
    if (!p.ssl || SSL_set_fd(p.ssl, p.fd) != 1) {
      p.gone = true;
      return;
    }
    SSL_set_accept_state(p.ssl);
    // A reply goes in the pieces it is given, from a string that may move.
    SSL_set_mode(p.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (m_random.chance(0.3))
      SSL_set_max_proto_version(p.ssl, TLS1_2_VERSION);
    p.handshaking = true;
  }

  void handshake(Peer &p) {
    const int rc = SSL_accept(p.ssl);
    p.wantWrite = false;
    if (rc == 1) {
      p.handshaking = false;
      ++gCounts.handshakes;
      if (SSL_session_reused(p.ssl))
        ++gCounts.resumed;
      return;
    }
    const int error = SSL_get_error(p.ssl, rc);
    ERR_clear_error();
    if (p.resetInHandshake && error == SSL_ERROR_WANT_READ && SSL_in_before(p.ssl) == 0) {
      reset(p.fd);
      p.gone = true;
    } else if (error == SSL_ERROR_WANT_WRITE)
      p.wantWrite = true;
    else if (error != SSL_ERROR_WANT_READ)
      p.gone = true;
  }

  // recv(2) or SSL_read: bytes, 0 at the peer's close, -1 with errno.
  static ssize_t readSome(Peer &p, char *buffer, size_t size) {
    if (!p.ssl)
      return ::recv(p.fd, buffer, size, 0);
    const int n = SSL_read(p.ssl, buffer, static_cast<int>(size));
    if (n > 0)
      return n;
    const int error = SSL_get_error(p.ssl, n);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN)
      return 0;
    errno = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? EAGAIN : ECONNRESET;
    return -1;
  }

  static ssize_t writeSome(Peer &p, const char *bytes, size_t size) {
    if (!p.ssl)
      return ::send(p.fd, bytes, size, MSG_NOSIGNAL);
    const int n = SSL_write(p.ssl, bytes, static_cast<int>(size));
    if (n > 0)
      return n;
    const int error = SSL_get_error(p.ssl, n);
    ERR_clear_error();
    errno = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? EAGAIN : EPIPE;
    return -1;
  }

  // Everything readable now: over TLS a record read whole may hold more
  // than one read's worth, and poll would not tell of the rest.
  void receive(Peer &p) {
    char buffer[16384];
    for (;;) {
      const ssize_t n = readSome(p, buffer, sizeof buffer);
      if (n > 0) {
        p.in.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR))
        p.gone = true;
      return;
    }
  }

  // --- Requests ---

  // A whole request in p.in (head and a Content-Length body): plans its reply.
  void takeRequest(Peer &p) {
    const size_t end = p.in.find("\r\n\r\n");
    if (end == kNone)
      return;
    size_t length = 0;
    const char *field = "\r\ncontent-length:";
    for (size_t at = 0; at < end; ++at)
      if (strncasecmp(p.in.c_str() + at, field, std::strlen(field)) == 0)
        length = std::strtoul(p.in.c_str() + at + std::strlen(field), nullptr, 10);
    if (p.in.size() < end + 4 + length)
      return;
    const size_t space = p.in.find(' ');
    const size_t space2 = p.in.find(' ', space + 1);
    std::string target = space2 != kNone && space2 < end ? p.in.substr(space + 1, space2 - space - 1)
                                                         : "/";
    const bool authorised = p.in.find("\r\nAuthorization: Basic " + kCredentials + "\r\n") < end;
    const bool proxyAuthorised =
        p.in.find("\r\nProxy-Authorization: Basic " + kCredentials + "\r\n") < end;
    const bool connect = p.in.rfind("CONNECT ", 0) == 0;
    p.in.erase(0, end + 4 + length);
    if (connect && !m_tls) {
      planTunnel(p, target);
      return;
    }
    if (target.rfind("http://", 0) == 0 && !m_tls) {
      // Through the proxy: the path of the absolute form.
      const size_t slash = target.find('/', 7);
      target = slash == kNone ? "/" : target.substr(slash);
      ++gCounts.proxied;
      if (!proxyAuthorised && m_random.chance(0.1))
        target = "/proxy-auth";  // the proxy asks for credentials it was not given
    }
    const size_t query = target.find('?');
    const bool bounded = query != kNone && target.find("sync", query) != kNone;
    if (query != kNone)
      target.erase(query);
    plan(p, target, authorised, bounded);
  }

  void plan(Peer &p, const std::string &path, bool authorised, bool bounded) {
    std::string status = "200 OK", type = "text/plain", body, extra;
    bool stream = false;
    if (path.rfind("/text/", 0) == 0) {
      body = soakText(path.c_str() + 6);
    } else if (path.rfind("/gzip/", 0) == 0) {
      body = zv_test::gzipped(soakText(path.c_str() + 6));
      extra = "Content-Encoding: gzip\r\n";
    } else if (path.rfind("/basic/", 0) == 0) {
      if (authorised) {
        body = soakText(path.c_str() + 7);
      } else {
        status = "401 Unauthorized";
        extra = "WWW-Authenticate: Basic realm=\"soak\"\r\n";
      }
    } else if (path == "/cookie") {
      extra = "Set-Cookie: visit=" + std::to_string(m_random.below(1000)) + "; Path=/\r\n";
      body = "counted";
    } else if (path == "/proxy-auth") {
      status = "407 Proxy Authentication Required";
      extra = "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
      body = "no entry";
    } else if (path == "/loop") {
      status = "302 Found";
      extra = "Location: /loop\r\n";
    } else if (path == "/png" || path == "/small") {
      body = path == "/png" ? m_files.png : m_files.small;
      type = "image/png";
    } else if (path == "/jpeg" || path == "/progressive") {
      body = path == "/jpeg" ? m_files.jpeg : m_files.progressive;
      type = "image/jpeg";
    } else if (path == "/bad") {
      body = "this is not a picture of anything";
    } else if (path == "/mjpeg") {
      stream = true;
      type = "multipart/x-mixed-replace; boundary=frame";
      for (uint64_t k = m_random.between(1, 4); k-- > 0;)
        body += "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                std::to_string(m_files.jpeg.size()) + "\r\n\r\n" + m_files.jpeg + "\r\n";
    } else if (path.rfind("/redirect/", 0) == 0) {
      status = "302 Found";
      extra = "Location: /text/" + path.substr(10) + "\r\n";
    } else {
      status = "404 Not Found";
      body = "no such thing";
    }
    const bool chunked = !stream && m_random.chance(0.25);
    p.closeAfter = stream || m_random.chance(0.3);
    std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\n" + extra;
    reply += p.closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    if (chunked) {
      reply += "Transfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < body.size();) {
        const size_t n = std::min<size_t>(body.size() - at, m_random.between(1, 5000));
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        reply += size + body.substr(at, n) + "\r\n";
        at += n;
      }
      reply += "0\r\n\r\n";
    } else {
      if (!stream)
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      reply += "\r\n" + body;
    }
    p.out = std::move(reply);
    p.sent = 0;
    const uint64_t speed = m_random.below(10);
    p.piece = speed < 2 ? m_random.between(1, 16)
              : speed < 6 ? m_random.between(100, 4000)
                          : p.out.size();
    p.pauseMs = m_random.chance(0.4) ? static_cast<int>(m_random.between(1, 10)) : 0;
    // Slow, but done within about two seconds: a reply that trickles for
    // longer holds its connection past what the soak can wait for.
    if (p.pauseMs)
      p.piece = std::max<size_t>(p.piece, p.out.size() * static_cast<size_t>(p.pauseMs) / 2000 + 1);
    p.cutAt = kNone;
    const uint64_t fault = m_random.below(100);
    if (fault < 3) {
      p.silent = true;  // until the peer or the server goes, or a while
      if (bounded)
        p.closeAt = boundedSilence();
      return;
    }
    if (fault < 6) {
      p.gone = true;  // closed before any reply
      return;
    }
    if (fault < 12) {
      p.cutAt = m_random.below(p.out.size());
      p.resetAtCut = fault < 9;
    }
    p.answering = true;
    p.due = Clock::now();
  }

  void sendPiece(Peer &p) {
    size_t n = std::min(p.piece, p.out.size() - p.sent);
    if (p.cutAt != kNone)
      n = std::min(n, p.cutAt - p.sent);
    if (n > 0) {
      const ssize_t done = writeSome(p, p.out.data() + p.sent, n);
      if (done < 0) {
        if (errno != EAGAIN && errno != EINTR)
          p.gone = true;
        return;
      }
      p.sent += static_cast<size_t>(done);
    }
    if (p.cutAt != kNone && p.sent >= p.cutAt) {
      if (p.resetAtCut)
        reset(p.fd);
      p.gone = true;  // over TLS without a close_notify: a truncation
      return;
    }
    if (p.sent == p.out.size()) {
      p.answering = false;
      p.out.clear();
      if (p.tunnel >= 0) {
        p.tunnelling = true;  // the answer went: what the client sent since is the origin's
        p.toOrigin = std::move(p.in);
        p.in.clear();
      } else if (p.closeAfter) {
        if (p.ssl && m_random.chance(0.7))
          SSL_shutdown(p.ssl);
        p.gone = true;
      }
      return;
    }
    p.due = Clock::now() + std::chrono::milliseconds(p.pauseMs);
  }

  // --- Tunnels ---

  // A CONNECT for authority ("name:port"): the answer, and the tunnel after
  // a 200.
  void planTunnel(Peer &p, const std::string &authority) {
    ++gCounts.tunnels;
    const size_t colon = authority.rfind(':');
    const unsigned long port =
        colon == kNone ? 0 : std::strtoul(authority.c_str() + colon + 1, nullptr, 10);
    const uint64_t fault = m_random.below(100);
    std::string answer;
    p.closeAfter = true;
    if (fault < 4) {
      p.gone = true;  // closed before any answer
      return;
    }
    if (fault < 7) {
      p.silent = true;
      p.closeAt = boundedSilence();
      return;
    }
    if (fault < 12) {
      answer = "HTTP/1.1 407 Proxy Authentication Required\r\n"
               "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 6\r\n\r\ndenied";
    } else if (fault < 16 || (p.tunnel = connectLoopback(port)) < 0) {
      answer = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    } else {
      answer = m_random.chance(0.7) ? "HTTP/1.0 200 Connection established\r\n\r\n"
                                    : "HTTP/1.1 200 OK\r\nVia: 1.1 soak\r\n\r\n";
      p.closeAfter = false;
      if (m_random.chance(0.3))
        p.relayLeft = m_random.below(20000);
    }
    p.out = std::move(answer);
    p.sent = 0;
    p.piece = m_random.chance(0.3) ? m_random.between(1, 8) : p.out.size();
    p.pauseMs = m_random.chance(0.2) ? static_cast<int>(m_random.between(1, 5)) : 0;
    p.cutAt = kNone;
    p.answering = true;
    p.due = Clock::now();
  }

  // A blocking connect on loopback (a listening port takes it at once),
  // then non-blocking; -1 when refused.
  static int connectLoopback(unsigned long port) {
    if (port == 0 || port > 65535)
      return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      if (fd >= 0)
        ::close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }

  // Bytes both ways; the client's close ends the tunnel at once, the
  // origin's once what it sent reached the client.
  void relay(Peer &p, short client, short origin) {
    if (client & (POLLIN | POLLHUP | POLLERR))
      pull(p, p.fd, p.toOrigin, p.gone);
    if (!p.gone && (origin & (POLLIN | POLLHUP | POLLERR)))
      pull(p, p.tunnel, p.toClient, p.originClosed);
    if (!p.gone)
      push(p, p.tunnel, p.toOrigin);
    if (!p.gone)
      push(p, p.fd, p.toClient);
    if (p.originClosed && p.toClient.empty())
      p.gone = true;
  }

  void pull(Peer &p, int from, std::string &into, bool &closed) {
    char buffer[16384];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      closed = true;
      return;
    }
    if (n < 0)
      return;
    if (p.relayLeft != kNone) {
      if (static_cast<size_t>(n) >= p.relayLeft) {
        // Cut mid-tunnel: both sides close, the client's now and then by a reset.
        if (m_random.chance(0.5))
          reset(p.fd);
        ++gCounts.tunnelsCut;
        p.gone = true;
        return;
      }
      p.relayLeft -= static_cast<size_t>(n);
    }
    into.append(buffer, static_cast<size_t>(n));
  }

  static void push(Peer &p, int to, std::string &bytes) {
    if (bytes.empty())
      return;
    const ssize_t n = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0)
      bytes.erase(0, static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
      p.gone = true;
  }

  Random m_random;
  const Files &m_files;
  SSL_CTX *m_tls;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  unsigned short m_port = 0;
  std::thread m_thread;
};

// --- HTTP requests and fetches -----------------------------------------------------

// What a queued request or a fetch heard, and when the soak deletes it:
// `deleteAtCall` from inside its n-th receiver call, `deleteAtRound`
// between rounds, else a few rounds after its end.  One deleted before it
// ended is "cut" and owes no final state; every other one must end in 4 or
// 5 and hear nothing after it.
struct Tracked {
  virtual ~Tracked() {}
  void heard() {
    if (ended)
      heardAfterEnd = true;
  }
  void state(int s) {
    heard();
    states.push_back(s);
    if (s == 4 || s == 5)
      ended = true;
  }
  void called() {
    if (++calls == deleteAtCall)
      drop();
  }
  void drop() {
    if (!exists())
      return;
    destroy();
    cut = !ended;
  }
  virtual bool exists() const = 0;
  virtual void destroy() = 0;
  // What it was and how far it got, for a failure's message.
  virtual std::string where() const = 0;
  std::string describe() const {
    std::string s = "states";
    for (int state : states)
      s += " " + std::to_string(state);
    return s + "; " + where();
  }

  std::vector<int> states;
  long calls = 0, deleteAtCall = -1;
  unsigned long deleteAtRound = 0;  // 0: not between rounds
  unsigned long endedAtRound = 0;
  bool ended = false, heardAfterEnd = false, cut = false;
  int road = 0;  // how it travelled (the soak's Road)
  // What a request for a known target must carry when it ends in 4 with
  // status 200: its body, decoded, to the byte.
  std::string target, body;
  unsigned status = 0;
};

// A queued ZVHttpRequest; its body goes at once or at state 1.
struct SoakRequest : ZVHttpReceiver, Tracked {
  ~SoakRequest() override { drop(); }
  void stateChanged(int s) override {
    if (s == 4 && request)
      status = request->getStatus();
    state(s);
    if (s == 1 && sendAtConnect && request)
      request->send(ZVString(post ? "posted=1" : ""));
    called();
  }
  bool headerLine(const ZVSubString &) override {
    heard();
    called();
    return true;
  }
  void restarted() override {
    body.clear();  // a new attempt delivers the body afresh
    called();
  }
  bool dataReceived(const char *bytes, unsigned int length) override {
    heard();
    body.append(bytes, length);
    called();
    return true;
  }
  bool exists() const override { return request != nullptr; }
  void destroy() override {
    delete request;
    request = nullptr;
  }
  std::string where() const override {
    if (!request)
      return "deleted";
    const ZVString url = request->getUrl().toString(true);
    std::string s = "status " + std::to_string(request->getStatus()) + ", " +
                    std::string(url.getChars() ? url.getChars() : "", url.getLength());
    if (ZVHttpConnection *c = request->getConnection()) {
      s += ", connection state " + std::to_string(c->getState()) + " flags " +
           std::to_string(c->getFlags());
      if (ZVSocket *k = c->getSocket())
        s += ", socket state " + std::to_string(k->getState()) + " time-out " +
             std::to_string(k->getTimeout());
    }
    return s;
  }
  ZVHttpRequest *request = nullptr;
  bool sendAtConnect = false, post = false;
};

// A fetch through the host's handle (ZVFetcherPublic).
struct SoakFetch : ZVFetcherReceiver, Tracked {
  ~SoakFetch() override { drop(); }
  void stateChanged(ZVFetcher *fetcher, int s) override {
    // A synchronous fetch is bounded by its request's time-out, which the
    // host sets on the request the fetcher made, as soon as it hears of it.
    if (timeout && fetcher->getRequest())
      fetcher->getRequest()->setTimeout(timeout);
    if (s == 4) {
      // data: and file: fetches have no status; their bytes are the body.
      status = fetcher->getRequest() ? fetcher->getHttpStatus() : 200;
      body.assign(fetcher->getBuffer().data ? fetcher->getBuffer().data : "",
                  fetcher->getBuffer().size);
    }
    state(s);
    called();
  }
  bool dataReceived(ZVFetcher *, uint32_t) override {
    heard();
    called();
    return true;
  }
  bool headerLine(ZVFetcher *, const ZVString &) override {
    heard();
    called();
    return true;
  }
  void restarted() override { called(); }
  bool exists() const override { return handle != nullptr; }
  void destroy() override {
    ZVFetcherPublic::destroy(handle);
    handle = nullptr;
  }
  std::string where() const override {
    return url + (handle ? ", status " + std::to_string(handle->getHttpStatus()) : ", deleted");
  }
  ZVFetcherPublic *handle = nullptr;
  std::string url;
  unsigned timeout = 0;  // ticks of 10 ms; 0: the default
};

// --- Images -----------------------------------------------------------------------

struct SoakImage : ZVGImageReceiver {
  void imageStateChanged(int state) override {
    if (released)
      heardAfterRelease = true;
    if (final)
      heardAfterFinal = true;
    states.push_back(state);
    if (state != 1)
      final = true;
    if (releaseWhenTold && !released) {
      image = image->release(*this);
      released = true;
    }
  }
  ZVGImage *image = nullptr;
  std::vector<int> states;
  unsigned long releaseAtRound = 0;
  bool stream = false, released = false, final = false, releaseWhenTold = false;
  bool heardAfterRelease = false, heardAfterFinal = false;
};

// --- Plug-ins ---------------------------------------------------------------------

TestPluginControl &plugin() { return *zvtp_control(); }

// An instance's client, deleted (with the instance and its streams) at
// its round.
class SoakClient : public TestClient {
public:
  unsigned long deleteAtRound = 0;
};

// --- The database threads ---------------------------------------------------------

// A thread that, until told to stop, opens the shared database, locks it
// in a random way, inserts and reads rows, and unlocks it committing or
// rolling back; now and then it closes the database while the other thread
// may hold it.  Answers are not checked (allocations fail at random); the
// file's integrity is, at the end.
class SqlWorker {
public:
  SqlWorker(ZVSQLManager &sql, const std::string &file, int id, uint64_t seed)
      : m_thread([this, &sql, file, id, seed] { run(sql, file, id, seed); }) {}
  ~SqlWorker() { stop(); }
  void stop() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }
  unsigned long sessions() const { return m_sessions.load(); }

private:
  void run(ZVSQLManager &sql, const std::string &file, int id, uint64_t seed) {
    Random random(seed);
    const ZVString path(file.c_str());  // this thread's own copy
    bool open = false;
    while (!m_stop.load()) {
      if (!open)
        open = sql.openDB(path, true, 1 << 20) == ZVSQLManager::SQL_OK;
      const auto type = static_cast<ZVSQLManager::LockType>(random.below(4));
      sql.lockDB(path, type);
      for (uint64_t k = random.between(1, 4); k-- > 0;) {
        char statement[96];
        std::snprintf(statement, sizeof statement, "INSERT INTO t VALUES(%d, %llu);", id,
                      static_cast<unsigned long long>(random.below(1000000)));
        int rows = 0;
        sql.executeStatement(path, ZVString(statement), nullptr, nullptr, nullptr, nullptr);
        sql.executeStatement(path, ZVString("SELECT thread, n FROM t ORDER BY rowid DESC LIMIT 3;"),
                             nullptr, &rows, nullptr, nullptr);
        const ZVSQLManager::RowEntry *row = nullptr;
        for (int r = 0; r < rows; ++r)
          sql.retrieveRow(path, r, &row);
        unsigned int statementId = 0;
        ZVSQLManager::BindData bound{ZVSQLManager::BindData::BIND_INT, &id};
        if (sql.prepareStatement(path, ZVString("SELECT count(*) FROM t WHERE thread = ?;"), 1,
                                 &statementId, nullptr, &bound) == ZVSQLManager::SQL_OK) {
          sql.executePreparedStatement(path, statementId, nullptr, nullptr, nullptr, nullptr);
          sql.destroyStatement(path, statementId);
        }
      }
      if (random.chance(0.1))
        std::this_thread::sleep_for(std::chrono::microseconds(random.below(2000)));
      sql.unlockDB(path, random.chance(0.8));
      ++m_sessions;
      if (random.chance(0.2)) {
        sql.closeDB(path);
        open = false;
      }
    }
    if (open)
      sql.closeDB(path);
  }

  std::atomic<bool> m_stop{false};
  std::atomic<unsigned long> m_sessions{0};
  std::thread m_thread;
};

// --- The soak ---------------------------------------------------------------------

// The test platform with the library's proxy manager, which the soak points
// at its servers.
struct SoakPlatform : ZVTestPlatform {
  ZVProxyManager *getProxyManager() override { return &proxies; }
  ProxyManager proxies;
};

// How a request or a fetch travels: plain HTTP to a server, HTTPS to a TLS
// server (by 127.0.0.1 or localhost), plain HTTP through the proxy
// ("proxied.test"), HTTPS through a CONNECT tunnel ("other.test").
enum Road { kPlain, kSecure, kProxied, kTunnelled };
const char *const kRoadNames[] = {"http", "https", "proxied", "tunnelled"};

class Soak {
public:
  Soak(const Settings &settings, const Files &files, const ServerTls &tls,
       const std::string &caFile, bool failAllocations)
      : m_settings(settings), m_random(settings.seed), m_files(files), m_tls(tls),
        m_caFile(caFile), m_failAllocations(failAllocations) {
    gCounts.reset();
  }

  void run(double seconds) {
    ZVConfigDB::instance()->set("network.http.max-connections-per-server", "4");
    ZVConfigDB::instance()->set("ssl.cafile", m_caFile.c_str());
    ASSERT_TRUE(m_platform.initialise());
    ASSERT_TRUE(m_platform.initialiseGlobals());
    m_app = new TestApp(m_appLog);  // the platform's finalise deletes it
    m_module = new LinkedModule();
    plugin().reset();
    zv_setPluginFetchFactory(zv_libraryPluginFetchFactory());
    m_file = m_dir.file("soak.db");
    prepareDatabase();
    m_page = m_dir.file("page.txt");
    std::ofstream(m_page) << "a page of text for file: fetches\n";
    // The requests' Basic challenges are answered from the store.
    for (const char *scheme : {"http", "https"})
      ASSERT_TRUE(ZVHttpAuthDB::instance()->create(ZVString(scheme), ZVString("127.0.0.1"),
                                                   ZVString("soak"), ZVString("soak"),
                                                   ZVString("secret")));
    m_workers.emplace_back(new SqlWorker(*m_platform.getSQLManager(), m_file, 1, m_random.next()));
    m_workers.emplace_back(new SqlWorker(*m_platform.getSQLManager(), m_file, 2, m_random.next()));

    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (m_round < m_settings.rounds && Clock::now() < end) {
      ++m_round;
      if (m_failAllocations)
        armFailure();
      act();
      step();
      sweep();
    }
    ZVMemoryTestSeam::disarm();
  }

  // Ends every road: plug-ins, images and views go; the requests left to
  // finish run out (their time-outs bound it); then the platform stops.
  void drain() {
    ZVMemoryTestSeam::disarm();
    for (SoakClient *client : m_clients)
      delete client;
    m_clients.clear();
    for (auto &image : m_images)
      release(*image);
    for (ZVAppView *view : m_views)
      m_app->deleteView(view);
    m_views.clear();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < limit && !m_requests.empty() && !allEnded()) {
      ++m_round;
      step();
      sweep();  // ended requests give their connections back
    }
    ZVHttpManager &manager = *m_platform.getHttpManager();
    for (auto &r : m_requests)
      EXPECT_TRUE(r->ended || r->cut)
          << "a request never ended; " << r->describe() << "; manager: queued "
          << manager.countQueued() << ", running " << manager.countRunning() << ", active "
          << manager.countActive() << ", idle " << manager.countIdle() << ", connections "
          << ZVHttpConnection::getLiveCount();
    for (auto &r : m_requests)
      r->drop();
    m_requests.clear();
    for (auto &worker : m_workers)
      worker->stop();
    m_platform.runFor(3);  // the module's unload timer
    delete m_module;
    m_module = nullptr;
    zv_setPluginFetchFactory(nullptr);
    m_platform.finalise();
    // The TLS context and its cached sessions live as long as the process
    // unless torn down; the next pass sets them up afresh.
    ZVSslContext::destroyInstance();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    m_platform.pump();
    EXPECT_EQ(ZVPosixSocket::openCount(), 0);
    m_servers.clear();
    m_tlsServers.clear();
    EXPECT_EQ(ZVGImage::getFirst(), nullptr);
    EXPECT_EQ(zv_test::integrity(m_file), "ok\n");
  }

  void report() const {
    unsigned long cut = 0, four = 0, five = 0;
    for (const Outcome &o : m_outcomes)
      (o.cut ? cut : o.state == 4 ? four : five)++;
    std::printf("soak: %lu rounds; requests %lu (%lu complete, %lu failed, %lu cut, %lu not made); "
                "images %lu (%lu decoded, %lu frames, %lu failed); views %lu, resizes %lu; "
                "plug-in streams %lu, instances cut %lu; servers %lu; database sessions %lu; "
                "allocation failures %lu\n",
                m_round, static_cast<unsigned long>(m_outcomes.size()), four, five, cut,
                m_requestsRefused, m_imagesMade, m_decoded, m_frames, m_imageFailures,
                m_viewsMade, m_resizes, m_streams, m_clientsCut, m_serversMade,
                sessions(), ZVMemoryTestSeam::injectedFailures() - m_injectedAtStart);
    // Every road must carry some requests to their end, lest a road that
    // always fails (a certificate, a proxy set wrong) pass unnoticed.
    std::printf("soak: by road (started, complete)");
    for (int road = kPlain; road <= kTunnelled; ++road) {
      unsigned long ended = 0, complete = 0;
      for (const Outcome &o : m_outcomes)
        if (o.road == road && !o.cut) {
          ++ended;
          complete += o.state == 4;
        }
      std::printf(" %s %lu %lu", kRoadNames[road], m_byRoad[road], complete);
      if (ended >= 50) {
        EXPECT_GT(complete, 0u) << "no request on the road " << kRoadNames[road] << " completed";
      }
    }
    std::printf("; bodies checked %lu; blocking: private requests %lu, synchronous fetches %lu; "
                "TLS handshakes %lu (%lu resumed); proxied requests %lu; tunnels %lu (%lu cut)\n",
                m_bodiesChecked, m_privateRequests, m_syncFetches, gCounts.handshakes.load(),
                gCounts.resumed.load(), gCounts.proxied.load(), gCounts.tunnels.load(),
                gCounts.tunnelsCut.load());
  }

  unsigned long sessions() const {
    unsigned long n = 0;
    for (const auto &w : m_workers)
      n += w->sessions();
    return n;
  }

private:
  struct Outcome {
    bool cut;
    int state;
    int road;
  };

  void step() {
    m_platform.advance(1);
    m_platform.pump();
    if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
      sockets->pollOnce(static_cast<int>(m_random.below(2)));
  }

  // One failure armed at a random distance, re-armed once it was spent.
  void armFailure() {
    const unsigned long injected = ZVMemoryTestSeam::injectedFailures();
    if (injected == m_injectedSeen && m_armed)
      return;
    m_injectedSeen = injected;
    m_armed = true;
    ZVMemoryTestSeam::failAfter(static_cast<long>(m_random.below(2 * m_settings.failEvery)));
  }

  void prepareDatabase() {
    ZVSQLManager &sql = *m_platform.getSQLManager();
    const ZVString path(m_file.c_str());
    ASSERT_EQ(sql.openDB(path, true, 1 << 20), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.lockDB(path, ZVSQLManager::LOCK_ONLY), ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.executeStatement(path, ZVString("CREATE TABLE t(thread INTEGER, n INTEGER);"),
                                   nullptr, nullptr, nullptr, nullptr),
              ZVSQLManager::SQL_OK);
    ASSERT_EQ(sql.unlockDB(path, true), ZVSQLManager::SQL_OK);
    sql.closeDB(path);
  }

  SoakServer *anyServer(bool tls = false) {
    std::vector<std::unique_ptr<SoakServer>> &servers = tls ? m_tlsServers : m_servers;
    if (servers.empty() || m_random.chance(0.002)) {
      // A new server; an old one goes with whatever it holds.
      if (servers.size() >= (tls ? 2u : 3u))
        servers.erase(servers.begin() + static_cast<long>(m_random.below(servers.size())));
      servers.emplace_back(
          new SoakServer(m_random.next(), m_files, tls ? m_tls.context() : nullptr));
      ++m_serversMade;
      EXPECT_TRUE(servers.back()->running());
    }
    return servers[m_random.below(servers.size())].get();
  }

  // A road other than plain HTTP, or any road.
  Road otherRoad() {
    const uint64_t roll = m_random.below(10);
    return roll < 5 ? kSecure : roll < 7 ? kProxied : kTunnelled;
  }
  Road anyRoad() { return m_random.chance(0.4) ? kPlain : otherRoad(); }

  // "scheme://host:port" of a URL on the road, the proxies pointed at
  // servers for it (an allocation that fails there leaves the request
  // direct, to a name the test platform's sockets never resolve).
  std::string origin(Road road) {
    ++m_byRoad[road];
    switch (road) {
    case kPlain:
      break;
    case kSecure:
      return anyServer(true)->url("", m_random.chance(0.5) ? "127.0.0.1" : "localhost");
    case kProxied: {
      // Any port: the proxy answers for every name itself.
      m_platform.proxies.setHttpProxy(ZVUrl(proxyUrl(anyServer()->port()).c_str(), true));
      return "http://proxied.test:" + std::to_string(anyServer()->port());
    }
    case kTunnelled: {
      const unsigned short port = anyServer(true)->port();
      m_platform.proxies.setHttpsProxy(ZVUrl(proxyUrl(anyServer()->port()).c_str(), true));
      return "https://other.test:" + std::to_string(port);
    }
    }
    return anyServer()->url("");
  }

  // Now and then with credentials (sent to the proxy, never through a tunnel).
  std::string proxyUrl(unsigned short port) {
    return std::string("http://") + (m_random.chance(0.2) ? "soak:secret@" : "") + "127.0.0.1:" +
           std::to_string(port);
  }

  // One random action of the host, or none.
  void act() {
    const uint64_t roll = m_random.below(1000);
    if (roll < 30 && m_requests.size() < 24)
      startRequest(kPlain, true);
    else if (roll < 40 && m_requests.size() < 24)
      startFetch(kPlain, true);
    else if (roll < 55 && m_images.size() < 12)
      createImage();
    else if (roll < 62 && m_views.size() < 3)
      createView();
    else if (roll < 90 && !m_views.empty())
      touchView();
    else if (roll < 96 && m_views.size() > 1)
      deleteView();
    else if (roll < 104 && m_clients.size() < 4)
      createClient();
    else if (roll < 120 && !m_clients.empty())
      startStream();
    else if (roll < 121)
      anyServer();  // now and then a server goes and a new one starts
    else if (roll < 141 && m_requests.size() < 32)
      startRequest(otherRoad(), true);
    else if (roll < 148 && m_requests.size() < 32)
      startFetch(otherRoad(), true);
    else if (roll < 151)
      startRequest(anyRoad(), false);  // a private request, read in place
    else if (roll < 154)
      startFetch(anyRoad(), false);  // a synchronous fetch
    else if (roll < 155)
      anyServer(true);
  }

  // A queued request, or a private one run to its end in place (its
  // receiver may delete it on the way, as a queued one's may).
  void startRequest(Road road, bool queued) {
    static const char *const kTargets[] = {"/text/0",   "/text/10",      "/text/3000",
                                           "/text/70000", "/redirect/200", "/missing",
                                           "/png",      "/gzip/5000",    "/basic/300",
                                           "/cookie",   "/loop"};
    std::unique_ptr<SoakRequest> r(new SoakRequest);
    r->road = road;
    r->target = kTargets[m_random.below(sizeof kTargets / sizeof *kTargets)];
    const std::string target = r->target + (queued ? "?r=" : "?sync-r=") + std::to_string(m_round);
    r->request = m_platform.getHttpManager()->createHttpRequest(
        *r, ZVUrl((origin(road) + target).c_str(), true), queued);
    if (!r->request) {
      ++m_requestsRefused;  // an allocation failed
      return;
    }
    // A queued request's time-out counts the test clock's ticks; a private
    // one's is its socket's own, in real time.
    r->request->setTimeout(static_cast<unsigned>(queued ? m_random.between(20, 400)
                                                        : m_random.between(20, 150)));
    // The body goes at once or when the receiver hears state 1; a GET
    // sends an empty one.
    const bool post = m_random.chance(0.2);
    if (m_random.chance(0.5))
      r->sendAtConnect = true;
    else
      r->request->send(ZVString(post ? "posted=0" : ""));
    r->post = post;
    planDeletion(*r, !queued);
    if (!r->request->open(ZVString(post ? "POST" : "GET"))) {
      ++m_requestsRefused;
      return;
    }
    if (!queued) {
      ++m_privateRequests;
      if (r->request)
        r->request->receiveBlocking();
      EXPECT_TRUE(r->ended || r->cut) << "a private request came back unended: " << r->describe();
    }
    m_requests.push_back(std::move(r));
  }

  // A blocking road runs to its end in one round: only its receiver can
  // delete it on the way, and does so more often.
  void planDeletion(Tracked &t, bool blocking = false) {
    const uint64_t cut = m_random.below(10);
    if (blocking) {
      if (cut < 3)
        t.deleteAtCall = static_cast<long>(m_random.between(1, 12));
    } else if (cut < 2)
      t.deleteAtRound = m_round + m_random.between(0, 200);
    else if (cut < 3)
      t.deleteAtCall = static_cast<long>(m_random.between(1, 12));
  }

  // A fetch as the host makes one: http from the servers (with stored
  // credentials for the Basic target now and then), data: or file:; or
  // on another road, from its servers.  A synchronous one runs to its end
  // in place and answers whether the receiver heard 4.
  void startFetch(Road road, bool async) {
    static const char *const kTargets[] = {"/text/100", "/gzip/20000", "/basic/50", "/cookie",
                                           "/redirect/10", "/missing", "/loop"};
    static const char *const kOthers[] = {"data:,soak%20text", "data:;base64,c29haw==",
                                          "data:;base64,@@", "file:///no/such/soak/file"};
    std::unique_ptr<SoakFetch> f(new SoakFetch);
    f->road = road;
    const uint64_t kind = road == kPlain ? m_random.below(10) : 0;
    if (kind < 7) {
      f->target = kTargets[m_random.below(7)];
      f->url = origin(road) + f->target + (async ? "?f=" : "?sync-f=") + std::to_string(m_round);
    } else if (kind < 9) {
      f->url = f->target = kOthers[m_random.below(4)];
    } else
      f->url = "file://" + m_page;
    const bool post = m_random.chance(0.2);
    f->handle = ZVFetcherPublic::create(
        ZVString(post ? "POST" : "GET"), *f, ZVUrl(f->url.c_str(), true),
        ZVString(post ? "application/x-www-form-urlencoded" : ""), ZVString(post ? "a=b" : ""),
        ZVString(""), async);
    if (!f->handle) {
      ++m_requestsRefused;
      return;
    }
    if (!async)
      f->timeout = static_cast<unsigned>(m_random.between(20, 150));
    if (m_random.chance(0.3))
      f->handle->setCredentials(ZVString("soak"), ZVString("secret"));
    if (m_random.chance(0.3))
      f->handle->setRequestHeader(ZVString("X-Soak"), ZVString("1"));
    planDeletion(*f, !async);
    if (async) {
      if (!f->handle->startFetch()) {
        ++m_requestsRefused;
        return;
      }
      m_requests.push_back(std::move(f));
      return;
    }
    ++m_syncFetches;
    const bool fetched = f->handle->startFetch();
    if (!f->cut) {
      EXPECT_TRUE(f->ended) << "a synchronous fetch came back unended: " << f->describe();
      EXPECT_EQ(fetched, !f->states.empty() && f->states.back() == 4) << f->describe();
    }
    m_requests.push_back(std::move(f));
  }

  void createImage() {
    SoakServer *server = anyServer();
    std::unique_ptr<SoakImage> image(new SoakImage);
    image->stream = m_random.chance(0.15);
    static const char *const kTargets[] = {"/png", "/small", "/jpeg", "/progressive", "/bad",
                                           "/missing"};
    std::string target = image->stream ? "/mjpeg"
                                       : kTargets[m_random.below(sizeof kTargets / sizeof *kTargets)];
    // Mostly an image of its own; now and then one another receiver shares.
    if (!m_random.chance(0.2))
      target += "?i=" + std::to_string(m_round);
    const bool accelerated = m_random.chance(0.2);
    const uint8_t depths[] = {0, 16, 24, 32};
    // Now and then over HTTPS.
    const std::string url =
        m_random.chance(0.2) ? anyServer(true)->url(target) : server->url(target);
    image->image = ZVGImage::create(*image, ZVUrl(url.c_str(), false),
                                    image->stream, m_random.chance(0.2) ? 20000 : 0, accelerated,
                                    depths[m_random.below(4)]);
    if (!image->image)
      return;
    ++m_imagesMade;
    // Released at a random time: before the fetch, mid-decode or after;
    // or from inside the first notification it gets.
    image->releaseAtRound = m_round + m_random.between(0, 400);
    image->releaseWhenTold = m_random.chance(0.2);
    m_images.push_back(std::move(image));
  }

  void release(SoakImage &image) {
    for (int s : image.states)
      (s == 0 ? m_decoded : s == 1 ? m_frames : m_imageFailures)++;
    EXPECT_FALSE(image.heardAfterFinal) << "an image receiver heard a state after its last";
    EXPECT_FALSE(image.heardAfterRelease) << "an image receiver was told after its release";
    if (image.released)
      return;
    image.image = image.image->release(image);
    image.released = true;
  }

  void createView() {
    const uint32_t w = static_cast<uint32_t>(m_random.between(1, 200));
    const uint32_t h = static_cast<uint32_t>(m_random.between(1, 150));
    ZVAppView *view = ZVApp::createView(m_platform, w, h, ZVUrl("file:///soak.svg", false));
    if (!view)
      return;
    ++m_viewsMade;
    m_views.push_back(view);
  }

  void touchView() {
    ZVAppView *view = m_views[m_random.below(m_views.size())];
    ZVPlatformView *pv = view->getPlatformView();
    TestView *tv = static_cast<TestView *>(view);
    if (m_random.chance(0.3) && pv) {
      // The window changed size: a new window pixmap, as the size message gives.
      ZVPixMap *pixmap = m_platform.createPixMap(static_cast<uint32_t>(m_random.between(1, 240)),
                                                 static_cast<uint32_t>(m_random.between(1, 180)), 32);
      if (pixmap) {
        pv->setPixMap(pixmap);
        ++m_resizes;
      }
    } else if (m_random.chance(0.2)) {
      const int x = static_cast<int>(m_random.between(0, 200)) - 20;
      const int y = static_cast<int>(m_random.between(0, 150)) - 20;
      tv->list.queueScroll(ZVRect<int>(x, y, x + 60, y + 40),
                           static_cast<int>(m_random.between(0, 20)) - 10,
                           static_cast<int>(m_random.between(0, 20)) - 10);
    } else {
      const int x = static_cast<int>(m_random.between(0, 260)) - 30;
      const int y = static_cast<int>(m_random.between(0, 200)) - 30;
      tv->paintColour = static_cast<uint32_t>(m_random.next()) | 0xFF000000u;
      tv->list.queueRedraw(ZVRect<int>(x, y, x + static_cast<int>(m_random.between(0, 120)),
                                       y + static_cast<int>(m_random.between(0, 90))));
    }
  }

  // The application deletes the view, or the window closes first: the
  // platform view goes and takes its application view with it.
  void deleteView() {
    const size_t i = m_random.below(m_views.size());
    ZVAppView *view = m_views[i];
    m_views.erase(m_views.begin() + static_cast<long>(i));
    if (m_random.chance(0.5) && view->getPlatformView())
      delete view->getPlatformView();
    else
      m_app->deleteView(view);
  }

  void createClient() {
    SoakClient *client = new SoakClient();
    if (!client)
      return;
    ZVPluginInstance *instance = new ZVPluginInstance(*client, *m_module);
    if (!instance || !instance->newInstance(ZVString("application/x-test"), 0, nullptr, nullptr)) {
      delete client;
      return;
    }
    client->deleteAtRound = m_round + m_random.between(50, 1500);
    m_clients.push_back(client);
  }

  void startStream() {
    SoakClient *client = m_clients[m_random.below(m_clients.size())];
    static const char *const kTargets[] = {"/text/100", "/text/5000", "/text/100000", "/mjpeg",
                                           "/missing"};
    const std::string url =
        anyServer()->url(std::string(kTargets[m_random.below(5)]) + "?s=" + std::to_string(m_round));
    if (m_random.chance(0.1))
      plugin().writeAnswers.push_back(-1);  // the plug-in cuts a stream
    NPP npp = client->getInstance()->getNPP();
    const uint64_t how = m_random.below(4);
    if (how == 0) {
      ZVPluginClient::getUrl(npp, url.c_str(), nullptr);
    } else if (how == 1) {
      ZVPluginClient::getUrlNotify(npp, url.c_str(), nullptr, reinterpret_cast<void *>(m_round));
    } else {
      // POST data with a header block, with a bare leading line break, or
      // with neither (refused).
      static const char *const kData[] = {"Content-Type: text/plain\r\n\r\nposted",
                                          "\nposted", "posted"};
      const char *data = kData[m_random.below(3)];
      ZVPluginClient::postUrlNotify(npp, url.c_str(), nullptr,
                                    static_cast<uint32_t>(std::strlen(data)), data, false,
                                    how == 2 ? reinterpret_cast<void *>(m_round) : nullptr);
    }
    ++m_streams;
  }

  // Deletions due this round; the plug-in's records kept short.
  void sweep() {
    for (size_t i = m_requests.size(); i-- > 0;) {
      Tracked &r = *m_requests[i];
      if (r.ended && !r.endedAtRound)
        r.endedAtRound = m_round;
      const bool due = r.deleteAtRound && m_round >= r.deleteAtRound;
      const bool done = r.ended && m_round >= r.endedAtRound + 5;
      if (due || done || !r.exists()) {
        r.drop();
        EXPECT_FALSE(r.heardAfterEnd) << "a request was heard after its end: " << r.describe();
        if (!r.cut) {
          EXPECT_TRUE(r.ended) << r.describe();
        }
        std::string expected;
        if (!r.cut && !r.states.empty() && r.states.back() == 4 && r.status == 200 &&
            expectedBody(r.target, expected)) {
          ++m_bodiesChecked;
          EXPECT_TRUE(r.body == expected)
              << "a complete request's body is not the server's: " << r.body.size()
              << " bytes for " << expected.size() << "; " << r.describe();
        }
        m_outcomes.push_back({r.cut, r.states.empty() ? -1 : r.states.back(), r.road});
        m_requests.erase(m_requests.begin() + static_cast<long>(i));
      }
    }
    for (size_t i = m_images.size(); i-- > 0;)
      if (m_round >= m_images[i]->releaseAtRound) {
        release(*m_images[i]);
        m_images.erase(m_images.begin() + static_cast<long>(i));
      }
    for (size_t i = m_clients.size(); i-- > 0;)
      if (m_round >= m_clients[i]->deleteAtRound) {
        if (m_clients[i]->getInstance() && m_clients[i]->getInstance()->getStreamCount())
          ++m_clientsCut;
        delete m_clients[i];
        m_clients.erase(m_clients.begin() + static_cast<long>(i));
      }
    if (plugin().log.size() > 1000) {
      std::lock_guard<std::mutex> guard(plugin().lock);
      plugin().log.clear();
      plugin().sinks.clear();
    }
    for (ZVTestPlatformView *view : m_platform.views()) {
      view->shown.clear();
      view->framesPerFlush.clear();
    }
    m_appLog.clear();
    if (m_platform.messages().size() > 1000)
      m_platform.clearOutput();
  }

  bool allEnded() const {
    for (const auto &r : m_requests)
      if (!r->ended && !r->cut)
        return false;
    return true;
  }

  const Settings &m_settings;
  SoakPlatform m_platform;
  Random m_random;
  const Files &m_files;
  const ServerTls &m_tls;
  const std::string m_caFile;
  bool m_failAllocations;
  unsigned long m_round = 0;
  bool m_armed = false;
  unsigned long m_injectedSeen = 0;
  const unsigned long m_injectedAtStart = ZVMemoryTestSeam::injectedFailures();

  std::vector<std::unique_ptr<SoakServer>> m_servers;  // plain HTTP; the proxies too
  std::vector<std::unique_ptr<SoakServer>> m_tlsServers;
  std::vector<std::unique_ptr<Tracked>> m_requests;  // requests and fetches
  std::vector<std::unique_ptr<SoakImage>> m_images;
  std::vector<ZVAppView *> m_views;
  std::vector<SoakClient *> m_clients;
  std::vector<std::string> m_appLog;
  std::vector<Outcome> m_outcomes;
  TestApp *m_app = nullptr;
  LinkedModule *m_module = nullptr;
  zv_test::TempDir m_dir;
  std::string m_file, m_page;
  std::vector<std::unique_ptr<SqlWorker>> m_workers;

  unsigned long m_requestsRefused = 0, m_imagesMade = 0, m_decoded = 0, m_frames = 0;
  unsigned long m_imageFailures = 0, m_viewsMade = 0, m_resizes = 0, m_streams = 0;
  unsigned long m_clientsCut = 0, m_serversMade = 0;
  unsigned long m_byRoad[4] = {}, m_privateRequests = 0, m_syncFetches = 0, m_bodiesChecked = 0;
};

TEST(Soak, HostRoadsUnderRandomTimingAndFailingAllocations) {
  const Settings s = settings();
  std::printf("soak seed %llu (ZV_SOAK_SEED=%llu repeats it), %.0f s, at most %lu rounds\n",
              static_cast<unsigned long long>(s.seed), static_cast<unsigned long long>(s.seed),
              s.seconds, s.rounds);
  std::fflush(stdout);
  const Files files;
  ASSERT_FALSE(files.png.empty() || files.jpeg.empty() || files.small.empty());
  const zv_test::TestCa ca;
  ASSERT_TRUE(ca.ok());
  const ServerTls tls(ca);
  ASSERT_TRUE(tls.ok());
  const size_t threads = entries("/proc/self/task");
  const size_t descriptors = entries("/proc/self/fd");
  {
    // A short first pass without failures makes what the library keeps for
    // the life of the process (the image flags, registries), so that the
    // count of live blocks after it is the one the soak must end with.
    Soak warmUp(s, files, tls, ca.path("root.pem"), false);
    warmUp.run(std::min(1.0, s.seconds));
    warmUp.drain();
  }
  const long blocks = ZVMemoryTestSeam::liveBlocks();
  {
    Soak soak(s, files, tls, ca.path("root.pem"), true);
    soak.run(s.seconds);
    soak.drain();
    soak.report();
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), blocks) << "library blocks left after the soak";
  EXPECT_EQ(entries("/proc/self/task"), threads) << "threads left after the soak";
  EXPECT_EQ(entries("/proc/self/fd"), descriptors) << "descriptors left after the soak";
}

}  // namespace

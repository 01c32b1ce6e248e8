// zvget: fetches URLs (http, https, file: and data:) through asynchronous
// fetch handles on the Windows CE platform object over the stand-in, and
// prints, for each URL in the order given, its final state, the status of
// its last response, that response's header lines (status line first), the
// number of new attempts (redirects, answered challenges) and the size and
// SHA-256 of the bytes the handle's buffer holds at the end: a body decoded
// of its transfer and content codings, a gzip file inflated, a data: URL
// decoded.
//
//   zvget [--cafile PEM] [--proxy URL] [--credential SCHEME HOST REALM USER PASSWORD]... URL...
//
// --proxy sends http and https requests through that proxy (but those to
// "localhost" and "127.0.0.1", which the proxy manager never proxies).
// --cafile names the certificate authorities TLS servers are checked
// against ("ssl.cafile"); without it https fails.  Each --credential is
// stored in the authentication store before the fetch, so that a 401 from
// that host and realm is answered without asking anyone (the store has no
// file here: the password stays in memory).
//
// The platform runs in owner mode: ZVApp::run shows the first application
// view, whose handleArguments queues every request, then runs the library's
// message loop.  The socket-event thread posts socket messages to that
// view's window and the platform's window procedure hands them to the
// sockets; the manager's queue runs from the platform's callback queue.
// The last request to finish (state 4 or 5) ends the loop; a watchdog timer
// ends it after 20 seconds whatever happens.  Exits 0 when every request
// completed (state 4), 1 otherwise, 2 for a bad command line.
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVConfigDB.h"
#include "examples/ZVHeadlessHost.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVFetcher.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVProxyManager.h"
#include "net/ZVUrl.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVTimer.h"
#include "wince/WinCEPlatform.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zorva;

namespace {

const unsigned int kWatchdog = 2000;        // ticks of 10 ms

struct Credential {
  std::string scheme, host, realm, user, password;
};

// One URL's fetch: what its receiver heard.  The header lines are those of
// the latest attempt: a redirect or an answered challenge starts them again.
// The bytes are the handle's buffer once the fetch ended.
class Fetch : public ZVFetcherReceiver {
public:
  explicit Fetch(const char *url) : m_url(url) {}
  ~Fetch() override { ZVFetcherPublic::destroy(m_handle); }

  bool start() {
    m_handle = ZVFetcherPublic::create(ZVString("GET"), *this, ZVUrl(m_url.c_str(), true),
                                       ZVString(), ZVString(), ZVString(), true);
    return m_handle && m_handle->startFetch();
  }

  void stateChanged(ZVFetcher *fetcher, int state) override;
  bool dataReceived(ZVFetcher *, uint32_t) override { return true; }
  bool headerLine(ZVFetcher *, const ZVString &line) override {
    m_lines.emplace_back(line.isEmpty() ? "" : line.getChars(), line.isEmpty() ? 0 : line.getLength());
    return true;
  }
  void restarted() override {
    ++m_restarts;
    m_lines.clear();
  }

  bool finished() const { return m_state == 4 || m_state == 5; }
  bool completed() const { return m_state == 4; }

  void print(unsigned int number) const {
    std::printf("request %u: %s\n", number, m_url.c_str());
    std::printf("  state: %d\n", m_state);
    std::printf("  status: %u%s%s\n", m_status, m_statusText.empty() ? "" : " ",
                m_statusText.c_str());
    std::printf("  restarts: %d\n", m_restarts);
    for (const std::string &line : m_lines)
      std::printf("  header: %s\n", line.c_str());
    std::printf("  body: %llu bytes\n", m_size);
    std::printf("  sha256: %s\n", m_sum.c_str());
  }

private:
  void sum(const char *bytes, uint32_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    m_size = length;
    m_sum.clear();
    if (EVP_Digest(length ? bytes : "", length, digest, &digestLength, EVP_sha256(), nullptr) != 1)
      return;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLength; ++i) {
      m_sum += kHex[digest[i] >> 4];
      m_sum += kHex[digest[i] & 15];
    }
  }

  std::string m_url;
  ZVFetcherPublic *m_handle = nullptr;
  int m_state = -1;
  unsigned int m_status = 0;
  std::string m_statusText;
  std::vector<std::string> m_lines;
  int m_restarts = 0;
  unsigned long long m_size = 0;
  std::string m_sum;
};

std::vector<std::unique_ptr<Fetch>> gFetches;
bool gTimedOut = false;

bool allFinished() {
  for (const auto &f : gFetches)
    if (!f->finished())
      return false;
  return true;
}

void Fetch::stateChanged(ZVFetcher *, int state) {
  m_state = state;
  if (!finished())
    return;
  m_status = m_handle->getHttpStatus();
  const ZVString &text = m_handle->getHttpStatusText();
  m_statusText.assign(text.isEmpty() ? "" : text.getChars(), text.isEmpty() ? 0 : text.getLength());
  sum(m_handle->getBuffer(), m_handle->getBufferSize());
  // The handle goes now, inside its own call, as a receiver may.
  ZVFetcherPublic::destroy(m_handle);
  m_handle = nullptr;
  if (allFinished())
    PostQuitMessage(0);
}

// The application view: nothing to show, its window only receives the
// platform's messages.
class GetView : public ZVQuietAppView, public ZVTimerListener {
public:
  GetView(ZVApp &app, ZVPlatformView &view) : ZVQuietAppView(app, view), m_watchdog(*this) {}

  void startWatchdog() { m_watchdog.triggerIn(kWatchdog); }
  void timerFired(ZVTimer &, uint32_t) override {
    gTimedOut = true;
    PostQuitMessage(0);
  }

private:
  ZVTimer m_watchdog;
};

class GetApp : public ZVApp {
public:
  ~GetApp() override { deleteViews(); }
  ZVAppView *createAppView(ZVPlatformView &view) override { return new GetView(*this, view); }
  bool handlesFile(const ZVSubString &) override { return true; }
  // The first view is up: queue every request.
  bool handleArguments(int, const char *const *) override {
    if (!ZVHttpManager::instance() || getViews().isEmpty())
      return false;
    static_cast<GetView *>(getViews()[0])->startWatchdog();
    for (auto &f : gFetches)
      if (!f->start() && !f->finished())
        return false;
    if (allFinished())
      PostQuitMessage(0);  // every request failed at once
    return true;
  }
};

ZVString zv(const std::string &s) { return ZVString(s.data(), static_cast<int>(s.size())); }

}  // namespace

int main(int argc, char **argv) {
  std::vector<Credential> credentials;
  const char *cafile = nullptr;
  const char *proxyUrl = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cafile") == 0 || std::strcmp(argv[i], "--proxy") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zvget: %s needs a value\n", argv[i]);
        return 2;
      }
      (argv[i][2] == 'c' ? cafile : proxyUrl) = argv[i + 1];
      ++i;
    } else if (std::strcmp(argv[i], "--credential") == 0) {
      if (i + 5 >= argc) {
        std::fprintf(stderr, "zvget: --credential needs SCHEME HOST REALM USER PASSWORD\n");
        return 2;
      }
      credentials.push_back({argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4], argv[i + 5]});
      i += 5;
    } else {
      gFetches.emplace_back(new Fetch(argv[i]));
    }
  }
  if (gFetches.empty()) {
    std::fprintf(stderr, "usage: zvget [--cafile PEM] [--proxy URL] [--credential SCHEME HOST REALM USER PASSWORD]... URL...\n");
    return 2;
  }
  zvceTestConfigureScreen(320, 240, 96);
  int status = 1;
  WinCEPlatform *platform = new WinCEPlatform(nullptr, SW_SHOWNORMAL);
  ProxyManager *proxy = new ProxyManager;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (platform && proxy && config && config->set("application.geometry", "320x240") &&
      (!cafile || config->set("ssl.cafile", cafile)) &&
      platform->initialiseGlobals()) {
    if (proxyUrl) {
      proxy->setHttpProxy(ZVUrl(proxyUrl, true));
      proxy->setHttpsProxy(ZVUrl(proxyUrl, true));
    }
    platform->setProxyManager(proxy);
    bool stored = true;
    for (const Credential &c : credentials)
      stored = stored && ZVHttpAuthDB::instance() &&
               ZVHttpAuthDB::instance()->create(zv(c.scheme), zv(c.host), zv(c.realm), zv(c.user),
                                                zv(c.password));
    new GetApp;  // registered; finalise deletes it
    const char *const args[] = {"zvget"};
    // Owner mode: run returns once its loop has ended.
    if (!stored)
      std::fprintf(stderr, "zvget: a credential could not be stored\n");
    else if (!ZVApp::run(*platform, 1, args, true) && gTimedOut)
      std::fprintf(stderr, "zvget: the requests did not finish within %u ms\n", kWatchdog * 10);
    else
      status = 0;
    unsigned int number = 0;
    for (const auto &f : gFetches) {
      f->print(++number);
      if (!f->completed())
        status = 1;
    }
    gFetches.clear();  // live requests go before the manager
  } else {
    std::fprintf(stderr, "zvget: the platform did not start\n");
  }
  if (platform)
    platform->finalise();
  delete platform;
  delete proxy;
  return status;
}

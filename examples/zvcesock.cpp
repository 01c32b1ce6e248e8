// Asynchronous sockets of the Windows CE platform over the stand-in: a
// loopback echo server starts, three sockets connect to it by a name of the
// stand-in's host table, send a greeting and "bye", and get their bytes
// back before the server closes them; a socket to a refused port fails with
// event 8; 63 sockets fill the socket-event thread's table and a 64th is
// refused.  Each event is printed as the main thread gets it: the thread
// posts the socket message (0x800: the socket, the mask) to the host's
// window, whose window procedure hands it to the platform's socket-message
// entry.  Exits 0 when all of
// that happened within ten seconds.
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVString.h"
#include "net/ZVSocket.h"
#include "net/ZVSocketReceiver.h"
#include "platform/ZVTimer.h"
#include "support/ZVEchoServer.h"
#include "wince/WinCEPlatform.h"
#include "wince/internal/WinCESocketCollection.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zorva;

namespace {

// The host's window: the socket-event thread posts message 0x800 to it, and
// its window procedure prints each message and hands it to the platform's
// socket-message entry, as the platform's own window procedure does for
// its main window.
std::vector<std::pair<ZVSocketBase *, int>> gNames;  // main thread

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WinCESocketCollection::kSocketMessage)
    return DefWindowProcW(window, message, wParam, lParam);
  for (auto &n : gNames)
    if (n.first == reinterpret_cast<ZVSocketBase *>(wParam))
      std::printf("message 0x%X: socket %d, mask %ld\n", message, n.second,
                  static_cast<long>(lParam));
  WinCEPlatform::onSocketMessage(wParam, lParam);
  return 0;
}

// The socket-event thread's event target: a post to the host's window.
bool postToHost(void *window, ZVSocketBase *socket, unsigned int mask) {
  return PostMessageW(static_cast<HWND>(window), WinCESocketCollection::kSocketMessage,
                      reinterpret_cast<WPARAM>(socket), static_cast<LPARAM>(mask)) != FALSE;
}

// One round of the main loop: up to 10 ms for a message, then everything
// queued, then the due timers.
void pumpOnce() {
  zvceTestWaitForMessage(10);
  zvceTestPump(1000, nullptr);
  ZVTimer::runDueTimers();
}

struct Client : ZVSocketReceiver {
  Client(int n, const char *host, unsigned short port, bool talk)
      : number(n), talk(talk), socket(ZVSocket::create(*this, ZVString(host), port, true)) {}
  ~Client() override { ZVSocket::dispose(socket); }
  void connected(bool ok) override {
    if (talk || !ok)
      std::printf("  socket %d: %s\n", number, ok ? "connected" : "connection failed (event 8)");
    if (!ok) {
      socket = nullptr;  // the collection deletes it
      done = true;
      return;
    }
    if (talk) {
      const std::string text = "hello from socket " + std::to_string(number) + "\nbye\n";
      socket->send(text.data(), static_cast<unsigned int>(text.size()));
    }
  }
  void dataReceived(const char *bytes, unsigned int length) override {
    echoed.append(bytes, length);
    std::printf("  socket %d: %u bytes echoed\n", number, length);
  }
  void writable() override {}
  void closed(int reason) override {
    std::printf("  socket %d: closed, reason %d (%s)\n", number, reason,
                reason == 1 ? "the peer closed" : reason == 2 ? "failure" : "done");
    socket = nullptr;
    done = true;
  }

  int number;
  bool talk;
  ZVSocket *socket;
  std::string echoed;
  bool done = false;
};

}  // namespace

int main() {
  WinCEPlatform platform(nullptr, 1);
  if (!platform.initialise()) {
    std::fprintf(stderr, "zvcesock: Winsock did not start\n");
    return 1;
  }
  zvceTestHostsOnly(TRUE);
  zvceTestAddHost("echo.test", "127.0.0.1");
  ZVEchoServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "zvcesock: no loopback server\n");
    return 1;
  }
  std::printf("echo server on 127.0.0.1:%u (echo.test), refusing port %u\n", server.port(),
              server.refusingPort());

  WNDCLASSW windowClass;
  std::memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = hostWindowProc;
  windowClass.lpszClassName = TEXT("ZvceSockHost");
  HWND window = RegisterClassW(&windowClass)
                    ? CreateWindowExW(0, TEXT("ZvceSockHost"), TEXT("zvcesock"), 0, 0, 0, 1, 1,
                                      nullptr, nullptr, nullptr, nullptr)
                    : nullptr;
  platform.setTimer();  // makes the socket collection and starts its thread
  WinCESocketCollection *collection = WinCESocketCollection::current();
  if (!window || !collection) {
    std::fprintf(stderr, "zvcesock: no window or no socket collection\n");
    return 1;
  }
  collection->setEventTarget(postToHost, window);
  zvceTestLogCalls(TRUE);  // the thread's posts, for the count at the end

  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 1; i <= 3; ++i)
    clients.emplace_back(new Client(i, "echo.test", server.port(), true));
  clients.emplace_back(new Client(4, "127.0.0.1", server.refusingPort(), false));
  for (auto &c : clients) {
    gNames.push_back({c->socket, c->number});
    if (!c->socket || !c->socket->connect()) {
      std::fprintf(stderr, "zvcesock: socket %d did not start connecting\n", c->number);
      return 1;
    }
  }
  auto allDone = [&] {
    for (auto &c : clients)
      if (!c->done)
        return false;
    return true;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!allDone() && std::chrono::steady_clock::now() < end)
    pumpOnce();
  if (!allDone()) {
    std::fprintf(stderr, "zvcesock: the exchanges did not finish in time\n");
    return 1;
  }

  // Fill the table: 63 live sockets, then a 64th.  (Their messages are not
  // named: new sockets may take the addresses of the first four.)
  gNames.clear();
  std::vector<std::unique_ptr<Client>> many;
  for (int i = 0; i < 63; ++i) {
    many.emplace_back(new Client(100 + i, "echo.test", server.port(), false));
    if (!many.back()->socket->connect()) {
      std::fprintf(stderr, "zvcesock: socket %d of 63 was refused\n", i + 1);
      return 1;
    }
  }
  Client extra(164, "echo.test", server.port(), false);
  const bool refused = !extra.socket->connect();
  std::printf("63 sockets registered; the 64th %s\n", refused ? "is refused" : "was accepted");
  many.clear();
  for (int i = 0; i < 10; ++i)
    pumpOnce();
  collection->setEventTarget(nullptr, nullptr);
  const std::string log = zvceTestCallLog();
  size_t posts = 0;
  for (size_t at = log.find("PostMessageW("); at != std::string::npos;
       at = log.find("PostMessageW(", at + 1))
    ++posts;
  std::printf("the socket-event thread posted %zu messages\n", posts);
  DestroyWindow(window);
  std::printf("live sockets left: %u\n", collection->liveSockets());
  return refused && collection->liveSockets() == 0 ? 0 : 1;
}

// Asynchronous sockets of the Windows CE platform over the stand-in: a
// loopback echo server starts, three sockets connect to it by a name of the
// stand-in's host table, send a greeting and "bye", and get their bytes
// back before the server closes them; a socket to a refused port fails with
// event 8; 63 sockets fill the socket-event thread's table and a 64th is
// refused.  Each event is printed as the main thread gets it: the thread
// posts the socket message (0x800: the socket, the mask), the main loop
// hands it to the platform's socket-message entry.  Exits 0 when all of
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
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace zorva;

namespace {

// The main thread's socket messages, as the window's queue holds them.
struct SocketMessages {
  static bool post(void *context, ZVSocketBase *socket, unsigned int mask) {
    SocketMessages &q = *static_cast<SocketMessages *>(context);
    std::lock_guard<std::mutex> hold(q.lock);
    q.queue.push_back({socket, mask});
    q.arrived.notify_one();
    return true;
  }
  // Waits up to 10 ms for messages, then hands each to the platform.
  void pump(const std::vector<std::pair<ZVSocketBase *, int>> &names) {
    std::deque<std::pair<ZVSocketBase *, unsigned int>> taken;
    {
      std::unique_lock<std::mutex> hold(lock);
      arrived.wait_for(hold, std::chrono::milliseconds(10), [&] { return !queue.empty(); });
      taken.swap(queue);
    }
    for (auto &m : taken) {
      int number = 0;
      for (auto &n : names)
        if (n.first == m.first)
          number = n.second;
      if (number)
        std::printf("message 0x%X: socket %d, mask %u\n", WinCESocketCollection::kSocketMessage,
                    number, m.second);
      WinCEPlatform::onSocketMessage(reinterpret_cast<uintptr_t>(m.first),
                                     static_cast<intptr_t>(m.second));
    }
    ZVTimer::runDueTimers();
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::pair<ZVSocketBase *, unsigned int>> queue;
};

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

  SocketMessages messages;
  platform.setTimer();  // makes the socket collection and starts its thread
  WinCESocketCollection *collection = WinCESocketCollection::current();
  if (!collection) {
    std::fprintf(stderr, "zvcesock: no socket collection\n");
    return 1;
  }
  collection->setEventTarget(SocketMessages::post, &messages);

  std::vector<std::unique_ptr<Client>> clients;
  std::vector<std::pair<ZVSocketBase *, int>> names;
  for (int i = 1; i <= 3; ++i)
    clients.emplace_back(new Client(i, "echo.test", server.port(), true));
  clients.emplace_back(new Client(4, "127.0.0.1", server.refusingPort(), false));
  for (auto &c : clients) {
    names.push_back({c->socket, c->number});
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
    messages.pump(names);
  if (!allDone()) {
    std::fprintf(stderr, "zvcesock: the exchanges did not finish in time\n");
    return 1;
  }

  // Fill the table: 63 live sockets, then a 64th.  (Their messages are not
  // named: new sockets may take the addresses of the first four.)
  names.clear();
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
    messages.pump(names);
  collection->setEventTarget(nullptr, nullptr);
  std::printf("live sockets left: %u\n", collection->liveSockets());
  return refused && collection->liveSockets() == 0 ? 0 : 1;
}

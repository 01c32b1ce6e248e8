// The stand-in's Winsock over loopback servers: WSAEventSelect's recording
// and re-enabling rules, non-blocking connects, time-outs in milliseconds,
// per-thread errors, the host table and failure injection.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <zvce/test.h>

#include "tests/support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using zv_test::LoopbackServer;

struct Started {
  Started() {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    zvceTestHostsOnly(TRUE);
  }
};

class Winsock : public ::testing::Test {
protected:
  void SetUp() override {
    static Started started;
    sockets = zvceTestOpenSockets();
    handles = zvceTestLiveHandles();
  }
  void TearDown() override {
    EXPECT_EQ(zvceTestOpenSockets(), sockets);
    EXPECT_EQ(zvceTestLiveHandles(), handles);
  }
  unsigned sockets = 0, handles = 0;
};

sockaddr_in loopback(unsigned short port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  const unsigned char bytes[8] = {static_cast<unsigned char>(port >> 8),
                                  static_cast<unsigned char>(port), 127, 0, 0, 1};
  memcpy(&a.sin_port, bytes, 2);
  memcpy(&a.sin_addr, bytes + 2, 4);
  return a;
}

// A non-blocking, event-selected socket connecting to the port.
struct Watched {
  explicit Watched(unsigned short port, long events = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) {
    s = socket(AF_INET, SOCK_STREAM, 0);
    event = WSACreateEvent();
    EXPECT_NE(s, INVALID_SOCKET);
    EXPECT_EQ(WSAEventSelect(s, event, events), 0);
    const sockaddr_in a = loopback(port);
    EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  }
  ~Watched() {
    closesocket(s);
    WSACloseEvent(event);
  }
  // Events recorded within `ms` (each enumeration's merged), errors of the
  // last enumeration that reported each.
  long collect(int ms, long until = 0) {
    long all = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (WaitForSingleObject(event, 10) != WAIT_OBJECT_0)
        continue;
      WSANETWORKEVENTS e;
      EXPECT_EQ(WSAEnumNetworkEvents(s, event, &e), 0);
      all |= e.lNetworkEvents;
      for (int i = 0; i < FD_MAX_EVENTS; ++i)
        if (e.lNetworkEvents & (1 << i))
          errors[i] = e.iErrorCode[i];
      if (until && (all & until) == until)
        break;
    }
    return all;
  }
  SOCKET s;
  WSAEVENT event;
  int errors[FD_MAX_EVENTS] = {};
};

TEST_F(Winsock, NonBlockingConnectReportsItsOutcomeAsConnectEvent) {
  struct Case {
    const char *name;
    LoopbackServer::Mode mode;
    long events;
    int connectError;
  } cases[] = {
      {"refused", LoopbackServer::kRefusing, FD_CONNECT, WSAECONNREFUSED},
      {"accepted", LoopbackServer::kSilent, FD_CONNECT | FD_WRITE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(c.mode);
    Watched w(server.port());
    EXPECT_EQ(w.collect(300), c.events);
    EXPECT_EQ(w.errors[FD_CONNECT_BIT], c.connectError);
    EXPECT_EQ(w.collect(50), 0);  // recorded once
  }
}

TEST_F(Winsock, ReadIsRecordedOnceUntilRecvAndAgainWhileDataIsLeft) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Watched w(echo.port());
  ASSERT_EQ(w.collect(1000, FD_CONNECT | FD_WRITE), FD_CONNECT | FD_WRITE);
  ASSERT_EQ(send(w.s, "0123456789", 10, 0), 10);
  EXPECT_EQ(w.collect(1000, FD_READ), FD_READ);
  EXPECT_EQ(w.collect(50), 0);  // not again without a recv
  char buffer[16];
  ASSERT_EQ(recv(w.s, buffer, 4, 0), 4);
  EXPECT_EQ(w.collect(50), FD_READ);  // six bytes are left
  ASSERT_EQ(recv(w.s, buffer, sizeof buffer, 0), 6);
  EXPECT_EQ(w.collect(50), 0);
  EXPECT_EQ(recv(w.s, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_EQ(send(w.s, "x", 1, 0), 1);  // the failed recv re-enabled it too
  EXPECT_EQ(w.collect(1000, FD_READ), FD_READ);
}

TEST_F(Winsock, PeerCloseWithUnreadDataReportsReadBesideClose) {
  LoopbackServer server(LoopbackServer::kGreetAndClose, "greeting");
  Watched w(server.port());
  EXPECT_EQ(w.collect(1000, FD_CONNECT | FD_READ | FD_CLOSE),
            FD_CONNECT | FD_WRITE | FD_READ | FD_CLOSE);
  EXPECT_EQ(w.errors[FD_CLOSE_BIT], 0);
  EXPECT_EQ(w.collect(50), 0);
  // A new selection clears the record and reports what still holds.
  ASSERT_EQ(WSAEventSelect(w.s, w.event, FD_READ | FD_CLOSE), 0);
  EXPECT_EQ(w.collect(50), FD_READ | FD_CLOSE);
  char buffer[64];
  ASSERT_EQ(recv(w.s, buffer, sizeof buffer, 0), 8);
  EXPECT_EQ(w.collect(50), 0);
  EXPECT_EQ(recv(w.s, buffer, sizeof buffer, 0), 0);
  ASSERT_EQ(WSAEventSelect(w.s, w.event, FD_READ | FD_CLOSE), 0);
  EXPECT_EQ(w.collect(50), FD_CLOSE);  // no data is left to report
}

TEST_F(Winsock, ResetIsCloseWithConnectionReset) {
  LoopbackServer server(LoopbackServer::kReset);
  Watched w(server.port());
  EXPECT_EQ(w.collect(1000, FD_CLOSE) & FD_CLOSE, FD_CLOSE);
  EXPECT_EQ(w.errors[FD_CLOSE_BIT], WSAECONNRESET);
  char buffer[8];
  EXPECT_EQ(recv(w.s, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(w.collect(50), 0);  // nothing to spin on
}

TEST_F(Winsock, WriteIsRecordedAfterASendThatWouldBlockOnceRoomFrees) {
  LoopbackServer server(LoopbackServer::kNoRead);
  Watched w(server.port());
  ASSERT_EQ(w.collect(1000, FD_CONNECT | FD_WRITE), FD_CONNECT | FD_WRITE);
  std::string block(1 << 16, 'b');
  int rounds = 0;
  while (send(w.s, block.data(), static_cast<int>(block.size()), 0) != SOCKET_ERROR)
    ASSERT_LT(++rounds, 4096);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(w.collect(100), 0);  // the peer reads nothing: no room
  server.startReading();
  EXPECT_EQ(w.collect(2000, FD_WRITE), FD_WRITE);
  EXPECT_EQ(w.collect(50), 0);  // once, until a send would block again
}

TEST_F(Winsock, DeselectingStopsRecordingAndAllowsBlockingAgain) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Watched w(echo.port());
  ASSERT_EQ(w.collect(1000, FD_CONNECT), FD_CONNECT | FD_WRITE);
  ASSERT_EQ(WSAEventSelect(w.s, w.event, 0), 0);
  u_long blocking = 0;
  EXPECT_EQ(ioctlsocket(w.s, FIONBIO, &blocking), 0);  // deselected: allowed again
  ASSERT_EQ(WSAEventSelect(w.s, w.event, FD_READ), 0);
  EXPECT_EQ(ioctlsocket(w.s, FIONBIO, &blocking), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  ASSERT_EQ(WSAEventSelect(w.s, w.event, 0), 0);
  ASSERT_EQ(send(w.s, "ping", 4, 0), 4);
  EXPECT_EQ(w.collect(100), 0);
}

TEST_F(Winsock, BlockingReceiveTimesOutInMilliseconds) {
  LoopbackServer silent(LoopbackServer::kSilent);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback(silent.port());
  ASSERT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a), 0);
  const DWORD ms = 120;
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char *>(&ms), 4), 0);
  ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char *>(&ms), 4), 0);
  const BOOL on = TRUE;
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char *>(&on), 4), 0);
  EXPECT_EQ(setsockopt(s, SOL_SOCKET, 0x0080 /* SO_LINGER */,
                       reinterpret_cast<const char *>(&on), 4),
            SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
  char c;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recv(s, &c, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, ErrorsBelongToTheirThread) {
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  int other = 0;
  std::thread([&] {
    char c;
    recv(INVALID_SOCKET, &c, -1, 0);
    other = WSAGetLastError();
  }).join();
  EXPECT_EQ(other, WSAEINVAL);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(Winsock, NamesResolveFromTheHostTableBeforeAnythingElse) {
  ASSERT_TRUE(zvceTestAddHost("Test.Example", "127.0.0.1"));
  EXPECT_FALSE(zvceTestAddHost("bad", "not an address"));
  EXPECT_FALSE(zvceTestAddHost(std::string(256, 'n').c_str(), "127.0.0.1"));
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct Case {
    std::string name;
    const char *service;
    int result;
  } cases[] = {
      {"test.example", "8080", 0},
      {"127.0.0.1", "80", 0},
      {"elsewhere.invalid", "80", WSAHOST_NOT_FOUND},  // hosts only: at once
      {std::string(300, 'a'), "80", WSAHOST_NOT_FOUND},
      {"", "80", WSAHOST_NOT_FOUND},
      {"test.example", "http", WSATYPE_NOT_FOUND},
      {"test.example", "65536", WSATYPE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20) + " " + c.service);
    addrinfo *found = nullptr;
    ASSERT_EQ(getaddrinfo(c.name.c_str(), c.service, &hints, &found), c.result);
    if (c.result != 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ai_family, AF_INET);
    EXPECT_EQ(found->ai_addrlen, sizeof(sockaddr_in));
    EXPECT_EQ(found->ai_next, nullptr);
    const sockaddr_in a = loopback(static_cast<unsigned short>(atoi(c.service)));
    EXPECT_EQ(memcmp(found->ai_addr, &a, sizeof a), 0);
    freeaddrinfo(found);
  }
  zvceTestClearHosts();
  addrinfo *found = nullptr;
  EXPECT_EQ(getaddrinfo("test.example", "80", &hints, &found), WSAHOST_NOT_FOUND);
}

TEST_F(Winsock, FailNextMakesEachCallFailOnce) {
  LoopbackServer echo(LoopbackServer::kEcho);
  const sockaddr_in a = loopback(echo.port());
  addrinfo *found = nullptr;
  ASSERT_TRUE(zvceTestFailNext("getaddrinfo", 1));
  EXPECT_EQ(getaddrinfo("127.0.0.1", "1", nullptr, &found), WSA_NOT_ENOUGH_MEMORY);
  ASSERT_EQ(getaddrinfo("127.0.0.1", "1", nullptr, &found), 0);
  freeaddrinfo(found);

  ASSERT_TRUE(zvceTestFailNext("socket", 1));
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);

  ASSERT_TRUE(zvceTestFailNext("WSACreateEvent", 1));
  EXPECT_EQ(WSACreateEvent(), WSA_INVALID_EVENT);
  WSAEVENT event = WSACreateEvent();
  ASSERT_NE(event, WSA_INVALID_EVENT);

  ASSERT_TRUE(zvceTestFailNext("WSAEventSelect", 1));
  EXPECT_EQ(WSAEventSelect(s, event, FD_CONNECT), SOCKET_ERROR);
  ASSERT_EQ(WSAEventSelect(s, event, FD_CONNECT), 0);

  ASSERT_TRUE(zvceTestFailNext("connect", 1));
  EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_NE(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr *>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(WaitForSingleObject(event, 2000), WAIT_OBJECT_0);
  WSANETWORKEVENTS e;
  ASSERT_EQ(WSAEnumNetworkEvents(s, event, &e), 0);
  EXPECT_EQ(e.lNetworkEvents, FD_CONNECT);
  EXPECT_EQ(e.iErrorCode[FD_CONNECT_BIT], 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // reset by the enumeration
  closesocket(s);
  WSACloseEvent(event);
  EXPECT_FALSE(zvceTestFailNext("select", 1));  // not offered
}

}  // namespace

// A test owner of a ZVSslSocket: asks for a page ("GET / HTTP/1.0") once
// TLS is up, records what it hears and drops its pointer when the socket
// closes or fails (the collection then deletes it).
#ifndef ZV_TESTS_NET_TLSOWNER_H
#define ZV_TESTS_NET_TLSOWNER_H

#include "core/ZVString.h"
#include "net/ZVSocketReceiver.h"
#include "net/ZVSslSocket.h"
#include "net/ZVSslSocketReceiver.h"

#include <string>
#include <vector>

struct TlsOwner : zorva::ZVSocketReceiver, zorva::ZVSslSocketReceiver {
  TlsOwner(const zorva::ZVString &host, unsigned short port, bool async = true)
      : socket(zorva::ZVSslSocket::create(*this, *this, host, port, async)) {}
  TlsOwner(const char *host, unsigned short port, bool async = true)
      : TlsOwner(zorva::ZVString(host), port, async) {}
  ~TlsOwner() override { zorva::ZVSocket::dispose(socket); }

  // Asynchronous: TLS starts when TCP is up.  Blocking: connect, handshake
  // and the whole exchange in place.
  bool start() {
    if (socket->isAsync())
      return socket->mayConnectSSL() && socket->connect();
    if (!socket->connect())
      return false;
    if (!socket->mayConnectSSL()) {
      log.push_back("handshake failed");
      return false;
    }
    reused = socket->isSessionReused();
    if (!socket->send(request.data(), request.size())) {
      log.push_back("send failed");
      return false;
    }
    for (int i = 0; i < 1000 && socket && socket->read(); ++i) {
    }
    return true;
  }

  void transportConnected(bool ok) override {
    log.push_back(ok ? "tcp up" : "tcp failed");
    if (!ok) {
      zorva::ZVSocket::dispose(socket);
      socket = nullptr;
    } else if (socket->isAsync()) {
      socket->enableSSL();
    }
  }
  void sslError(int kind) override { log.push_back("ssl error " + std::to_string(kind)); }
  void connected(bool ok) override {
    log.push_back(ok ? "connected" : "failed");
    if (!ok)
      socket = nullptr;
    else
      sendMore();
  }
  void dataReceived(const char *bytes, unsigned int length) override {
    if (data.empty() && socket)
      reused = socket->isSessionReused();
    data.append(bytes, length);
  }
  void writable() override { sendMore(); }
  void closed(int reason) override {
    log.push_back("closed " + std::to_string(reason));
    // A blocking socket closed inside the owner's read is the owner's to
    // delete once the read returns.
    if (socket->isAsync())
      socket = nullptr;
  }
  void sendMore() {
    unsigned written = 0;
    while (socket && sent < request.size()) {
      if (!socket->write(request.data() + sent, request.size() - sent, written)) {
        log.push_back("write failed");
        zorva::ZVSocket::dispose(socket);
        socket = nullptr;
        return;
      }
      if (written == 0)
        return;
      sent += written;
    }
  }
  bool done() const { return socket == nullptr; }
  bool heard(const std::string &entry) const {
    for (const std::string &e : log)
      if (e == entry)
        return true;
    return false;
  }
  std::string joined() const {
    std::string s;
    for (const std::string &e : log)
      s += (s.empty() ? "" : ", ") + e;
    return s;
  }

  zorva::ZVSslSocket *socket;
  std::vector<std::string> log;
  std::string data, request = "GET / HTTP/1.0\r\n\r\n";
  size_t sent = 0;
  bool reused = false;
};

#endif  // ZV_TESTS_NET_TLSOWNER_H

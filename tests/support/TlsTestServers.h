// TLS peers for the tests, made at test time with Debian's `openssl`
// command: a scratch certificate authority and `openssl s_server`
// processes on 127.0.0.1.
//
// TestCa (one per test program, in a fresh folder under the temporary
// directory, removed by the destructor) holds:
//   root.pem                    the trusted root ("ssl.cafile");
//   localhost.pem / .key        a leaf for localhost and 127.0.0.1 (both
//                               as alternative names);
//   other.pem / .key            a leaf for other.test only;
//   self.pem / .key             a self-signed certificate for localhost;
//   revoked.pem / .key          a leaf for localhost, revoked by the root;
//   crl.pem                     the root's revocation list naming it.
// ok() is false when any step failed (the test then fails loudly).
//
// SServer runs `openssl s_server -www` with the given certificate and
// extra arguments on a free loopback port until it is destroyed; ready()
// tells whether it accepted a connection within a few seconds.
//
// ScriptedPeer runs one of the Python peers of tests/support/
// (tls_origin.py, connect_proxy.py) with a log file in the CA's folder;
// heads() answers the request heads it logged, one per connection.
#ifndef ZV_TESTS_SUPPORT_TLSTESTSERVERS_H
#define ZV_TESTS_SUPPORT_TLSTESTSERVERS_H

#include "tests/support/ScriptServer.h"

#include <string>
#include <vector>

namespace zv_test {

class TestCa {
public:
  TestCa();
  TestCa(const TestCa &) = delete;
  TestCa &operator=(const TestCa &) = delete;
  bool ok() const { return m_ok; }
  // The path of a file in the folder.
  std::string path(const std::string &name) const { return m_folder.path() + "/" + name; }

private:
  TempFolder m_folder;
  bool m_ok = false;
};

class SServer {
public:
  // `name` picks the certificate and key (name.pem, name.key) of the CA.
  SServer(const TestCa &ca, const std::string &name, std::vector<std::string> extra = {});
  SServer(const SServer &) = delete;
  SServer &operator=(const SServer &) = delete;
  unsigned short port() const { return m_port; }
  bool ready() const { return m_ready; }

private:
  ChildProcess m_process;
  unsigned short m_port = 0;
  bool m_ready = false;
};

class ScriptedPeer {
public:
  // python3 tests/support/<script> --log <a new file in the CA's folder> args...
  ScriptedPeer(const TestCa &ca, const std::string &script, const std::vector<std::string> &args);
  ScriptedPeer(const ScriptedPeer &) = delete;
  ScriptedPeer &operator=(const ScriptedPeer &) = delete;
  std::vector<std::string> heads() const;
  unsigned short port = 0;
  bool ok = false;

private:
  ChildProcess m_process;
  std::string m_log;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_TLSTESTSERVERS_H

// nginx on 127.0.0.1 for the HTTP tests and the benchmark, configured in a
// temporary folder: every file under www/ is served; /gz/ answers gzip
// (chunked, any type, from the first byte), /close/ never keeps alive;
// keep-alive allows 100000 requests per connection; the access log records
// each request's connection serial (and, over TLS, whether the session was
// resumed: "r" or "."). useTls(cert, key) before start serves HTTPS with that
// certificate instead; addServerLines adds directives (locations) to the
// server block.  Ended by the destructor.  Needs no test framework: the
// example hosts build it too.
#ifndef ZV_TESTS_SUPPORT_NGINXSERVER_H
#define ZV_TESTS_SUPPORT_NGINXSERVER_H

#include "tests/support/ScriptServer.h"

#include <string>
#include <vector>

namespace zv_test {

class NginxServer {
public:
  // Whether nginx is installed.
  static bool available();
  // Writes www/<name> (name may hold folders, e.g. "gz/a").
  void addFile(const std::string &name, const std::string &bytes);
  bool start();
  // Serve HTTPS with this certificate and key (PEM files); before start.
  void useTls(const std::string &cert, const std::string &key) {
    m_cert = cert;
    m_key = key;
  }
  // Directives for the server block, e.g. "location /a/ { ... }"; before start.
  void addServerLines(const std::string &lines) { m_serverLines += lines; }
  unsigned short port() const { return m_port; }
  std::string url(const std::string &path) const;
  // The connection serial of every logged request, in log order, once
  // `expected` are logged (waiting up to 2 s).
  std::vector<std::string> loggedConnections(size_t expected) const;
  // Over TLS: whether each logged request's session was resumed ("r") or
  // not ("."), in log order.
  std::vector<std::string> loggedResumptions() const;
  const std::string &folder() const { return m_folder.path(); }

private:
  TempFolder m_folder;
  ChildProcess m_process;
  unsigned short m_port = 0;
  std::string m_cert, m_key, m_serverLines;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_NGINXSERVER_H

// Servers the HTTP tests start on 127.0.0.1: child processes in a temporary
// folder, ended (SIGTERM, then SIGKILL) by the destructor.
//
// ChildProcess runs a command line; waitForPort polls a connect to the port
// for a bounded time.  ScriptServer runs tests/support/http_script_server.py
// (see its comment for the actions) with the routes the test gives, reads
// the port it prints and lists the requests it recorded, in arrival order.
#ifndef ZV_TESTS_SUPPORT_SCRIPTSERVER_H
#define ZV_TESTS_SUPPORT_SCRIPTSERVER_H

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zv_test {

// A folder under /tmp, removed with its contents by the destructor.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  const std::string &path() const { return m_path; }
  void write(const std::string &name, const std::string &bytes) const;

private:
  std::string m_path;
};

class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  // Starts argv[0] (looked up on PATH); with captureFirstLine the child's
  // first line of standard output is read (up to 10 s) into firstLine.
  bool start(const std::vector<std::string> &argv, bool captureFirstLine = false);
  void stop();
  bool running() const { return m_pid > 0; }
  std::string firstLine;

private:
  pid_t m_pid = -1;
};

// True once a connect to 127.0.0.1:port succeeds (up to `ms` milliseconds).
bool waitForPort(unsigned short port, int ms = 10000);
// A port free now on 127.0.0.1.
unsigned short freePort();
// Whether the program is on PATH.
bool haveProgram(const char *name);

struct ScriptAction {
  std::string reply;  // bytes of the response
  size_t step = 0;
  double delay = 0;
  bool close = false, drop = false, reset = false, silent = false;
  long resetAfter = -1;
  std::string basic;  // user:password
  std::string digestRealm, digestUser, digestPassword, digestNonce;
  std::string challenge;  // bytes of the reply without valid credentials
};

struct ScriptRequest {
  int connection;
  std::string bytes;
};

class ScriptServer {
public:
  void route(const std::string &path, std::vector<ScriptAction> actions) {
    m_routes[path] = std::move(actions);
  }
  bool start();
  unsigned short port() const { return m_port; }
  std::string url(const std::string &path) const;
  std::vector<ScriptRequest> requests() const;
  // Distinct connections among the recorded requests.
  unsigned connections() const;

private:
  TempFolder m_folder;
  ChildProcess m_process;
  std::map<std::string, std::vector<ScriptAction>> m_routes;
  unsigned short m_port = 0;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_SCRIPTSERVER_H

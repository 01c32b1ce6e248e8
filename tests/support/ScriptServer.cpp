// Child-process servers for the HTTP tests; see ScriptServer.h.
#include "tests/support/ScriptServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zv_test {

TempFolder::TempFolder() {
  char name[] = "/tmp/zvhttpXXXXXX";
  if (mkdtemp(name))
    m_path = name;
  chmod(m_path.c_str(), 0755);
}

TempFolder::~TempFolder() {
  if (!m_path.empty()) {
    const std::string command = "rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0) {
    }
  }
}

void TempFolder::write(const std::string &name, const std::string &bytes) const {
  std::ofstream out(m_path + "/" + name, std::ios::binary);
  out << bytes;
}

bool ChildProcess::start(const std::vector<std::string> &argv, bool captureFirstLine) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (captureFirstLine) {
    if (pipe(pipeFds) != 0)
      return false;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&m_pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (captureFirstLine)
    close(pipeFds[1]);
  if (rc != 0) {
    m_pid = -1;
    if (captureFirstLine)
      close(pipeFds[0]);
    return false;
  }
  if (!captureFirstLine)
    return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char c;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    if (read(pipeFds[0], &c, 1) != 1 || c == '\n')
      break;
    firstLine += c;
  }
  close(pipeFds[0]);
  return !firstLine.empty();
}

void ChildProcess::stop() {
  if (m_pid <= 0)
    return;
  kill(-m_pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
  m_pid = -1;
}

bool waitForPort(unsigned short port, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    if (ok)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

unsigned short freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

bool haveProgram(const char *name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

namespace {

std::string jsonString(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool ScriptServer::start() {
  std::ostringstream json;
  json << "{";
  int file = 0;
  bool firstRoute = true;
  for (auto &route : m_routes) {
    json << (firstRoute ? "" : ",") << jsonString(route.first) << ":[";
    firstRoute = false;
    bool firstAction = true;
    for (const ScriptAction &a : route.second) {
      json << (firstAction ? "" : ",") << "{";
      firstAction = false;
      const std::string name = "reply" + std::to_string(file++);
      m_folder.write(name, a.reply);
      json << "\"reply\":" << jsonString(name);
      if (!a.challenge.empty()) {
        const std::string c = "reply" + std::to_string(file++);
        m_folder.write(c, a.challenge);
        json << ",\"challenge\":" << jsonString(c);
      }
      if (a.step)
        json << ",\"step\":" << a.step;
      if (a.delay > 0)
        json << ",\"delay\":" << a.delay;
      if (a.close)
        json << ",\"close\":true";
      if (a.drop)
        json << ",\"drop\":true";
      if (a.reset)
        json << ",\"reset\":true";
      if (a.silent)
        json << ",\"silent\":true";
      if (a.resetAfter >= 0)
        json << ",\"reset_after\":" << a.resetAfter;
      if (!a.basic.empty())
        json << ",\"basic\":" << jsonString(a.basic);
      if (!a.digestRealm.empty())
        json << ",\"digest\":{\"realm\":" << jsonString(a.digestRealm)
             << ",\"user\":" << jsonString(a.digestUser)
             << ",\"password\":" << jsonString(a.digestPassword)
             << ",\"nonce\":" << jsonString(a.digestNonce) << "}";
      json << "}";
    }
    json << "]";
  }
  json << "}";
  m_folder.write("script.json", json.str());
  const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/support/http_script_server.py";
  if (!m_process.start({"python3", script, m_folder.path()}, true))
    return false;
  m_port = static_cast<unsigned short>(std::atoi(m_process.firstLine.c_str()));
  return m_port != 0;
}

std::string ScriptServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<ScriptRequest> ScriptServer::requests() const {
  std::vector<std::string> names;
  const std::string log = m_folder.path() + "/log";
  if (DIR *d = opendir(log.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<ScriptRequest> out;
  for (const std::string &n : names) {
    std::ifstream in(log + "/" + n, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    out.push_back({std::atoi(n.c_str() + n.find('-') + 1), bytes.str()});
  }
  return out;
}

unsigned ScriptServer::connections() const {
  std::set<int> seen;
  for (const ScriptRequest &r : requests())
    seen.insert(r.connection);
  return static_cast<unsigned>(seen.size());
}

}  // namespace zv_test

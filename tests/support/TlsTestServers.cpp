// Scratch certificates and s_server processes; see TlsTestServers.h.
#include "tests/support/TlsTestServers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zv_test {

namespace {

const char *const kScript = R"SH(set -e
cd "$1"
q() { "$@" >/dev/null 2>&1; }
cat > ca.cnf <<'CNF'
[ca]
default_ca = root
[root]
dir = .
database = index.txt
unique_subject = no
new_certs_dir = .
certificate = root.pem
private_key = root.key
serial = serial
default_md = sha256
default_days = 30
default_crl_days = 30
policy = any
copy_extensions = copy
[any]
commonName = supplied
[v3_ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[leaf]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
CNF
: > index.txt
echo 1000 > serial
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout root.key \
  -out root.pem -days 30 -subj /CN=zvtest-root -config ca.cnf -extensions v3_ca
leaf() {
  q openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=$2" -addext "subjectAltName=$3"
  q openssl ca -batch -config ca.cnf -extensions leaf -in "$1.csr" -out "$1.pem" -notext
}
leaf localhost localhost DNS:localhost,IP:127.0.0.1
leaf other other.test DNS:other.test
leaf revoked localhost DNS:localhost,IP:127.0.0.1
q openssl ca -batch -config ca.cnf -revoke revoked.pem
q openssl ca -batch -config ca.cnf -gencrl -out crl.pem
q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout self.key -out self.pem \
  -days 30 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1
)SH";

}  // namespace

TestCa::TestCa() {
  char pattern[] = "/tmp/zvtls-XXXXXX";
  if (!mkdtemp(pattern))
    return;
  m_dir = pattern;
  const std::string script = path("make.sh");
  if (FILE *f = fopen(script.c_str(), "w")) {
    fputs(kScript, f);
    fclose(f);
    m_ok = run("sh " + script + " " + m_dir);
  }
}

TestCa::~TestCa() {
  if (!m_dir.empty())
    run("rm -rf " + m_dir);
}

bool TestCa::run(const std::string &command) { return std::system(command.c_str()) == 0; }

int spawnProcess(const std::vector<std::string> &argv, const std::string &logPath) {
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (null >= 0)
      dup2(null, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid > 0 ? pid : -1;
}

void stopProcess(int pid) {
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

unsigned short freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  unsigned short port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0)
    close(fd);
  return port;
}

bool waitForPort(unsigned short port) {
  for (int i = 0; i < 500; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool up = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    if (up)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

SServer::SServer(const TestCa &ca, const std::string &name, std::vector<std::string> extra) {
  m_port = freeLoopbackPort();
  std::vector<std::string> argv = {"openssl", "s_server", "-accept",
                                   "127.0.0.1:" + std::to_string(m_port),
                                   "-cert", ca.path(name + ".pem"), "-key", ca.path(name + ".key"),
                                   "-www", "-quiet"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  m_pid = spawnProcess(argv, ca.path("s_server-" + std::to_string(m_port) + ".log"));
  // The probe connection is one s_server forgets at once.
  m_ready = m_pid > 0 && waitForPort(m_port);
}

SServer::~SServer() { stopProcess(m_pid); }

}  // namespace zv_test

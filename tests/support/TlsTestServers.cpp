// Scratch certificates and s_server processes; see TlsTestServers.h.
#include "tests/support/TlsTestServers.h"

#include <cstdlib>
#include <fstream>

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
  if (m_folder.path().empty())
    return;
  m_folder.write("make.sh", kScript);
  const std::string command = "sh '" + path("make.sh") + "' '" + m_folder.path() + "'";
  m_ok = std::system(command.c_str()) == 0;
}

SServer::SServer(const TestCa &ca, const std::string &name, std::vector<std::string> extra) {
  m_port = freePort();
  std::vector<std::string> argv = {"openssl", "s_server", "-accept",
                                   "127.0.0.1:" + std::to_string(m_port),
                                   "-cert", ca.path(name + ".pem"), "-key", ca.path(name + ".key"),
                                   "-www", "-quiet"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The probe connection is one s_server forgets at once.
  m_ready = m_process.start(argv) && waitForPort(m_port);
}

ScriptedPeer::ScriptedPeer(const TestCa &ca, const std::string &script,
                           const std::vector<std::string> &args) {
  static int serial = 0;
  m_log = ca.path("peer-" + std::to_string(++serial) + ".log");
  std::vector<std::string> argv = {"python3", ZV_SOURCE_DIR "/tests/support/" + script, "--log",
                                   m_log};
  argv.insert(argv.end(), args.begin(), args.end());
  ok = m_process.start(argv, true) && !m_process.firstLine.empty();
  if (ok)
    port = static_cast<unsigned short>(std::atoi(m_process.firstLine.c_str()));
  ok = ok && port != 0;
}

std::vector<std::string> ScriptedPeer::heads() const {
  std::vector<std::string> out;
  std::ifstream in(m_log);
  for (std::string hex; std::getline(in, hex);) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    out.push_back(bytes);
  }
  return out;
}

}  // namespace zv_test

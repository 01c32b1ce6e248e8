// nginx for the HTTP tests; see NginxServer.h.
#include "tests/support/NginxServer.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace zv_test {

bool NginxServer::available() { return haveProgram("nginx") || access("/usr/sbin/nginx", X_OK) == 0; }

void NginxServer::addFile(const std::string &name, const std::string &bytes) {
  std::string path = m_folder.path() + "/www";
  mkdir(path.c_str(), 0755);
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    mkdir((path + "/" + name.substr(0, slash)).c_str(), 0755);
  m_folder.write("www/" + name, bytes);
  chmod((path + "/" + name).c_str(), 0644);
}

bool NginxServer::start() {
  const std::string &d = m_folder.path();
  mkdir((d + "/www").c_str(), 0755);
  mkdir((d + "/tmp").c_str(), 0755);
  m_port = freePort();
  std::ostringstream conf;
  conf << "worker_processes 1;\n"
       << "error_log " << d << "/error.log;\n"
       << "pid " << d << "/nginx.pid;\n"
       << "events { worker_connections 512; }\n"
       << "http {\n"
       << "  log_format conn '$connection $request_uri $status "
       << (m_cert.empty() ? "-" : "$ssl_session_reused") << "';\n"
       << "  access_log " << d << "/access.log conn;\n"
       << "  client_body_temp_path " << d << "/tmp/body;\n"
       << "  proxy_temp_path " << d << "/tmp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/tmp/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/tmp/scgi;\n"
       << "  keepalive_requests 100000;\n"
       << "  default_type application/octet-stream;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << m_port << (m_cert.empty() ? "" : " ssl") << ";\n"
       << (m_cert.empty() ? "" : "    ssl_certificate " + m_cert + ";\n    ssl_certificate_key " +
                                     m_key + ";\n    ssl_session_cache shared:tls:1m;\n")
       << "    root " << d << "/www;\n"
       << "    location /gz/ { gzip on; gzip_min_length 0; gzip_types *; }\n"
       << "    location /close/ { keepalive_timeout 0; }\n"
       << m_serverLines
       << "  }\n"
       << "}\n";
  m_folder.write("nginx.conf", conf.str());
  const char *nginx = haveProgram("nginx") ? "nginx" : "/usr/sbin/nginx";
  if (!m_process.start({nginx, "-p", d, "-c", d + "/nginx.conf", "-g", "daemon off;"}))
    return false;
  return waitForPort(m_port);
}

std::string NginxServer::url(const std::string &path) const {
  return (m_cert.empty() ? "http://127.0.0.1:" : "https://localhost:") + std::to_string(m_port) +
         path;
}

std::vector<std::string> NginxServer::loggedConnections(size_t expected) const {
  std::vector<std::string> out;
  // nginx logs a request after answering it: the last lines may lag.
  for (int tries = 0; tries < 200; ++tries) {
    out.clear();
    std::ifstream in(m_folder.path() + "/access.log");
    std::string line;
    while (std::getline(in, line))
      out.push_back(line.substr(0, line.find(' ')));
    if (out.size() >= expected)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

std::vector<std::string> NginxServer::loggedResumptions() const {
  std::ifstream in(m_folder.path() + "/access.log");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    out.push_back(line.substr(line.rfind(' ') + 1));
  return out;
}

}  // namespace zv_test

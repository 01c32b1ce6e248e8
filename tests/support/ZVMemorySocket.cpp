// In-memory platform sockets; see ZVMemorySocket.h.
#include "tests/support/ZVMemorySocket.h"

#include "core/ZVString.h"
#include "net/ZVPlatformSocket.h"
#include "net/internal/ZVSocketLayer.h"
#include "tests/support/ZVPosixSocket.h"

#include <algorithm>
#include <cstring>

namespace zorva {

namespace {

MemoryPeer *gPeer = nullptr;
int gLive = 0;

class MemorySocket : public ZVPlatformSocket {
public:
  explicit MemorySocket(MemoryPeer::Connection *c) : m_c(c) { ++gLive; }
  ~MemorySocket() override { --gLive; }
  bool connect(const ZVString &host, unsigned short port, bool) override {
    if (!m_c || m_c->refuse)
      return false;
    m_c->host.assign(host.getChars() ? host.getChars() : "", host.getLength());
    m_c->port = port;
    m_c->made = true;
    return true;
  }
  void close() override { m_closed = true; }
  int write(const char *bytes, unsigned int length) override {
    if (m_closed || !m_c)
      return kFailed;
    const size_t room = m_c->failWriteAfter > m_c->written.size()
                            ? m_c->failWriteAfter - m_c->written.size()
                            : 0;
    if (room == 0)
      return kFailed;
    const size_t n = std::min<size_t>(length, room);
    m_c->written.append(bytes, n);
    return static_cast<int>(n);
  }
  int read(char *buffer, unsigned int size) override {
    if (m_closed || !m_c)
      return kFailed;
    while (m_block < m_c->blocks.size()) {
      const std::string &b = m_c->blocks[m_block];
      if (m_offset < b.size()) {
        const size_t n = std::min<size_t>(size, b.size() - m_offset);
        std::memcpy(buffer, b.data() + m_offset, n);
        m_offset += n;
        return static_cast<int>(n);
      }
      ++m_block;
      m_offset = 0;
    }
    return m_c->resetAtEnd ? kFailed : 0;
  }
  bool setTimeout(unsigned int) override { return true; }
  unsigned int nativeHandle() override { return 0; }

private:
  MemoryPeer::Connection *m_c;
  size_t m_block = 0, m_offset = 0;
  bool m_closed = false;
};

ZVPlatformSocket *createMemorySocket() {
  MemoryPeer::Connection *c = gPeer && gPeer->next < gPeer->connections.size()
                                  ? &gPeer->connections[gPeer->next++]
                                  : nullptr;
  return new MemorySocket(c);
}

}  // namespace

void MemoryPeer::install(MemoryPeer *peer) {
  gPeer = peer;
  ZVSocketLayer::install(peer ? createMemorySocket : ZVPosixSocket::create,
                         ZVPollSocketCollection::create);
}

int MemoryPeer::liveSockets() { return gLive; }

std::vector<std::string> MemoryPeer::split(const std::string &text, size_t step) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += step)
    out.push_back(text.substr(i, step));
  return out;
}

}  // namespace zorva

// The plug-in streams' fetch double; see ZVTestPluginFetch.h.
#include "tests/support/ZVTestPluginFetch.h"

#include <algorithm>
#include <cstring>

namespace zorva {

bool ZVTestPluginFetch::failNextStart = false;
bool ZVTestPluginFetch::failNextCreate = false;

namespace {

ZVPluginFetch *create(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                      ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer, const ZVString *body) {
  if (ZVTestPluginFetch::failNextCreate) {
    ZVTestPluginFetch::failNextCreate = false;
    return nullptr;
  }
  return new ZVTestPluginFetch(receiver, url, buffer, body);
}

std::string str(const ZVString &s) { return std::string(s.getChars() ? s.getChars() : "", s.getLength()); }

}  // namespace

std::vector<ZVTestPluginFetch *> &ZVTestPluginFetch::live() {
  static std::vector<ZVTestPluginFetch *> fetches;
  return fetches;
}

void ZVTestPluginFetch::install() { zv_setPluginFetchFactory(create); }
void ZVTestPluginFetch::uninstall() { zv_setPluginFetchFactory(nullptr); }

ZVTestPluginFetch::ZVTestPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &u,
                                     ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                     const ZVString *b)
    : url(str(u.toString(true))), post(b != nullptr), body(b ? str(*b) : std::string()),
      m_receiver(&receiver), m_buffer(&buffer) {
  live().push_back(this);
}

ZVTestPluginFetch::~ZVTestPluginFetch() {
  auto &all = live();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void ZVTestPluginFetch::setRequestHeader(const ZVString &name, const ZVString &value) {
  headers.emplace_back(str(name), str(value));
}

bool ZVTestPluginFetch::startFetch() {
  if (failNextStart) {
    failNextStart = false;
    return false;
  }
  started = true;
  return true;
}

bool ZVTestPluginFetch::feed(const std::string &bytes) {
  const unsigned int old = m_buffer->size;
  if (!m_buffer->resize(old + static_cast<unsigned int>(bytes.size())))
    return false;
  std::memcpy(m_buffer->data + old, bytes.data(), bytes.size());
  return m_receiver->dataReceived();
}

void ZVTestPluginFetch::finish(int state) { m_receiver->stateChanged(state); }

}  // namespace zorva

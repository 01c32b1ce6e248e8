// Plug-in streams; see ZVPluginStream.h.
#include "platform/plugins/ZVPluginStream.h"

#include "core/ZVString.h"
#include "platform/plugins/ZVPluginInstance.h"

#include <cstring>

namespace zorva {

ZVPluginStream::ZVPluginStream(ZVPluginInstance &instance, char *url, bool notify,
                               void *notifyData)
    : m_instance(&instance),
      m_fetch(nullptr),
      m_taken(0),
      m_offset(0),
      m_notify(notify),
      m_state(OPEN),
      m_retry(*this) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.url = url;
  m_record.notifyData = notifyData;
}

ZVPluginStream::~ZVPluginStream() {
  delete m_fetch;
  ZVString::freeCString(m_record.url);
}

void ZVPluginStream::notifyOnly(NPReason reason) {
  const NPPluginFuncs &f = m_instance->getFunctions();
  if (m_notify && f.urlnotify)
    f.urlnotify(m_instance->getNPP(), m_record.url, reason, m_record.notifyData);
}

void ZVPluginStream::end(NPReason reason) {
  if (m_state == ENDED)
    return;
  m_state = ENDED;
  m_retry.disable();
  const NPPluginFuncs &f = m_instance->getFunctions();
  f.destroystream(m_instance->getNPP(), &m_record, reason);
  notifyOnly(reason);
}

void ZVPluginStream::finish(NPReason reason) {
  end(reason);
  m_instance->removeStream(this);  // deletes this stream (and its fetch)
}

void ZVPluginStream::stateChanged(int state) {
  if (m_state != OPEN)
    return;
  if (state == ZVPluginFetch::ERROR) {
    finish(NPRES_NETWORK_ERR);
  } else if (state == ZVPluginFetch::DONE) {
    m_state = DRAINING;
    if (!m_retry.isEnabled())  // otherwise the retry offers the rest
      deliver();
  }
}

bool ZVPluginStream::dataReceived() {
  if (m_state != OPEN)
    return false;
  // A retry is already due: the plug-in was not ready.
  if (m_retry.isEnabled())
    return true;
  return deliver();
}

void ZVPluginStream::timerFired(ZVTimer &, uint32_t) { deliver(); }

bool ZVPluginStream::deliver() {
  const NPPluginFuncs &f = m_instance->getFunctions();
  NPP npp = m_instance->getNPP();
  while (m_taken < m_buffer.size) {
    const int32_t ready = f.writeready(npp, &m_record);
    if (ready <= 0) {
      m_retry.triggerIn(1);
      compact();
      return true;
    }
    uint32_t offer = m_buffer.size - m_taken;
    if (offer > static_cast<uint32_t>(ready))
      offer = static_cast<uint32_t>(ready);
    if (offer > static_cast<uint32_t>(INT32_MAX) - m_offset) {
      finish(NPRES_NETWORK_ERR);
      return false;
    }
    const int32_t written =
        f.write(npp, &m_record, static_cast<int32_t>(m_offset), static_cast<int32_t>(offer),
                m_buffer.data + m_taken);
    if (written < 0) {
      finish(NPRES_USER_BREAK);
      return false;
    }
    const uint32_t taken = static_cast<uint32_t>(written) < offer ? written : offer;
    if (taken == 0) {
      m_retry.triggerIn(1);
      compact();
      return true;
    }
    m_taken += taken;
    m_offset += taken;
  }
  compact();
  if (m_state == DRAINING) {
    finish(NPRES_DONE);
    return false;
  }
  return true;
}

void ZVPluginStream::compact() {
  if (m_taken == 0)
    return;
  if (m_taken == m_buffer.size) {
    m_buffer.resize(0);
  } else if (m_taken >= m_buffer.size / 2) {
    // Moving the rest down costs no more than the bytes already written.
    const uint32_t rest = m_buffer.size - m_taken;
    std::memmove(m_buffer.data, m_buffer.data + m_taken, rest);
    if (!m_buffer.resize(rest))
      m_buffer.size = rest;  // shrinking in place: the block stays
  } else {
    return;
  }
  m_taken = 0;
}

}  // namespace zorva

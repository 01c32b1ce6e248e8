// The location server's requests, watchers and timer pass; see
// internal/ZVLocationDispatcher.h.
#include "platform/location/internal/ZVLocationDispatcher.h"

namespace zorva {

namespace {

// Wrap-safe: serial a was given before b.
bool isEarlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

bool ZVLocationDispatcher::addRequest(ZVLocationListener &listener, uint32_t &serial) {
  ZVLocationRequest request{&listener, ZVLocation(0ULL), m_nextSerial, ZVLocationRequest::NO_FIX};
  if (!m_oneShot.append(request))
    return false;
  serial = m_nextSerial++;
  return true;
}

ZVLocationRequest *ZVLocationDispatcher::findRequest(uint32_t serial) {
  for (unsigned int i = m_oneShot.getCount(); i-- > 0;)
    if (m_oneShot[i].serial == serial)
      return &m_oneShot[i];
  return nullptr;
}

template <class Wanted>
bool ZVLocationDispatcher::answerOldest(uint32_t limit, Wanted wanted,
                                        const ZVLocationAnswer *answer) {
  for (unsigned int i = 0; i < m_oneShot.getCount(); ++i) {
    const ZVLocationRequest &request = m_oneShot[i];
    if (!isEarlier(request.serial, limit) || !wanted(request))
      continue;
    // Out of the list before its listener hears, which may request again.
    ZVLocationListener &listener = *request.listener;
    const ZVLocation fix = request.fix;
    const bool haveFix = request.state == ZVLocationRequest::HAVE_FIX;
    m_oneShot.removeAt(i);
    if (answer) {
      answer->tell(listener);
    } else if (haveFix) {
      listener.update(fix);
    } else {
      const ZVString text("Error getting location");
      listener.error(ZVLocationListener::POSITION_UNAVAILABLE, text);
    }
    return true;
  }
  return false;
}

bool ZVLocationDispatcher::deliver(const ZVLocationAnswer &answer) {
  const uint32_t limit = m_nextSerial;
  for (unsigned int i = m_watchers.getCount(); i-- > 0;) {
    if (i >= m_watchers.getCount())
      continue;  // watchers removed meanwhile
    answer.tell(*m_watchers[i].listener);
  }
  while (answerOldest(limit, [](const ZVLocationRequest &) { return true; }, &answer)) {
  }
  return !m_watchers.isEmpty();
}

void ZVLocationDispatcher::timerFired(ZVTimer &, uint32_t) {
  // Requests made during this pass have later serials and a timer of their
  // own for the next pass.
  const uint32_t limit = m_nextSerial;
  auto onTimer = [](const ZVLocationRequest &r) {
    return r.state != ZVLocationRequest::AWAITING_UPDATES;
  };
  while (answerOldest(limit, onTimer, nullptr)) {
  }
}

}  // namespace zorva

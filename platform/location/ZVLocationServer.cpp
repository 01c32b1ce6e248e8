// The base location server: the preset position, one-shot requests and
// watchers.  See ZVLocationServer.h.
#include "platform/location/ZVLocationServer.h"

#include "core/internal/ZVAscii.h"
#include "core/ZVConfigDB.h"
#include "core/ZVSubString.h"
#include "platform/ZVPlatform.h"
#include "platform/location/internal/ZVLocationDispatcher.h"

#include <cmath>

namespace zorva {

namespace {

// One number of the preset, then a blank or the end.
bool readNumber(ZVSubString &text, double &value) {
  text.trimStart();
  unsigned int consumed = 0;
  value = text.toDouble(&consumed);
  if (consumed == 0 || !std::isfinite(value))
    return false;
  text.consume(consumed);
  return text.isEmpty() || zv_isBlank(text[0]);
}

}  // namespace

ZVLocationServer::ZVLocationServer() : m_dispatcher(new ZVLocationDispatcher()) {}

ZVLocationServer::~ZVLocationServer() { delete m_dispatcher; }

bool ZVLocationServer::getLocation(ZVLocation &fix, unsigned int maxAge) {
  return getPresetLocation(fix, maxAge);
}

bool ZVLocationServer::startUpdates(bool) { return false; }

void ZVLocationServer::stopUpdates() {}

bool ZVLocationServer::getPresetLocation(ZVLocation &fix, unsigned int) {
  ZVConfigDB *config = ZVConfigDB::instance();
  ZVString preset;
  if (!config || !config->get("geolocation.preset", preset))
    return false;
  ZVSubString text(preset);
  double latitude, longitude, altitude;
  if (!readNumber(text, latitude) || !readNumber(text, longitude) ||
      !readNumber(text, altitude))
    return false;
  text.trimStart();
  if (!text.isEmpty() || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
    return false;
  fix.latitude = latitude;
  fix.longitude = longitude;
  fix.altitude = altitude;
  ZVPlatform *platform = ZVPlatform::instance();
  fix.timestamp = platform ? platform->getTime64() : 0;
  return true;
}

bool ZVLocationServer::getCachedLocation(ZVLocationListener &listener, const ZVUrl &,
                                         bool highAccuracy, unsigned int maxAge) {
  if (!m_dispatcher)
    return false;
  uint32_t serial;
  if (!m_dispatcher->addRequest(listener, serial))
    return false;
  ZVLocation fix(0ULL);
  const bool haveFix = maxAge != 0 && getLocation(fix, maxAge);
  // The request is looked up again after each call out: a platform's
  // operations may have answered it already.
  if (!haveFix && startUpdates(highAccuracy)) {
    if (ZVLocationRequest *request = m_dispatcher->findRequest(serial))
      request->state = ZVLocationRequest::AWAITING_UPDATES;
    return false;
  }
  if (ZVLocationRequest *request = m_dispatcher->findRequest(serial)) {
    if (haveFix) {
      request->fix = fix;
      request->state = ZVLocationRequest::HAVE_FIX;
    }
  }
  m_dispatcher->armTimer();
  return true;
}

bool ZVLocationServer::startLocationUpdates(ZVLocationListener &listener, const ZVUrl &,
                                            bool highAccuracy) {
  if (!m_dispatcher)
    return false;
  ZVArray<ZVLocationWatcher, 1> &watchers = m_dispatcher->m_watchers;
  if (!watchers.append(ZVLocationWatcher{&listener, uint8_t(highAccuracy)}))
    return false;
  bool high = highAccuracy;
  for (unsigned int i = watchers.getCount(); !high && i-- > 0;)
    high = watchers[i].highAccuracy != 0;
  if (startUpdates(high))
    return true;
  // Refused: the entry just added goes again.
  for (unsigned int i = watchers.getCount(); i-- > 0;) {
    if (watchers[i].listener == &listener) {
      watchers.removeAt(i);
      break;
    }
  }
  return false;
}

void ZVLocationServer::stopLocationUpdates(ZVLocationListener &listener) {
  if (!m_dispatcher)
    return;
  ZVArray<ZVLocationWatcher, 1> &watchers = m_dispatcher->m_watchers;
  for (unsigned int i = watchers.getCount(); i-- > 0;) {
    if (watchers[i].listener == &listener) {
      watchers.removeAt(i);
      if (watchers.isEmpty())
        stopUpdates();
      return;
    }
  }
}

void ZVLocationServer::callbackLocationUpdate(const ZVLocation &fix) {
  if (m_dispatcher && !m_dispatcher->deliver(ZVLocationAnswer{&fix, ZVLocationListener::POSITION_UNAVAILABLE, nullptr}))
    stopUpdates();
}

void ZVLocationServer::callbackLocationError(ZVLocationListener::LocationError code,
                                             const ZVString &text) {
  if (m_dispatcher && !m_dispatcher->deliver(ZVLocationAnswer{nullptr, code, &text}))
    stopUpdates();
}

}  // namespace zorva

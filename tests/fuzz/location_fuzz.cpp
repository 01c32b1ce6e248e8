// Feeds arbitrary bytes to the location server as the "geolocation.preset"
// value and asks for a fix, as a host would with a configuration file it
// was given: either no fix and the error on the next timer pass, or a fix
// whose latitude, longitude and altitude are finite and in range, read the
// same way as by the C library's strtod; exactly one answer either way.
#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"
#include "platform/location/ZVLocationServer.h"
#include "tests/support/ZVTestPlatform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zorva;

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

struct Counter : ZVLocationListener {
  void update(const ZVLocation &fix) override {
    ++fixes;
    last = fix;
  }
  void error(LocationError code, const ZVString &) override {
    check(code == POSITION_UNAVAILABLE);
    ++errors;
  }
  int fixes = 0, errors = 0;
  ZVLocation last{0ULL};
};

const ZVUrl &anyUrl() {
  static const ZVUrl page("https://maps.example.test/where.svg", false);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZVTestPlatform platform;
  check(platform.initialise());
  const std::string value(reinterpret_cast<const char *>(data), size);
  check(ZVConfigDB::instance()->set("geolocation.preset", ZVString(value.data(), int(value.size()))));
  ZVLocationServer server;
  ZVLocation fix(0ULL);
  const bool have = server.getPresetLocation(fix, 1);
  if (have) {
    check(std::isfinite(fix.latitude) && std::fabs(fix.latitude) <= 90);
    check(std::isfinite(fix.longitude) && std::fabs(fix.longitude) <= 180);
    check(std::isfinite(fix.altitude));
    check(fix.timestamp == platform.getTime64());
    // The same numbers as strtod reads from a terminated copy.
    const std::string text = value.c_str();
    char *end = nullptr;
    const double latitude = std::strtod(text.c_str(), &end);
    const double longitude = std::strtod(end, &end);
    const double altitude = std::strtod(end, &end);
    check(latitude == fix.latitude && longitude == fix.longitude && altitude == fix.altitude);
  }
  Counter listener;
  check(server.getCachedLocation(listener, anyUrl(), false, 1));
  platform.runFor(2);
  check(listener.fixes + listener.errors == 1);
  check(listener.fixes == int(have));
  if (have)
    check(listener.last.latitude == fix.latitude && listener.last.longitude == fix.longitude);
  return 0;
}

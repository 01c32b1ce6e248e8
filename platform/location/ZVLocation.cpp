// Position fixes; see ZVLocation.h.
#include "platform/location/ZVLocation.h"

#include "platform/ZVPlatform.h"

namespace zorva {

ZVLocation::ZVLocation(unsigned long long stamp)
    : timestamp(stamp),
      latitude(0),
      longitude(0),
      altitude(0),
      accuracy(0),
      altitudeAccuracy(0),
      heading(0),
      speed(0),
      flags(0) {}

ZVLocation::ZVLocation() : ZVLocation(0ULL) {
  if (ZVPlatform *platform = ZVPlatform::instance())
    timestamp = platform->getTime64();
}

}  // namespace zorva

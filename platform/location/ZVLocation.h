// A position fix: when it was made and where.
//
// Units: latitude and longitude in degrees (WGS 84, north and east
// positive), altitude in metres; the timestamp is the platform's wall-clock
// time (ZVPlatform::getTime64), 0 where the platform has none.  The four
// further values are zero unless a platform's location server fills them;
// so are the low four flag bits, which say which of them it filled.
#ifndef ZV_PLATFORM_LOCATION_ZVLOCATION_H
#define ZV_PLATFORM_LOCATION_ZVLOCATION_H

#include "core/ZVMemory.h"

#include <cstdint>

namespace zorva {

struct ZVLocation {
  ZV_MEMORY_OPERATORS

  // A zeroed fix stamped with the platform's time now.
  ZVLocation();
  // A zeroed fix stamped `timestamp` (0 for a fix with no time yet).
  explicit ZVLocation(unsigned long long timestamp);

  uint64_t timestamp;
  double latitude;
  double longitude;
  double altitude;
  double accuracy;          // [metres]
  double altitudeAccuracy;  // [metres]
  double heading;           // [degrees clockwise from north]
  double speed;             // [metres per second]
  uint8_t flags;            // low four bits: which further values are valid
};

}  // namespace zorva

#endif  // ZV_PLATFORM_LOCATION_ZVLOCATION_H

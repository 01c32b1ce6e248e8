// Point length through the library's integer square root.
#include "core/ZVPoint.h"

#include "core/ZVUnit4816.h"

namespace zorva {

ZVUnit32<8> ZVPoint::calculateLength() const {
  // x^2 + y^2 is a 48.16 square (at most 2^63, so exact unsigned); its 48.16
  // root shifted by 8 is the 24.8 length.
  uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(x.raw) * x.raw) +
               static_cast<uint64_t>(static_cast<int64_t>(y.raw) * y.raw);
  int64_t r = ZVUnit4816::sqrt(static_cast<long long>(s)).raw >> 8;
  return ZVUnit32<8>(r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r));
}

}  // namespace zorva

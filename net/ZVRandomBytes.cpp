// Random bytes through OpenSSL; see ZVRandomBytes.h.
#include "net/ZVRandomBytes.h"

#include <openssl/rand.h>

#include <climits>

namespace zorva {

bool zv_randomBytes(unsigned char *buffer, unsigned int count) {
  if (count > static_cast<unsigned int>(INT_MAX))
    return false;
  return count == 0 || RAND_bytes(buffer, static_cast<int>(count)) == 1;
}

}  // namespace zorva

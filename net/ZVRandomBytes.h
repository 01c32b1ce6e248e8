// Random bytes from OpenSSL's generator (RAND_bytes), for client nonces.
#ifndef ZV_NET_ZVRANDOMBYTES_H
#define ZV_NET_ZVRANDOMBYTES_H

namespace zorva {

// Fills `count` bytes; false when the generator reports a failure (the
// bytes are then not to be used).
bool zv_randomBytes(unsigned char *buffer, unsigned int count);

}  // namespace zorva

#endif  // ZV_NET_ZVRANDOMBYTES_H

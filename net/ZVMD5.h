// MD5 for HTTP Digest authentication (RFC 2617, RFC 7616's MD5 forms),
// through OpenSSL's EVP interface.  MD5 is no protection on its own; it is
// here only because Digest servers ask for it.
#ifndef ZV_NET_ZVMD5_H
#define ZV_NET_ZVMD5_H

#include "core/ZVString.h"
#include "core/ZVSubString.h"

namespace zorva {

// The 16-byte digest of the bytes; false when OpenSSL fails.
bool zv_md5(const ZVSubString &bytes, unsigned char digest[16]);

// The 32 lower-case hexadecimal digits of the MD5 of the bytes; the null
// string when OpenSSL or the allocation fails.
ZVString zv_md5Hex(const ZVSubString &bytes);

// The bytes as lower-case hexadecimal digits, two a byte; the null string
// for none or when the allocation fails.
ZVString zv_lowerHex(const unsigned char *bytes, unsigned int count);

}  // namespace zorva

#endif  // ZV_NET_ZVMD5_H

// MD5 through OpenSSL 3's EVP calls (its MD5 function is deprecated there).
#include "net/ZVMD5.h"

#include <openssl/evp.h>

namespace zorva {

bool zv_md5(const ZVSubString &bytes, unsigned char digest[16]) {
  static const unsigned char kNothing = 0;
  unsigned int length = 0;
  return EVP_Digest(bytes.data ? static_cast<const void *>(bytes.data) : &kNothing, bytes.length,
                    digest, &length, EVP_md5(), nullptr) == 1 &&
         length == 16;
}

ZVString zv_md5Hex(const ZVSubString &bytes) {
  unsigned char digest[16];
  return zv_md5(bytes, digest) ? zv_lowerHex(digest, 16) : ZVString();
}

ZVString zv_lowerHex(const unsigned char *bytes, unsigned int count) {
  if (count == 0 || count > 0x7FFFFFFFu / 2)
    return ZVString();
  ZVWritableString hex = ZVWritableString::createBuffer(2 * count);
  char *out = hex.getBuffer();
  if (!out)
    return ZVString();
  static const char kDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < count; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace zorva

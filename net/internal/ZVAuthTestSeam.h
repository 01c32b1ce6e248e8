// The client-nonce seam of Digest authentication, compiled into test builds
// only: reference checks set the client nonce an RFC example used, so that
// the response can be compared byte for byte.  The definition exists only
// where the library was built with ZV_TEST_SEAM; this header is not
// installed.
#ifndef ZV_NET_INTERNAL_ZVAUTHTESTSEAM_H
#define ZV_NET_INTERNAL_ZVAUTHTESTSEAM_H

namespace zorva {

struct ZVAuthTestSeam {
  // Every client nonce made from now on is this text (copied); null goes
  // back to random bytes.
  static void setClientNonce(const char *cnonce);
};

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVAUTHTESTSEAM_H

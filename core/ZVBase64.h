// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, '=' pad characters), as used
// by data: URLs, the digest database, Basic and proxy authorisation and
// pixmap export.
//
// Decoding skips CR, LF and space before each character and tells a text that
// is still percent-encoded ('%' in a group) apart from other invalid input.
// Its room is floor(3 x len / 4) bytes, derived from the input length, so an
// input without its '=' pad characters whose last group has two or three
// characters fills the room and answers Base64OutputFull, while padded input
// and input of a multiple of four characters end with Base64Done.  The
// caller's real capacity is passed too: the decoder never writes beyond the
// smaller of the two, and never beyond the length it reports.
//
// Lengths are in bytes.  Nothing here allocates except the string forms.
#ifndef ZV_CORE_ZVBASE64_H
#define ZV_CORE_ZVBASE64_H

#include "core/ZVString.h"
#include "core/ZVSubString.h"

namespace zorva {

enum Base64Status {
  Base64Done = 0,               // end of input or an '=' reached; *outLen = bytes written
  Base64OutputFull = 1,         // room used up after the first or second byte of a group
  Base64OutputFullAtGroup = 2,  // room used up at the start of a group
  Base64Invalid = 3,            // a group holds a byte outside the alphabet
  Base64PercentEncoded = 4,     // a group holds '%'
};

// floor(3 x len / 4): the room the decoder allows itself for len input bytes.
unsigned int zv_base64_decodedRoom(unsigned int len);

// Decodes len bytes of `in` into `out`, which holds `capacity` bytes.  The
// room is min(capacity, zv_base64_decodedRoom(len)).  *outLen is written only
// with Base64Done.
Base64Status zv_base64_decode(const char *in, unsigned int len, unsigned char *out,
                              unsigned int capacity, unsigned int *outLen);

// The decoded bytes as a new string (an empty block for empty input); the
// null string for any status other than Base64Done or a failed allocation.
ZVString zv_base64_decodeToString(const ZVSubString &text);

// Standard base64 with '=' padding and no line breaks; the null string for
// empty input, for input whose text would exceed 4 GB, or a failed allocation.
ZVString zv_base64_encode(const ZVSubString &bytes);

}  // namespace zorva

#endif  // ZV_CORE_ZVBASE64_H

// Decoding of "data" URLs (RFC 2397 as browsers of the time read it) and the
// lenient percent-decoding they share with the rest of the network code.
//
// The path of a data URL is "[media type][;parameter]*,payload".  The media
// type and every parameter except "base64" (compared exactly, lower case) are
// ignored.  A base64 payload is decoded with the core decoder (CR, LF and
// space skipped); one that is still percent-encoded is percent-decoded and
// tried once more.  A plain payload is percent-decoded strictly: a '%' not
// followed by two hexadecimal digits fails the URL.
#ifndef ZV_NET_ZVDATAURL_H
#define ZV_NET_ZVDATAURL_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVSubString.h"

namespace zorva {

class ZVUrl;

// Replaces out's bytes with the decoded payload of url's path.  False on any
// failure (no ',' or a ';' parameter without one, a bad escape in a plain
// payload, undecodable base64, memory); out may then hold a partly written
// block, which its owner frees.
bool zv_decodeDataUrl(const ZVUrl &url, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out);

// Copies `in` into the caller's buffer *out (at least in.getLength() + 1
// bytes), replacing each '%' that has two bytes after it by the hexadecimal
// value read at their start ("%4G" gives 0x04, "%GG" 0x00) and dropping a
// '%' with fewer than two bytes after it.  The output is NUL-terminated; the
// result is its length without the NUL.
unsigned int zv_percentDecode(const ZVSubString &in, char **out);

}  // namespace zorva

#endif  // ZV_NET_ZVDATAURL_H

// Conversions between local paths and file: URL texts through the
// URL-moniker service (CoInternetParseUrl), for ZVUrl's path-to-URL step and
// ZVUrl::toPlatformFilename.
//
// Both answer the empty string on any failure: the text cannot be converted
// to UTF-16 (empty, holding a NUL, or memory ran out), the service refuses
// it, or the result does not fit its buffer (2084 units for a URL, MAX_PATH
// for a path); only a full success counts.  Nothing is printed.
#ifndef ZV_WINCE_INTERNAL_WINCEURLPATHS_H
#define ZV_WINCE_INTERNAL_WINCEURLPATHS_H

#include "core/ZVString.h"

namespace zorva {

// The file: URL text of a UTF-8 local path.
ZVString zv_pathToFileUrl(const ZVSubString &path);
// The UTF-8 local path of a file: URL text (given without its fragment).
ZVString zv_fileUrlToPath(const ZVSubString &url);

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCEURLPATHS_H

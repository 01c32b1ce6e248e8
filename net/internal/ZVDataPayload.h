// The payload decoder behind zv_decodeDataUrl, on the URL's path alone (the
// bytes after "data:"), for the fetcher's decoder and its tests.
#ifndef ZV_NET_INTERNAL_ZVDATAPAYLOAD_H
#define ZV_NET_INTERNAL_ZVDATAPAYLOAD_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVSubString.h"

namespace zorva {

bool zv_decodeDataPayload(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out);

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVDATAPAYLOAD_H

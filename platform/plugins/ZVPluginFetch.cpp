// The fetch factory of plug-in streams; see internal/ZVPluginFetch.h.
#include "platform/plugins/internal/ZVPluginFetch.h"

namespace zorva {

namespace {

// Main thread only, like the streams.  Null until the library's fetcher is
// installed here.
ZVPluginFetchFactory gFactory = nullptr;

}  // namespace

ZVPluginFetch *zv_createPluginFetch(ZVPluginFetchReceiver &receiver, const ZVUrl &url,
                                    ZVFlexAnchor<char, ZVMallocFlexImplementor> &buffer,
                                    const ZVString *body) {
  return gFactory ? gFactory(receiver, url, buffer, body) : nullptr;
}

ZVPluginFetchFactory zv_setPluginFetchFactory(ZVPluginFetchFactory factory) {
  ZVPluginFetchFactory previous = gFactory;
  gFactory = factory;
  return previous;
}

}  // namespace zorva

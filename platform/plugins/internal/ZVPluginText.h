// Strings of the plug-in host made from byte views.
#ifndef ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINTEXT_H
#define ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINTEXT_H

#include "core/ZVString.h"
#include "core/ZVSubString.h"

namespace zorva {

// A copy of the view.  An empty view (whose data pointer may be null)
// gives the empty string, so the null string means a failed allocation.
inline ZVString zv_pluginText(const ZVSubString &v) {
  return v.isEmpty() ? ZVString("") : ZVString(v.getChars(), static_cast<int>(v.getLength()));
}

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_INTERNAL_ZVPLUGINTEXT_H

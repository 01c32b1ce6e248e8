// The public face of the process-wide plug-in manager.
//
// instance() makes the manager on first use through the platform
// (ZVPlatform::getPluginManager) and fills its table (init); the base
// platform has none, and then every later call asks again.
// existingInstance() answers the manager without making one.  The
// platform's finalise deletes it; deleting it clears the process-wide
// pointer.  Every plug-in client must be deleted before finalise.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGERINTERFACE_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGERINTERFACE_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVPluginManagerInterface {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVPluginManagerInterface();

  static ZVPluginManagerInterface *instance();
  static ZVPluginManagerInterface *existingInstance();

protected:
  ZVPluginManagerInterface() {}
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGERINTERFACE_H

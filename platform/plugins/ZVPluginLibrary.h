// One plug-in module: its plug-in function table and the use count that
// keeps it loaded.
//
// Protocol: each plug-in instance calls addUse when it is made (the first
// use loads the module: load, whose answer is the loaded flag) and
// deferRelease when it goes.  The last use is not dropped at once but by
// the unload timer one tick later, so that a document that replaces its
// plug-in at once does not unload and reload the library; an instance made
// while that timer is armed takes a use without loading again.  The plug-in
// manager calls destroy for each module it holds, after every instance
// has gone.  The platform's module class supplies load and unload.
//
// The function table is zeroed with its size field set (sizeof here) until
// the plug-in fills it.  Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARY_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARY_H

#include "core/ZVMemory.h"
#include "platform/ZVTimer.h"
#include "platform/plugins/ZVNpapi.h"

#include <cstdint>

namespace zorva {

class ZVPluginClient;

class ZVPluginLibrary : public ZVTimerListener {
public:
  ZV_MEMORY_OPERATORS

  enum Flags : uint8_t {
    LOADED = 1,  // the last load succeeded: the module is usable
  };

  ZVPluginLibrary();
  ~ZVPluginLibrary() override;
  ZVPluginLibrary(const ZVPluginLibrary &) = delete;
  ZVPluginLibrary &operator=(const ZVPluginLibrary &) = delete;

  // The unload timer: drops the last use.
  void timerFired(ZVTimer &timer, uint32_t now) override;
  // The platform's: enters the library (the client gives the host's
  // function table); true when the module is usable.
  virtual bool load(ZVPluginClient &client) = 0;
  virtual void unload() = 0;

  void addUse(ZVPluginClient &client);
  void dropUse();
  void deferRelease();
  // Disarms the unload timer, drops one use and deletes the module.
  void destroy();

  bool isLoaded() const { return (m_flags & LOADED) != 0; }
  // Some instance still holds a use (the one the armed unload timer is to
  // drop does not count).
  bool isInUse() const { return m_useCount > (m_unloadTimer.isEnabled() ? 1u : 0u); }
  uint32_t getUseCount() const { return m_useCount; }
  NPPluginFuncs &getFunctions() { return m_functions; }

private:
  NPPluginFuncs m_functions;
  uint32_t m_useCount;  // plug-in instances using the module
  ZVTimer m_unloadTimer;
  uint8_t m_flags;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARY_H

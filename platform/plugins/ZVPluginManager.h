// The table of installed plug-ins: for each its name, description, module
// and the MIME types it handles, with their extensions and auto-load flag.
//
// The platform's manager fills the table in init (on Windows CE by
// scanning the plug-in directory); the first plug-in registered for a type
// keeps it, and types compare ignoring ASCII case.  The host asks which
// module handles a type, lists plug-ins and types, creates instances and
// may start every auto-load plug-in at once.  The manager owns the modules
// and destroys them with itself, so every plug-in client must have been
// deleted before.  Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGER_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGER_H

#include "core/ZVArray.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "platform/plugins/ZVNpapi.h"
#include "platform/plugins/ZVPluginManagerInterface.h"

#include <cstdint>

namespace zorva {

class ZVPluginClient;
class ZVPluginInstance;
class ZVPluginLibrary;
class ZVUrl;

struct ZVPluginMimeType {
  ZVString type;
  ZVString extensions;  // the text registered beside the type
  uint8_t autoLoad;     // 1: loadAutoPlugins makes an instance for it
};

struct ZVPluginInfo {
  ZVString name;
  ZVString description;
  ZVPluginLibrary *library;  // owned by the manager
  ZVArray<ZVPluginMimeType, 1> types;  // registration order
};

typedef ZVArray<ZVPluginClient *, 1> ZVPluginCollection;

// The host's maker of clients for loadAutoPlugins.
class ZVPluginClientCreator {
public:
  virtual ~ZVPluginClientCreator() {}
  // A new client, or null.
  virtual ZVPluginClient *createClient() = 0;
};

class ZVPluginManager : public ZVPluginManagerInterface {
public:
  ZVPluginManager();
  // Destroys every module, the last registered first, then clears the
  // process-wide pointer when it is this manager.
  ~ZVPluginManager() override;
  ZVPluginManager(const ZVPluginManager &) = delete;
  ZVPluginManager &operator=(const ZVPluginManager &) = delete;

  virtual ZVPluginLibrary *findLibraryForMimeType(const ZVString &type, const ZVUrl &url);
  virtual uint32_t getPluginCount();
  // False (outs untouched) for an index out of range.
  virtual bool getPluginInfo(uint32_t index, ZVString &name, ZVString &description,
                             uint32_t &typeCount);
  virtual bool getMimeTypeInfo(uint32_t plugin, uint32_t type, ZVString &mimeType,
                               ZVString &extensions);
  // An instance for the client, made and created (NPP_New); null otherwise
  // (an instance made stays with the client, which deletes it).
  virtual ZVPluginInstance *createInstance(ZVPluginClient &client, ZVPluginLibrary &module,
                                           const ZVString &type, int16_t argc, char *argn[],
                                           char *argv[]);
  virtual void reservedOperation();
  // One owner slot: claim answers false when it is taken.
  virtual bool claim(void *owner);
  virtual void unclaim(void *owner);
  virtual void *getClaimant();
  // Fills the table (the platform's manager); nothing here.
  virtual void init();
  // The manager answers no variable: NPERR_GENERIC_ERROR, nothing written.
  virtual NPError getValue(NPP npp, NPNVariable variable, void *value);
  virtual ZVPluginInstance *newPluginInstance(ZVPluginClient &client, ZVPluginLibrary &module);

  // The manager, made through the platform on first use.
  static ZVPluginManager *instance();

  // Registers the type for the module's plug-in (making its entry with the
  // name and description the first time); nothing when a plug-in has the
  // type already.  A failed allocation loses the entry or type.
  void registerMimeType(ZVPluginLibrary &module, const ZVSubString &name,
                        const ZVSubString &description, const ZVSubString &type,
                        const ZVSubString &extensions, bool autoLoad);
  // Whether some module of the table has an entry (for callers that made a
  // module and must delete it when none took it).
  bool holdsModule(const ZVPluginLibrary *module) const;
  // Whether an instance still uses some module.
  bool hasModulesInUse() const;

  // A client and a created instance per auto-load type, in table order; null
  // when the collection cannot be made.
  ZVPluginCollection *loadAutoPlugins(ZVPluginClientCreator &creator);
  static void unloadAutoPlugins(ZVPluginCollection *collection);

private:
  friend class ZVPluginManagerInterface;
  static ZVPluginManager *s_instance;

  ZVArray<ZVPluginInfo, 1> m_plugins;  // registration order
  void *m_claimant;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINMANAGER_H

// The Windows CE library loader: plug-in library files loaded with
// LoadLibraryW (".dll" appended to a name without it, case-sensitive),
// entry points found with GetProcAddressW, unloaded with FreeLibrary.
// Main thread only.
#ifndef ZV_WINCE_WINCELIBRARYLOADER_H
#define ZV_WINCE_WINCELIBRARYLOADER_H

#include "platform/plugins/ZVPluginLibraryRegistry.h"

namespace zorva {

class WinCELibraryLoader : public ZVPluginLibraryRegistry {
public:
  // Frees every library still loaded.
  ~WinCELibraryLoader() override;

  void *load(const ZVString &name) override;
  void unload(void *handle) override;
  void *symbol(void *handle, const char *name) override;
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCELIBRARYLOADER_H

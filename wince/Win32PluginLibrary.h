// A plug-in module of Windows CE: one library file entered through its
// NPAPI entry points "NP_GetEntryPoints", "NP_Initialize" and
// "NP_Shutdown".
//
// Loading acquires the file from the platform's library loader, fills the
// plug-in function table and initialises the plug-in with the client's
// browser function table; a missing entry point or a failure releases the
// file again (and a plug-in whose NP_Initialize failed is not shut down).
// Unloading shuts the plug-in down and releases the file.  Main thread only.
#ifndef ZV_WINCE_WIN32PLUGINLIBRARY_H
#define ZV_WINCE_WIN32PLUGINLIBRARY_H

#include "core/ZVString.h"
#include "platform/plugins/ZVPluginLibrary.h"

#include <cstdint>

namespace zorva {

class Win32PluginLibrary : public ZVPluginLibrary {
public:
  explicit Win32PluginLibrary(const ZVString &path) : m_registryId(-1), m_path(path) {}
  ~Win32PluginLibrary() override;

  bool load(ZVPluginClient &client) override;
  void unload() override;

  const ZVString &getPath() const { return m_path; }
  int32_t getRegistryId() const { return m_registryId; }

private:
  void release();

  int32_t m_registryId;  // the loader's id while loaded; -1 otherwise
  ZVString m_path;       // as the scan found it
};

}  // namespace zorva

#endif  // ZV_WINCE_WIN32PLUGINLIBRARY_H

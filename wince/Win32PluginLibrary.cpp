// Windows CE plug-in modules; see Win32PluginLibrary.h.
#include "wince/Win32PluginLibrary.h"

#include "platform/ZVPlatform.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginLibraryRegistry.h"

#include <cstring>

namespace zorva {

namespace {

ZVPluginLibraryRegistry *loader() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform ? platform->getLibraryLoader() : nullptr;
}

}  // namespace

Win32PluginLibrary::~Win32PluginLibrary() { release(); }

void Win32PluginLibrary::release() {
  if (m_registryId < 0)
    return;
  // Nothing may call into the library once it can be gone.
  NPPluginFuncs &functions = getFunctions();
  std::memset(&functions, 0, sizeof functions);
  functions.size = sizeof functions;
  if (ZVPluginLibraryRegistry *registry = loader())
    registry->release(m_registryId);
  m_registryId = -1;
}

bool Win32PluginLibrary::load(ZVPluginClient &client) {
  ZVPluginLibraryRegistry *registry = loader();
  if (!registry || m_registryId >= 0)
    return false;
  m_registryId = registry->acquire(m_path);
  if (m_registryId < 0)
    return false;
  NPPluginFuncs &functions = getFunctions();
  std::memset(&functions, 0, sizeof functions);
  functions.size = sizeof functions;
  NP_GetEntryPointsFunc entryPoints =
      reinterpret_cast<NP_GetEntryPointsFunc>(registry->symbolById(m_registryId, "NP_GetEntryPoints"));
  NP_InitializeFunc initialise =
      reinterpret_cast<NP_InitializeFunc>(registry->symbolById(m_registryId, "NP_Initialize"));
  if (!entryPoints || !initialise || entryPoints(&functions) != NPERR_NO_ERROR) {
    release();
    return false;
  }
  NPNetscapeFuncs *browser = client.getBrowserFuncs();
  if (!browser || initialise(browser) != NPERR_NO_ERROR) {
    release();
    return false;
  }
  return true;
}

void Win32PluginLibrary::unload() {
  if (m_registryId < 0)
    return;
  if (ZVPluginLibraryRegistry *registry = loader()) {
    NP_ShutdownFunc shutdown =
        reinterpret_cast<NP_ShutdownFunc>(registry->symbolById(m_registryId, "NP_Shutdown"));
    if (shutdown)
      shutdown();
  }
  release();
}

}  // namespace zorva

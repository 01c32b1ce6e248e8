// The Windows CE library loader; see WinCELibraryLoader.h.
#include "wince/WinCELibraryLoader.h"

#include <windows.h>

#include "core/ZVWString.h"
#include "wince/internal/WinCEFiles.h"
#include "wince/internal/WinCEWide.h"

namespace zorva {

WinCELibraryLoader::~WinCELibraryLoader() { unloadAll(); }

void *WinCELibraryLoader::load(const ZVString &name) {
  ZVString file = name;
  if (!name.endsWith(ZVSubString(".dll")))
    file = name + ".dll";
  ZVWString wide;
  if (file.isNull() || !zv_toWidePath(ZVSubString(file), wide))
    return nullptr;
  return LoadLibraryW(zv_wide(wide));
}

void WinCELibraryLoader::unload(void *handle) {
  if (handle)
    FreeLibrary(static_cast<HMODULE>(handle));
}

void *WinCELibraryLoader::symbol(void *handle, const char *name) {
  ZVWString wide(name);
  if (wide.isEmpty())
    return nullptr;
  return reinterpret_cast<void *>(GetProcAddressW(static_cast<HMODULE>(handle), zv_wide(wide)));
}

}  // namespace zorva

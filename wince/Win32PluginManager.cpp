// Plug-in discovery on Windows CE; see Win32PluginManager.h.
#include "wince/Win32PluginManager.h"

#include <windows.h>

#include "core/ZVWString.h"
#include "platform/plugins/ZVPluginLibraryRegistry.h"
#include "platform/plugins/internal/ZVPluginText.h"
#include "wince/WinCEPlatform.h"
#include "wince/Win32PluginLibrary.h"
#include "wince/internal/WinCEFiles.h"
#include "wince/internal/WinCEWide.h"

namespace zorva {

namespace {

// One value of the version block's US English string table as UTF-8: up
// to its first NUL or its length, whichever comes first; empty when absent.
ZVString queryString(const void *block, const char16_t *key, bool &found) {
  void *value = nullptr;
  UINT units = 0;
  ZVWString wide(key);
  found = !wide.isEmpty() &&
          VerQueryValueW(block, zv_wide(wide), &value, &units) && value != nullptr;
  if (!found)
    return ZVString("");
  const char16_t *text = static_cast<const char16_t *>(value);
  unsigned int length = 0;
  while (length < units && text[length])
    ++length;
  const unsigned int bytes = ZVWString::toUTF8(text, length, nullptr, 0);
  if (bytes == 0)
    return ZVString("");
  ZVWritableString out = ZVWritableString::createBuffer(bytes);
  if (out.isNull())
    return ZVString();
  ZVWString::toUTF8(text, length, out.getBuffer(), bytes);
  return out;
}

// The next '|'-separated item of `list`, consumed from it, trimmed.
ZVSubString nextItem(ZVSubString &list) {
  const int bar = list.getIndexOf('|');
  const unsigned int length = bar < 0 ? list.getLength() : static_cast<unsigned int>(bar);
  ZVSubString item(list.getChars(), length);
  const unsigned int skip = bar < 0 ? length : length + 1;
  list = ZVSubString(list.getChars() + skip, list.getLength() - skip);
  item.trimStart();
  item.trimEnd();
  return item;
}

}  // namespace

Win32PluginManager::Win32PluginManager(const ZVSubString &directories)
    : m_directories(zv_pluginText(directories)) {}

Win32PluginManager::~Win32PluginManager() {
  if (WinCEPlatform *platform = WinCEPlatform::instance())
    platform->forgetPluginManager(this);
}

void Win32PluginManager::addPreloadedPlugin(const ZVSubString &mimeType) {
  const ZVString type = zv_pluginText(mimeType);
  if (!type.isEmpty())
    m_preloaded.append(type);
}

void Win32PluginManager::init() {
  // Without a list from the host nothing is scanned: no directory is
  // searched for code by default.
  if (m_directories.isEmpty())
    return;
  if (ZVPlatform *platform = ZVPlatform::instance())
    platform->scanDirectories(ZVSubString(m_directories), *this);
}

void Win32PluginManager::onFileFound(const ZVSubString &, const ZVSubString &path) {
  if (!path.endsWith(ZVSubString(".dll")))
    return;
  ZVWString wide;
  if (!zv_toWidePath(path, wide))
    return;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(zv_wide(wide), &handle);
  if (size == 0)
    return;
  void *block = zvmalloc(size);
  if (!block)
    return;
  if (GetFileVersionInfoW(zv_wide(wide), 0, size, block)) {
    bool found = false, hasTypes = false;
    const ZVString name = queryString(block, u"\\StringFileInfo\\040904E4\\ProductName", found);
    const ZVString description =
        queryString(block, u"\\StringFileInfo\\040904E4\\FileDescription", found);
    const ZVString types = queryString(block, u"\\StringFileInfo\\040904E4\\MIMEType", hasTypes);
    const ZVString extensions =
        queryString(block, u"\\StringFileInfo\\040904E4\\FileOpenName", found);
    if (hasTypes && !name.isNull() && !description.isNull() && !types.isNull() &&
        !extensions.isNull())
      registerPlugin(path, ZVSubString(name), ZVSubString(description), ZVSubString(types),
                     ZVSubString(extensions));
  }
  zvfree(block);
}

void Win32PluginManager::registerPlugin(const ZVSubString &path, const ZVSubString &name,
                                        const ZVSubString &description,
                                        const ZVSubString &mimeTypes,
                                        const ZVSubString &extensions) {
  ZVPlatform *platform = ZVPlatform::instance();
  ZVPluginLibraryRegistry *loader = platform ? platform->getLibraryLoader() : nullptr;
  const ZVString file = zv_pluginText(path);
  if (!loader || file.isNull())
    return;
  const int32_t id = loader->acquire(file);
  if (id < 0)
    return;
  Win32PluginLibrary *module = new Win32PluginLibrary(file);
  if (module) {
    ZVSubString types = mimeTypes, names = extensions;
    while (!types.isEmpty()) {
      const ZVSubString type = nextItem(types);
      const ZVSubString extension = nextItem(names);
      bool autoLoad = false;
      for (unsigned int i = 0; i < m_preloaded.getCount() && !autoLoad; ++i)
        autoLoad = type == m_preloaded[i] && type.getLength() == m_preloaded[i].getLength();
      if (!type.isEmpty())
        registerMimeType(*module, name, description, type, extension, autoLoad);
    }
    // A module no entry took belongs to no one.
    if (!holdsModule(module))
      delete module;
  }
  loader->release(id);
}

}  // namespace zorva

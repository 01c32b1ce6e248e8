// The Windows CE plug-in manager: finds NPAPI plug-ins among the ".dll"
// files of its directories by their version resources and registers their
// MIME types.
//
// The table is filled once, by init (when ZVPluginManager::instance first
// obtains the manager), from the ';'-separated directory list the host gave
// (WinCEPlatform::createPluginManager); with no list nothing is scanned.
// A file is examined only when its name ends in ".dll" (case-sensitive);
// its version block (language 0409, code page 04E4) is read without
// loading it, and only a file declaring "MIMEType" is loaded, briefly, to
// be registered.  "FileOpenName" lists the extensions parallel to the
// types; types added with addPreloadedPlugin before the scan load
// automatically.  Main thread only.
#ifndef ZV_WINCE_WIN32PLUGINMANAGER_H
#define ZV_WINCE_WIN32PLUGINMANAGER_H

#include "core/ZVArray.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "platform/ZVPlatform.h"
#include "platform/plugins/ZVPluginManager.h"

namespace zorva {

class Win32PluginManager : public ZVPluginManager, public ZVDirectoryScanListener {
public:
  explicit Win32PluginManager(const ZVSubString &directories);
  // Also clears the platform's pointer to it.
  ~Win32PluginManager() override;

  void addPreloadedPlugin(const ZVSubString &mimeType);
  void init() override;
  void onFileFound(const ZVSubString &directory, const ZVSubString &path) override;
  // Registers the library's types ('|'-separated, with the extensions in
  // step); the library must load.
  void registerPlugin(const ZVSubString &path, const ZVSubString &name,
                      const ZVSubString &description, const ZVSubString &mimeTypes,
                      const ZVSubString &extensions);

  const ZVString &getDirectories() const { return m_directories; }

private:
  ZVString m_directories;             // ';'-separated; empty: none
  ZVArray<ZVString, 1> m_preloaded;   // types that load automatically
};

}  // namespace zorva

#endif  // ZV_WINCE_WIN32PLUGINMANAGER_H

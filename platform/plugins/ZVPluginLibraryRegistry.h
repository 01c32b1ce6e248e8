// The platform's library loader: each plug-in library file loaded once,
// under a numeric id, and counted by its users.
//
// Entries are kept in load order.  A name is recorded from the first
// acquire that loads it to the release that brings its references to 0,
// which unloads it; so a file is loaded exactly while it has an entry.
// Ids start at 1 and wrap to 0 after 2^31 - 1.  Names compare byte for
// byte.  The platform supplies load, unload and symbol; the platform
// object owns the one registry (made by initialiseGlobals).
//
// Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARYREGISTRY_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARYREGISTRY_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"

#include <cstdint>

namespace zorva {

class ZVPluginLibraryRegistry {
public:
  ZV_MEMORY_OPERATORS

  struct Entry {
    ZV_MEMORY_OPERATORS
    ZVString name;        // as it was loaded by
    int32_t id;           // 0 or more
    void *handle;         // the platform's
    uint16_t references;  // users
  };

  ZVPluginLibraryRegistry() : m_lastId(0) {}
  // Frees every entry still recorded; a platform's destructor calls
  // unloadAll first.  (The plug-in manager goes before the loader and
  // releases every module, so normally nothing is left.)
  virtual ~ZVPluginLibraryRegistry();
  ZVPluginLibraryRegistry(const ZVPluginLibraryRegistry &) = delete;
  ZVPluginLibraryRegistry &operator=(const ZVPluginLibraryRegistry &) = delete;

  // The platform's: the library's handle or null; unloading it; one of its
  // exported symbols or null.
  virtual void *load(const ZVString &name) = 0;
  virtual void unload(void *handle) = 0;
  virtual void *symbol(void *handle, const char *name) = 0;

  // The entry with the id and its index, or null with index -1.
  Entry *findById(int32_t id, int &index) const;
  Entry *findByName(const ZVString &name, int &index) const;
  // The library's id, loading it when no entry has the name; -1 when it
  // cannot be loaded or recorded (nothing is then left loaded).
  int32_t acquire(const ZVString &name);
  // One reference less; at 0 the library is unloaded and forgotten.
  // Nothing for an id without an entry.
  void release(int32_t id);
  // The symbol of the library with the id; null when no entry has it.
  void *symbolById(int32_t id, const char *name);

  unsigned int getCount() const { return m_entries.getCount(); }

protected:
  // Unloads and forgets every entry, the last loaded first.
  void unloadAll();

private:
  ZVArray<Entry *, 1> m_entries;  // load order
  int32_t m_lastId;               // the id given most recently
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINLIBRARYREGISTRY_H

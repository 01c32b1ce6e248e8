// The plug-in library loader; see ZVPluginLibraryRegistry.h.
#include "platform/plugins/ZVPluginLibraryRegistry.h"

namespace zorva {

ZVPluginLibraryRegistry::~ZVPluginLibraryRegistry() {
  // unload belongs to the derived class, which is gone by now: its
  // destructor calls unloadAll.  What is still here is only freed.
  for (unsigned int i = m_entries.getCount(); i-- > 0;)
    delete m_entries[i];
}

void ZVPluginLibraryRegistry::unloadAll() {
  for (unsigned int i = m_entries.getCount(); i-- > 0;) {
    unload(m_entries[i]->handle);
    delete m_entries[i];
    m_entries.removeAt(i);
  }
}

ZVPluginLibraryRegistry::Entry *ZVPluginLibraryRegistry::findById(int32_t id, int &index) const {
  for (unsigned int i = 0; i < m_entries.getCount(); ++i)
    if (m_entries[i]->id == id) {
      index = static_cast<int>(i);
      return m_entries[i];
    }
  index = -1;
  return nullptr;
}

ZVPluginLibraryRegistry::Entry *ZVPluginLibraryRegistry::findByName(const ZVString &name,
                                                                    int &index) const {
  for (unsigned int i = 0; i < m_entries.getCount(); ++i)
    if (m_entries[i]->name == name && m_entries[i]->name.getLength() == name.getLength()) {
      index = static_cast<int>(i);
      return m_entries[i];
    }
  index = -1;
  return nullptr;
}

int32_t ZVPluginLibraryRegistry::acquire(const ZVString &name) {
  int index;
  if (Entry *entry = findByName(name, index)) {
    ++entry->references;
    return entry->id;
  }
  void *handle = load(name);
  if (!handle)
    return -1;
  // A library that cannot be recorded must not stay loaded.
  Entry *entry = new Entry();
  if (!entry || !m_entries.append(entry)) {
    delete entry;
    unload(handle);
    return -1;
  }
  const int32_t id = m_lastId < INT32_MAX ? m_lastId + 1 : 0;
  m_lastId = id;
  entry->name = name;
  entry->id = id;
  entry->handle = handle;
  entry->references = 1;
  return id;
}

void ZVPluginLibraryRegistry::release(int32_t id) {
  int index;
  Entry *entry = findById(id, index);
  if (!entry)
    return;
  if (--entry->references != 0)
    return;
  unload(entry->handle);
  m_entries.removeAt(static_cast<unsigned int>(index));
  delete entry;
}

void *ZVPluginLibraryRegistry::symbolById(int32_t id, const char *name) {
  int index;
  Entry *entry = findById(id, index);
  return entry ? symbol(entry->handle, name) : nullptr;
}

}  // namespace zorva

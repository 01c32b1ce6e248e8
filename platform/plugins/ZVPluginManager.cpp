// The plug-in table; see ZVPluginManager.h.
#include "platform/plugins/ZVPluginManager.h"

#include "net/ZVUrl.h"
#include "platform/ZVPlatform.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/ZVPluginLibrary.h"
#include "platform/plugins/internal/ZVPluginText.h"

namespace zorva {

ZVPluginManager *ZVPluginManager::s_instance = nullptr;

ZVPluginManagerInterface::~ZVPluginManagerInterface() {}

ZVPluginManagerInterface *ZVPluginManagerInterface::instance() {
  return ZVPluginManager::instance();
}

ZVPluginManagerInterface *ZVPluginManagerInterface::existingInstance() {
  return ZVPluginManager::s_instance;
}

ZVPluginManager *ZVPluginManager::instance() {
  if (s_instance)
    return s_instance;
  ZVPlatform *platform = ZVPlatform::instance();
  ZVPluginManagerInterface *made = platform ? platform->getPluginManager() : nullptr;
  s_instance = static_cast<ZVPluginManager *>(made);
  if (s_instance)
    s_instance->init();
  return s_instance;
}

ZVPluginManager::ZVPluginManager() : m_claimant(nullptr) {}

ZVPluginManager::~ZVPluginManager() {
  for (unsigned int i = m_plugins.getCount(); i-- > 0;) {
    if (m_plugins[i].library)
      m_plugins[i].library->destroy();
    m_plugins.removeAt(i);
  }
  if (s_instance == this)
    s_instance = nullptr;
}

ZVPluginLibrary *ZVPluginManager::findLibraryForMimeType(const ZVString &type, const ZVUrl &) {
  for (unsigned int i = 0; i < m_plugins.getCount(); ++i) {
    const ZVPluginInfo &plugin = m_plugins[i];
    for (unsigned int t = 0; t < plugin.types.getCount(); ++t)
      if (plugin.types[t].type.getLength() == type.getLength() &&
          plugin.types[t].type.equalsNoCase(type))
        return plugin.library;
  }
  return nullptr;
}

uint32_t ZVPluginManager::getPluginCount() { return m_plugins.getCount(); }

bool ZVPluginManager::getPluginInfo(uint32_t index, ZVString &name, ZVString &description,
                                    uint32_t &typeCount) {
  if (index >= m_plugins.getCount())
    return false;
  const ZVPluginInfo &plugin = m_plugins[index];
  name = plugin.name;
  description = plugin.description;
  typeCount = plugin.types.getCount();
  return true;
}

bool ZVPluginManager::getMimeTypeInfo(uint32_t plugin, uint32_t type, ZVString &mimeType,
                                      ZVString &extensions) {
  if (plugin >= m_plugins.getCount() || type >= m_plugins[plugin].types.getCount())
    return false;
  const ZVPluginMimeType &entry = m_plugins[plugin].types[type];
  mimeType = entry.type;
  extensions = entry.extensions;
  return true;
}

ZVPluginInstance *ZVPluginManager::createInstance(ZVPluginClient &client, ZVPluginLibrary &module,
                                                  const ZVString &type, int16_t argc,
                                                  char *argn[], char *argv[]) {
  ZVPluginInstance *instance = newPluginInstance(client, module);
  if (!instance || !module.isLoaded())
    return nullptr;
  return instance->newInstance(type, argc, argn, argv) ? instance : nullptr;
}

void ZVPluginManager::reservedOperation() {}

bool ZVPluginManager::claim(void *owner) {
  if (m_claimant)
    return false;
  m_claimant = owner;
  return true;
}

void ZVPluginManager::unclaim(void *owner) {
  if (m_claimant == owner)
    m_claimant = nullptr;
}

void *ZVPluginManager::getClaimant() { return m_claimant; }

void ZVPluginManager::init() {}

NPError ZVPluginManager::getValue(NPP, NPNVariable, void *) { return NPERR_GENERIC_ERROR; }

ZVPluginInstance *ZVPluginManager::newPluginInstance(ZVPluginClient &client,
                                                     ZVPluginLibrary &module) {
  return new ZVPluginInstance(client, module);
}

void ZVPluginManager::registerMimeType(ZVPluginLibrary &module, const ZVSubString &name,
                                       const ZVSubString &description, const ZVSubString &type,
                                       const ZVSubString &extensions, bool autoLoad) {
  const ZVString typeText = zv_pluginText(type);
  if (typeText.isNull() || findLibraryForMimeType(typeText, ZVUrl()))
    return;
  unsigned int index = 0;
  while (index < m_plugins.getCount() && m_plugins[index].library != &module)
    ++index;
  if (index == m_plugins.getCount()) {
    ZVPluginInfo info;
    info.name = zv_pluginText(name);
    info.description = zv_pluginText(description);
    info.library = &module;
    if (info.name.isNull() || info.description.isNull() || !m_plugins.append(info))
      return;
  }
  ZVPluginMimeType entry;
  entry.type = typeText;
  entry.extensions = zv_pluginText(extensions);
  entry.autoLoad = autoLoad ? 1 : 0;
  if (entry.extensions.isNull() || !m_plugins[index].types.append(entry)) {
    // A plug-in entry made for this type alone must not stay without it.
    if (m_plugins[index].types.isEmpty())
      m_plugins.removeAt(index);
  }
}

bool ZVPluginManager::holdsModule(const ZVPluginLibrary *module) const {
  for (unsigned int i = 0; i < m_plugins.getCount(); ++i)
    if (m_plugins[i].library == module)
      return true;
  return false;
}

bool ZVPluginManager::hasModulesInUse() const {
  for (unsigned int i = 0; i < m_plugins.getCount(); ++i)
    if (m_plugins[i].library && m_plugins[i].library->isInUse())
      return true;
  return false;
}

ZVPluginCollection *ZVPluginManager::loadAutoPlugins(ZVPluginClientCreator &creator) {
  ZVPluginCollection *collection = new ZVPluginCollection();
  if (!collection)
    return nullptr;
  for (unsigned int i = 0; i < m_plugins.getCount(); ++i) {
    for (unsigned int t = 0; t < m_plugins[i].types.getCount(); ++t) {
      const ZVPluginInfo &plugin = m_plugins[i];
      if (!plugin.types[t].autoLoad)
        continue;
      if (!plugin.library)
        break;
      ZVPluginClient *client = creator.createClient();
      if (!client)
        break;
      if (!collection->append(client)) {
        delete client;
        break;
      }
      const ZVString type = plugin.types[t].type;
      if (!createInstance(*client, *plugin.library, type, 0, nullptr, nullptr)) {
        collection->remove(client);
        delete client;
        break;
      }
    }
  }
  return collection;
}

void ZVPluginManager::unloadAutoPlugins(ZVPluginCollection *collection) {
  if (!collection)
    return;
  for (unsigned int i = collection->getCount(); i-- > 0;)
    delete (*collection)[i];
  delete collection;
}

}  // namespace zorva

// The font-manager base: generic family names from the configuration, and
// the process-wide registry and default family (freed by exit handlers when
// the library unloads).
#include "text_image/fonts/ZVFontManager.h"

#include "core/ZVArray.h"
#include "core/ZVConfigDB.h"
#include "text_image/fonts/ZVFontFace.h"
#include "text_image/fonts/ZVFontInstance.h"

namespace zorva {

namespace {

ZVArray<ZVFontManager *, 1> gManagers;  // registration order
ZVString gDefaultFamily;

ZVString configured(const char *key, const char *fallback) {
  ZVString value;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (config != nullptr && config->get(key, value))
    return value;
  return ZVString(fallback);
}

}  // namespace

ZVFontManager::ZVFontManager()
    : m_serif(configured("font.serif", "Dunmere")),
      m_sansSerif(configured("font.sans-serif", "Pellow")),
      m_monospace(configured("font.monospace", "Courier ZV")),
      m_fantasy(configured("font.fantasy", "Taskin")),
      m_cursive(configured("font.cursive", "Orlen")) {}

ZVFontManager::~ZVFontManager() {}

ZVFontFace *ZVFontManager::addFontData(const unsigned char *, unsigned) { return nullptr; }

bool ZVFontManager::registerFontManager(ZVFontManager *manager) { return gManagers.append(manager); }

void ZVFontManager::deregisterFontManager(ZVFontManager *manager) { gManagers.remove(manager); }

unsigned int ZVFontManager::getManagerCount() { return gManagers.getCount(); }

ZVFontHandle *ZVFontManager::createFont(const ZVSubString &family, ZVFontStyle style,
                                        ZVFontWeight weight, ZVFontVariant variant,
                                        ZVFontQuality quality, ZVUnit32<16> size,
                                        const ZVTransform &transform) {
  for (unsigned int i = gManagers.getCount(); i-- > 0;) {
    ZVFontInstance *instance =
        gManagers[i]->findInstance(family, style, weight, variant, quality, size, transform);
    if (instance != nullptr)
      return instance;
  }
  return nullptr;
}

ZVFontHandle *ZVFontManager::createFont(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                        ZVFontVariant variant, ZVFontQuality quality,
                                        ZVUnit32<16> size, const ZVTransform &transform) {
  ZVFontManager *manager = face.getManager();
  if (manager == nullptr)
    return nullptr;
  return manager->createInstance(face, style, weight, variant, quality, size, transform);
}

ZVFontFace *ZVFontManager::addFontFaceFromData(const unsigned char *data, unsigned size) {
  for (unsigned int i = gManagers.getCount(); i-- > 0;) {
    ZVFontFace *face = gManagers[i]->addFontData(data, size);
    if (face != nullptr)
      return face;
  }
  return nullptr;
}

bool ZVFontManager::getFontMapping(const ZVSubString &generic, ZVString &family) {
  if (gManagers.isEmpty())
    return false;
  const ZVFontManager &first = *gManagers[0];
  const struct {
    const char *name;
    const ZVString &family;
  } generics[] = {{"serif", first.m_serif},
                  {"sans-serif", first.m_sansSerif},
                  {"monospace", first.m_monospace},
                  {"fantasy", first.m_fantasy},
                  {"cursive", first.m_cursive}};
  for (const auto &g : generics) {
    if (generic.equalsNoCase(g.name)) {
      family = g.family;
      return true;
    }
  }
  return false;
}

const ZVString &ZVFontManager::getDefaultFamily() { return gDefaultFamily; }

void ZVFontManager::setDefaultFamily(const ZVString &family) {
  if (gDefaultFamily.isEmpty())
    gDefaultFamily = family;
}

}  // namespace zorva

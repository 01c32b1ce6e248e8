// The FreeType font manager: start-up on the library allocator, faces from
// the built-in table, the font directories and data, face choice by style
// score and the list of live instances.
#include "text_image/fonts/FreeTypeFM.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include "core/ZVConfigDB.h"
#include "text_image/fonts/internal/FreeTypeFace.h"
#include "text_image/fonts/internal/FreeTypeFontInstance.h"
#include "text_image/fonts/internal/ZVBuiltinFonts.h"

namespace zorva {

namespace {

// FreeType's memory goes through the library allocator, so that it counts
// as the library's own and fails where the library's allocations fail.
void *ftAlloc(FT_Memory, long size) {
  return size > 0 && static_cast<unsigned long>(size) <= 0xFFFFFFFFu
             ? zvmalloc(static_cast<unsigned int>(size))
             : nullptr;
}

void ftFree(FT_Memory, void *block) { zvfree(block); }

void *ftRealloc(FT_Memory, long, long newSize, void *block) {
  return newSize > 0 && static_cast<unsigned long>(newSize) <= 0xFFFFFFFFu
             ? zvrealloc(block, static_cast<unsigned int>(newSize))
             : nullptr;
}

FT_MemoryRec_ gFreeTypeMemory = {nullptr, ftAlloc, ftFree, ftRealloc};

// A library with every module FreeType was built with, as FT_Init_FreeType
// makes one; null when it cannot be had.
FT_Library newLibrary() {
  FT_Library library = nullptr;
  if (FT_New_Library(&gFreeTypeMemory, &library) != 0)
    return nullptr;
  FT_Add_Default_Modules(library);
  FT_Set_Default_Properties(library);
  return library;
}

inline bool asksBold(ZVFontWeight weight) { return weight == 1 || (weight >= 7 && weight <= 10); }
inline bool asksItalic(ZVFontStyle style) { return (style & 6) != 0; }

}  // namespace

FreeTypeFM::FreeTypeFM(ZVPlatform *platform) : m_platform(platform), m_library(nullptr) {
  if (!registerFontManager(this))
    return;
  m_library = newLibrary();
  if (m_library == nullptr)
    return;
  for (const ZVBuiltinFont *f = kBuiltinFonts; f->data != nullptr; ++f)
    keepFace(FreeTypeFace::createFromMemory(this, m_library, f->data, f->size, false));
  ZVString path;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (config != nullptr && config->get("font.path", path)) {
    if (m_platform != nullptr && m_platform->verbose)
      ZVPlatform::prettyPrint(LOG_PROGRESS, "Scanning font path: %.*s\n",
                              static_cast<int>(path.getLength()), path.getChars());
    if (m_platform != nullptr)
      m_platform->scanDirectories(ZVSubString(path), *this);
  }
  chooseDefaultFamily();
}

FreeTypeFM::~FreeTypeFM() {
  deregisterFontManager(this);
  // Instances still referenced outlive the faces and the library they use:
  // they are told first, newest first.
  for (unsigned int i = m_instances.getCount(); i-- > 0;)
    m_instances[i]->detach();
  m_instances.clear();
  while (!m_faces.isEmpty())
    delete m_faces[m_faces.getCount() - 1];  // leaves the list itself
  if (m_library != nullptr)
    FT_Done_Library(m_library);
}

void FreeTypeFM::chooseDefaultFamily() {
  if (m_faces.isEmpty())
    return;
  ZVString wanted;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (config != nullptr && config->get("font.default", wanted)) {
    for (unsigned int i = m_faces.getCount(); i-- > 0;) {
      if (m_faces[i]->getFamily().equalsNoCase(wanted)) {
        setDefaultFamily(m_faces[i]->getFamily());
        return;
      }
    }
  }
  setDefaultFamily(m_faces[0]->getFamily());
}

void FreeTypeFM::keepFace(FreeTypeFace *face) {
  if (face != nullptr && !m_faces.append(face))
    delete face;
}

ZVFontInstance *FreeTypeFM::keepInstance(FreeTypeFontInstance *instance) {
  if (instance == nullptr)
    return nullptr;
  if (!m_instances.append(instance)) {
    instance->release();
    return nullptr;
  }
  return instance;
}

void FreeTypeFM::removeFace(FreeTypeFace *face) { m_faces.remove(face); }

void FreeTypeFM::removeInstance(ZVFontInstance *instance) {
  // Called from the instance's base destructor, when it is no longer a
  // FreeType instance: compare as font instances.
  for (unsigned int i = m_instances.getCount(); i-- > 0;) {
    if (static_cast<ZVFontInstance *>(m_instances[i]) == instance) {
      m_instances.removeAt(i);
      return;
    }
  }
}

void FreeTypeFM::onFileFound(const ZVSubString &, const ZVSubString &path) {
  if (m_library == nullptr || !(path.endsWithNoCase(".ttf") || path.endsWithNoCase(".otf")))
    return;
  char *name = path.getCString();
  if (name == nullptr)
    return;
  keepFace(FreeTypeFace::createFromFile(this, m_library, name));
  ZVSubString::freeCString(name);
}

ZVFontFace *FreeTypeFM::addFontData(const unsigned char *data, unsigned size) {
  if (m_library == nullptr || data == nullptr)
    return nullptr;
  FreeTypeFace *face = FreeTypeFace::createFromMemory(this, m_library, data, size, true);
  if (face == nullptr)
    return nullptr;
  if (!m_faces.append(face)) {
    delete face;
    return nullptr;
  }
  return face;
}

ZVFontInstance *FreeTypeFM::findInstance(const ZVSubString &family, ZVFontStyle style,
                                         ZVFontWeight weight, ZVFontVariant, ZVFontQuality quality,
                                         ZVUnit32<16> size, const ZVTransform &transform) {
  const int32_t size26 = size.raw >> 10;
  for (unsigned int i = m_instances.getCount(); i-- > 0;) {
    FreeTypeFontInstance *f = m_instances[i];
    const ZVTransform &t = f->getInstanceTransform();
    if (family.equalsNoCase(f->getFamily()) && f->getWeight() == weight &&
        f->getSize() == size26 && f->getStyle() == style && t.a == transform.a &&
        t.b == transform.b && t.c == transform.c && t.d == transform.d) {
      f->addRef();
      return f;
    }
  }
  if (m_faces.isEmpty())
    return nullptr;
  const uint32_t wanted = (asksBold(weight) ? 1u : 0u) + (asksItalic(style) ? 2u : 0u);
  FreeTypeFace *chosen = nullptr;
  for (unsigned int i = 0; i < m_faces.getCount(); ++i) {
    FreeTypeFace *face = m_faces[i];
    if (!family.equalsNoCase(face->getFamily()))
      continue;
    if (face->getScore() == wanted) {
      chosen = face;
      break;
    }
    if (chosen == nullptr || face->getScore() < chosen->getScore())
      chosen = face;
  }
  if (chosen == nullptr)
    return nullptr;
  ZVString name(family.getChars(), static_cast<int>(family.getLength()));
  if (name.getLength() != family.getLength())
    return nullptr;  // out of memory
  return keepInstance(new FreeTypeFontInstance(this, chosen, name, style, weight, quality,
                                               transform, size));
}

ZVFontInstance *FreeTypeFM::createInstance(ZVFontFace &face, ZVFontStyle style,
                                           ZVFontWeight weight, ZVFontVariant,
                                           ZVFontQuality quality, ZVUnit32<16> size,
                                           const ZVTransform &transform) {
  FreeTypeFace &ft = static_cast<FreeTypeFace &>(face);
  if (ft.getManager() != this)
    return nullptr;
  return keepInstance(new FreeTypeFontInstance(this, &ft, ft.getFamily(), style, weight, quality,
                                               transform, size));
}

}  // namespace zorva

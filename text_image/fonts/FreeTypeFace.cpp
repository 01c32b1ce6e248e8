// Opening FreeType faces from memory and from files.
#include "text_image/fonts/internal/FreeTypeFace.h"

#include <cstring>

#include "platform/ZVPlatform.h"
#include "text_image/fonts/FreeTypeFM.h"

namespace zorva {

namespace {

// FreeType's error for a file format that no driver handles.
const FT_Error kUnknownFileFormat = 2;

bool verbose() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform != nullptr && platform->verbose;
}

}  // namespace

void FreeTypeFace::takeNames() {
  ZVSubString name(m_face->family_name);
  name.trimStart();
  name.trimEnd();
  m_family = ZVString(name.getChars(), static_cast<int>(name.getLength()));
  if (m_face->style_flags & FT_STYLE_FLAG_ITALIC)
    m_style = 2;
  if (m_face->style_flags & FT_STYLE_FLAG_BOLD)
    m_bold = 1;
}

FreeTypeFace *FreeTypeFace::createFromMemory(FreeTypeFM *manager, FT_Library library,
                                             const unsigned char *data, unsigned size,
                                             bool copy) {
  FreeTypeFace *face = new FreeTypeFace(manager);
  if (face == nullptr)
    return nullptr;
  const unsigned char *bytes = data;
  if (copy) {
    face->m_copy = static_cast<unsigned char *>(zvmalloc(size));
    if (face->m_copy == nullptr) {
      delete face;
      return nullptr;
    }
    if (size != 0)
      std::memcpy(face->m_copy, data, size);
    bytes = face->m_copy;
  }
  const FT_Error error = FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), 0, &face->m_face);
  if (error != 0) {
    face->m_face = nullptr;
    ZVPlatform::prettyPrint(LOG_ERROR, error == kUnknownFileFormat ? "Unknown font format\n"
                                                                   : "Unknown font loading error\n");
    delete face;
    return nullptr;
  }
  face->takeNames();
  if (verbose())
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Loaded font:%.*s (from memory)\n",
                            static_cast<int>(face->m_family.getLength()), face->m_family.getChars());
  return face;
}

FreeTypeFace *FreeTypeFace::createFromFile(FreeTypeFM *manager, FT_Library library,
                                           const char *path) {
  FreeTypeFace *face = new FreeTypeFace(manager);
  if (face == nullptr)
    return nullptr;
  const FT_Error error = FT_New_Face(library, path, 0, &face->m_face);
  if (error != 0) {
    face->m_face = nullptr;
    ZVPlatform::prettyPrint(LOG_ERROR, error == kUnknownFileFormat ? "Unknown font format: %s\n"
                                                                   : "Unknown font loading error:%s\n",
                            path);
    delete face;
    return nullptr;
  }
  face->takeNames();
  if (verbose())
    ZVPlatform::prettyPrint(LOG_PROGRESS, "Loaded font:%.*s (%s)\n",
                            static_cast<int>(face->m_family.getLength()), face->m_family.getChars(),
                            path);
  return face;
}

FreeTypeFace::~FreeTypeFace() {
  if (m_face != nullptr)
    FT_Done_Face(m_face);
  if (m_manager != nullptr)
    m_manager->removeFace(this);
  zvfree(m_copy);
}

ZVFontManager *FreeTypeFace::getManager() { return m_manager; }

}  // namespace zorva

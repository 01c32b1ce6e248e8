// One loaded face of a font manager.  Faces belong to the manager that
// opened them and live as long as it does; callers only pass them back to
// ZVFontManager::createFont.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVFONTFACE_H
#define ZV_TEXT_IMAGE_FONTS_ZVFONTFACE_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVFontManager;

class ZVFontFace {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVFontFace() {}
  virtual ZVFontManager *getManager() = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVFONTFACE_H

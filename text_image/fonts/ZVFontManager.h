// Font managers and the process-wide registry of them.
//
// A manager opens faces and makes font instances from them.  Every manager
// registers itself (the FreeType manager from its constructor) and leaves
// the registry when it is destroyed.  Requests by family ask the managers
// newest first, so a manager registered later can override an older one;
// the generic family names and the default family come from the first one.
//
// Each manager reads five generic family names from the configuration
// ("font.serif", "font.sans-serif", "font.monospace", "font.fantasy",
// "font.cursive"), keeping its built-in name for a key that is missing.
//
// Sizes are 16.16 pixels; transforms keep only their 2x2 part.  The caller
// of createFont owns one reference of the result.  Main thread only.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVFONTMANAGER_H
#define ZV_TEXT_IMAGE_FONTS_ZVFONTMANAGER_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"
#include "text_image/fonts/ZVFontHandle.h"

namespace zorva {

class ZVFontFace;
class ZVFontInstance;

class ZVFontManager {
public:
  ZV_MEMORY_OPERATORS

  ZVFontManager();
  // Destroys the five names only; a concrete manager deregisters itself.
  virtual ~ZVFontManager();
  ZVFontManager(const ZVFontManager &) = delete;
  ZVFontManager &operator=(const ZVFontManager &) = delete;

  // Takes a dying instance off the manager's list.
  virtual void removeInstance(ZVFontInstance *instance) = 0;
  // A new instance of the face every time.
  virtual ZVFontInstance *createInstance(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                         ZVFontVariant variant, ZVFontQuality quality,
                                         ZVUnit32<16> size, const ZVTransform &transform) = 0;
  // An instance of the family, reused (with one more reference) or new;
  // null when the manager has no face of that family.
  virtual ZVFontInstance *findInstance(const ZVSubString &family, ZVFontStyle style,
                                       ZVFontWeight weight, ZVFontVariant variant,
                                       ZVFontQuality quality, ZVUnit32<16> size,
                                       const ZVTransform &transform) = 0;
  // A face from font data (the manager keeps its own copy); null here.
  virtual ZVFontFace *addFontData(const unsigned char *data, unsigned size);

  // --- the registry -------------------------------------------------------------
  // False when the registry cannot grow.
  static bool registerFontManager(ZVFontManager *manager);
  // Absent managers are ignored.
  static void deregisterFontManager(ZVFontManager *manager);
  // Asks every manager, newest first; null when none answers.
  static ZVFontHandle *createFont(const ZVSubString &family, ZVFontStyle style,
                                  ZVFontWeight weight, ZVFontVariant variant,
                                  ZVFontQuality quality, ZVUnit32<16> size,
                                  const ZVTransform &transform);
  // A new instance from the face's own manager.
  static ZVFontHandle *createFont(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                  ZVFontVariant variant, ZVFontQuality quality,
                                  ZVUnit32<16> size, const ZVTransform &transform);
  // Offers the data to every manager, newest first; the first face wins.
  static ZVFontFace *addFontFaceFromData(const unsigned char *data, unsigned size);
  // The first registered manager's family for "serif", "sans-serif",
  // "monospace", "fantasy" or "cursive" (any case); false, leaving family
  // alone, for any other name or an empty registry.
  static bool getFontMapping(const ZVSubString &generic, ZVString &family);
  // Empty until a manager sets it; the first setter wins.
  static const ZVString &getDefaultFamily();
  static void setDefaultFamily(const ZVString &family);
  // Managers registered now, oldest first (for tests and diagnostics).
  static unsigned int getManagerCount();

  const ZVString &getSerifFamily() const { return m_serif; }
  const ZVString &getSansSerifFamily() const { return m_sansSerif; }
  const ZVString &getMonospaceFamily() const { return m_monospace; }
  const ZVString &getFantasyFamily() const { return m_fantasy; }
  const ZVString &getCursiveFamily() const { return m_cursive; }

private:
  ZVString m_serif;
  ZVString m_sansSerif;
  ZVString m_monospace;
  ZVString m_fantasy;
  ZVString m_cursive;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVFONTMANAGER_H

// What a caller holds of a font: an abstract, reference-counted handle on a
// sized and transformed font instance, and the small enumerations with which
// fonts are asked for.
//
// Protocol: whoever creates or finds an instance holds one reference; every
// addRef is matched by one release, and the last release deletes the
// instance.  ZVFont does the counting for a holder.
//
// Units: metrics are pixels as floats (16.16 words divided by 65536); the
// transform's matrix words are 16.16 and its offsets, always 0, 24.8.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVFONTHANDLE_H
#define ZV_TEXT_IMAGE_FONTS_ZVFONTHANDLE_H

#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVTransformF.h"

namespace zorva {

// A face's own style is 1 (normal) or 2 (italic).  A request whose value has
// 2 or 4 set asks for an italic face; instances are reused only for the
// identical value.
typedef uint32_t ZVFontStyle;
enum { ZVFontStyleNormal = 1, ZVFontStyleItalic = 2, ZVFontStyleOblique = 4 };

// 1 is bold; 2 to 10 are the weights 100 to 900 in steps of 100.  1 and 7 to
// 10 ask for a bold face; every other value (0 included) for one that is not.
typedef uint32_t ZVFontWeight;
enum {
  ZVFontWeightBold = 1,
  ZVFontWeight100 = 2,
  ZVFontWeight400 = 5,
  ZVFontWeight700 = 8,
  ZVFontWeight900 = 10
};

// Passed from the callers to the managers; the FreeType manager ignores it.
typedef uint32_t ZVFontVariant;
enum { ZVFontVariantNormal = 0, ZVFontVariantSmallCaps = 1 };

// Stored in the instance; nothing in the library interprets it.
typedef uint32_t ZVFontQuality;
enum { ZVFontQualityDefault = 0 };

// The operations are virtual in this order; the font instances continue it.
class ZVFontHandle {
public:
  ZV_MEMORY_OPERATORS

  virtual void addRef() = 0;
  virtual ZVFontWeight getWeight() = 0;
  virtual ZVFontStyle getStyle() = 0;
  virtual const ZVString &getFamily() = 0;
  // Matrix words / 65536, offsets / 256 (always 0).
  virtual void getTransform(ZVTransformF &out) = 0;
  // One reference less; the last deletes the instance.  Always null.
  virtual ZVFontHandle *release() = 0;
  virtual float getAscent() = 0;
  virtual float getDescent() = 0;  // negative below the baseline
  virtual float getLineGap() = 0;
  virtual float getXHeight() = 0;
  // The glyph of a character code; 0 when the face has none.
  virtual uint16_t getGlyphIndex(uint32_t charCode) = 0;
  // Horizontal advance of one glyph after the instance transform [px].
  virtual float getGlyphScreenAdvanceX(uint16_t glyph) = 0;
  // The face's bounding box at the instance size, y up: xMin, yMin, xMax,
  // yMax [px]; false when there is none.
  virtual bool getFontBounds(float bounds[4]) = 0;
  virtual ~ZVFontHandle() {}
};

// A counted pointer to a handle (null allowed).  Adopting a pointer takes
// over the reference its creator holds; copies add one.
class ZVFont {
public:
  ZV_MEMORY_OPERATORS

  ZVFont() : m_handle(nullptr) {}
  // Adopts the caller's reference.
  explicit ZVFont(ZVFontHandle *handle) : m_handle(handle) {}
  ZVFont(const ZVFont &o) : m_handle(o.m_handle) {
    if (m_handle != nullptr) m_handle->addRef();
  }
  ~ZVFont() {
    if (m_handle != nullptr) m_handle->release();
  }
  // The new handle gains its reference before the old one loses its own, so
  // assigning a font to itself keeps the handle alive.
  ZVFont &operator=(const ZVFont &o) {
    if (o.m_handle != nullptr) o.m_handle->addRef();
    if (m_handle != nullptr) m_handle->release();
    m_handle = o.m_handle;
    return *this;
  }

  ZVFontHandle *get() const { return m_handle; }
  ZVFontHandle *operator->() const { return m_handle; }
  bool isNull() const { return m_handle == nullptr; }

private:
  ZVFontHandle *m_handle;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVFONTHANDLE_H

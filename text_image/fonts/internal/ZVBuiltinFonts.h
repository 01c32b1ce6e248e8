// The table of built-in fonts: static font files compiled into the library
// (text_image/fonts/data/, turned into tables at build time), ended by an
// entry whose data is null.  Faces opened from them use the table directly.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVBUILTINFONTS_H
#define ZV_TEXT_IMAGE_FONTS_ZVBUILTINFONTS_H

#include <cstdint>

namespace zorva {

struct ZVBuiltinFont {
  const unsigned char *data;
  uint32_t size;  // [bytes]
};

// DejaVu Sans first; its family is the default family unless "font.default"
// names another.
extern const ZVBuiltinFont kBuiltinFonts[];

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVBUILTINFONTS_H

// The table of built-in fonts over the generated data tables.
#include "text_image/fonts/internal/ZVBuiltinFonts.h"

namespace zorva {

// Generated from data/DejaVuSans.ttf (see this folder's CMakeLists.txt).
extern const unsigned char kBuiltinFontDejaVuSans[];
extern const unsigned int kBuiltinFontDejaVuSans_size;

const ZVBuiltinFont kBuiltinFonts[] = {
    {kBuiltinFontDejaVuSans, kBuiltinFontDejaVuSans_size},
    {nullptr, 0},
};

}  // namespace zorva

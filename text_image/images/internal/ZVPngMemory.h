// libpng's memory and message hooks for this library's readers and writers:
// every block libpng asks for comes from the library allocator, and its
// errors return through its jump buffer.
#ifndef ZV_TEXT_IMAGE_IMAGES_INTERNAL_ZVPNGMEMORY_H
#define ZV_TEXT_IMAGE_IMAGES_INTERNAL_ZVPNGMEMORY_H

#include <png.h>

#include "core/ZVMemory.h"

namespace zorva {

struct ZVPngMemory {
  static png_voidp allocate(png_structp, png_alloc_size_t size) {
    return size > 0xFFFFFFFFu ? nullptr : zvmalloc(static_cast<unsigned>(size));
  }
  static void release(png_structp, png_voidp p) { zvfree(p); }
  // Warnings are dropped.
  static void warning(png_structp, png_const_charp) {}
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_INTERNAL_ZVPNGMEMORY_H

// The name under which a scanline holder (graphics/ZVGScanlineHolder.h)
// serves as a drawing state's clip region and a pixmap's clip mask.  Only
// the declaration: headers that hold a clip region by pointer need no more.
#ifndef ZV_GRAPHICS_ZVGCLIPREGION_H
#define ZV_GRAPHICS_ZVGCLIPREGION_H

namespace zorva {

class ZVGScanlineHolder;

// A holder serving as a drawing state's clip region and a pixmap's clip mask.
typedef ZVGScanlineHolder ZVGClipRegion;

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGCLIPREGION_H

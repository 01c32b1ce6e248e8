// The Windows CE pixmap: a ZVPixMap whose pixels live either on the heap
// (every pixmap the platform's createPixMap makes) or in a top-down GDI DIB
// section tied to a window (window pixmaps), which can be copied straight
// to a device context.
//
// Rows run top first in both forms.  The heap form packs them (stride =
// bits per pixel / 8 x width); the DIB form has GDI's rows, each padded to
// a multiple of 4 bytes.  DIB headers: 32 bits as BI_ALPHABITFIELDS with
// the masks 0xFF0000, 0xFF00, 0xFF, 0xFF000000; 16 bits as BI_BITFIELDS
// 5-6-5; 24 bits as BI_RGB (GDI takes bit fields only at 16 and 32 bits).
//
// Protocol: made by createMemory or createForWindow (null on any failure,
// with whatever was made freed), drawn into as any pixmap, copied to a DC
// with blitToDC, deleted by its owner.  Main thread only.  Everything but
// the storage belongs to the base class.
#ifndef ZV_WINCE_WINCEPIXMAP_H
#define ZV_WINCE_WINCEPIXMAP_H

#include "core/ZVRect.h"
#include "graphics/ZVPixMap.h"

#include <cstdint>

struct HBITMAP__;
struct HDC__;
struct HWND__;

namespace zorva {

class WinCEPixMap : public ZVPixMap {
public:
  // Width and height 1 to 65535, 16, 24 or 32 bits per pixel, at most
  // ZVPixMap::kMaxStorageBytes of pixels; null otherwise or when memory
  // runs out.
  static WinCEPixMap *createMemory(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
  // The same sizes; a DIB section made with a memory DC compatible with the
  // window's DC (the screen's for a null window).
  static WinCEPixMap *createForWindow(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                      HWND__ *window);
  ~WinCEPixMap() override;

  // Copies rect (buffer coordinates, cut to the pixmap) of a DIB-form pixmap
  // to the same place on dc; nothing for the heap form.
  void blitToDC(HDC__ *dc, const ZVRect<int> &rect);

  bool isDIBSection() const { return m_dibSection != nullptr; }
  // The 40-byte BITMAPINFOHEADER followed by the red, green, blue and alpha
  // masks; filled for the DIB form only.
  const void *getBitmapInfo() const { return m_bitmapInfo; }

private:
  WinCEPixMap(uint16_t width, uint16_t height, uint8_t bitsPerPixel)
      : ZVPixMap(width, height, bitsPerPixel) {}
  static bool validSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
  bool makeDIBSection(HWND__ *window);

  uint32_t m_bitmapInfo[14] = {};     // header (10 words) and four masks
  HDC__ *m_memoryDC = nullptr;        // DIB form: the DC the section was made with
  HBITMAP__ *m_dibSection = nullptr;  // set: the DIB form
  void *m_previousObject = nullptr;   // restored into the memory DC when set (never, here)
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCEPIXMAP_H

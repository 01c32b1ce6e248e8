// Heap and DIB-section pixmaps; see WinCEPixMap.h.
#include "wince/WinCEPixMap.h"

#include <windows.h>

#include "graphics/internal/ZVPixMapInternals.h"

#include <cstring>

namespace zorva {

namespace {

// The header and masks as the pixmap stores them.
struct DIBInfo {
  BITMAPINFOHEADER header;
  DWORD masks[4];  // red, green, blue, alpha
};

}  // namespace

bool WinCEPixMap::validSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  return width >= 1 && height >= 1 && width <= 65535 && height <= 65535 &&
         (bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32) &&
         ZVPixMapInternals::storageBytes(width, height, bitsPerPixel) <= kMaxStorageBytes;
}

WinCEPixMap *WinCEPixMap::createMemory(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (!validSize(width, height, bitsPerPixel))
    return nullptr;
  WinCEPixMap *pm = new WinCEPixMap(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                    static_cast<uint8_t>(bitsPerPixel));
  if (!pm)
    return nullptr;
  const uint32_t rowLength = bitsPerPixel / 8 * width;
  const size_t bytes = static_cast<size_t>(ZVPixMapInternals::storageBytes(width, height, bitsPerPixel));
  uint8_t *buffer = static_cast<uint8_t *>(zvmalloc(static_cast<unsigned int>(bytes)));
  if (!buffer) {
    delete pm;
    return nullptr;
  }
  memset(buffer, 0, bytes);
  pm->setStorage(buffer, buffer, rowLength, static_cast<int32_t>(rowLength));
  return pm;
}

WinCEPixMap *WinCEPixMap::createForWindow(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                          HWND__ *window) {
  if (!validSize(width, height, bitsPerPixel))
    return nullptr;
  WinCEPixMap *pm = new WinCEPixMap(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                    static_cast<uint8_t>(bitsPerPixel));
  if (pm && !pm->makeDIBSection(window)) {
    delete pm;
    return nullptr;
  }
  return pm;
}

bool WinCEPixMap::makeDIBSection(HWND__ *window) {
  static_assert(sizeof(DIBInfo) == sizeof m_bitmapInfo, "header and four masks");
  HDC screenDC = GetDC(window);
  if (!screenDC)
    return false;
  m_memoryDC = CreateCompatibleDC(screenDC);
  void *bits = nullptr;
  if (m_memoryDC) {
    const uint32_t rowLength = m_bitsPerPixel / 8u * m_width;
    const uint32_t stride = (rowLength + 3) & ~3u;  // GDI pads rows to 4 bytes
    DIBInfo info;
    memset(&info, 0, sizeof info);
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = m_width;
    info.header.biHeight = -static_cast<LONG>(m_height);  // top-down
    info.header.biPlanes = 1;
    info.header.biBitCount = m_bitsPerPixel;
    info.header.biCompression = m_bitsPerPixel == 32   ? BI_ALPHABITFIELDS
                                : m_bitsPerPixel == 16 ? BI_BITFIELDS
                                                       : BI_RGB;
    info.header.biSizeImage = stride * m_height;
    if (m_bitsPerPixel == 16) {
      info.masks[0] = 0xF800;
      info.masks[1] = 0x07E0;
      info.masks[2] = 0x001F;
    } else {
      info.masks[0] = 0xFF0000;
      info.masks[1] = 0xFF00;
      info.masks[2] = 0xFF;
      info.masks[3] = 0xFF000000u;
    }
    memcpy(m_bitmapInfo, &info, sizeof info);
    m_dibSection = CreateDIBSection(m_memoryDC, reinterpret_cast<const BITMAPINFO *>(m_bitmapInfo),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_dibSection) {
      uint8_t *pixels = static_cast<uint8_t *>(bits);
      setStorage(pixels, pixels, rowLength, static_cast<int32_t>(stride));
    }
  }
  ReleaseDC(window, screenDC);
  return m_dibSection != nullptr;
}

WinCEPixMap::~WinCEPixMap() {
  if (m_dibSection) {
    if (m_previousObject)
      SelectObject(m_memoryDC, m_previousObject);
    DeleteObject(m_dibSection);
  } else {
    zvfree(m_buffer);
  }
  if (m_memoryDC)
    DeleteDC(m_memoryDC);
}

void WinCEPixMap::blitToDC(HDC__ *dc, const ZVRect<int> &rect) {
  if (!m_dibSection || !m_pixels)
    return;
  // Cut to the pixmap first: GDI would clip the source to the DIB anyway,
  // and the widths below then cannot overflow.
  ZVRect<int> r = rect;
  r.intersect(ZVRect<int>(0, 0, m_width, m_height));
  if (r.isEmpty())
    return;
  // The source y counts from the bottom of the DIB, as SetDIBitsToDevice
  // numbers its rows.
  SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.right - r.left),
                    static_cast<DWORD>(r.bottom - r.top), r.left, m_height - r.bottom, 0, m_height,
                    m_pixels, reinterpret_cast<const BITMAPINFO *>(m_bitmapInfo), DIB_RGB_COLORS);
}

}  // namespace zorva

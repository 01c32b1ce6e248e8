#include "tests/support/ZVHeapPixMap.h"

#include <cstring>

#include "graphics/internal/ZVPixMapInternals.h"

namespace zorva {

ZVHeapPixMap *ZVHeapPixMap::create(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                   bool bottomUp) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return nullptr;
  if (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) return nullptr;
  const uint64_t bytes = ZVPixMapInternals::storageBytes(width, height, bitsPerPixel);
  if (bytes > kMaxStorageBytes) return nullptr;
  ZVHeapPixMap *pm = new ZVHeapPixMap(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                      static_cast<uint8_t>(bitsPerPixel));
  if (pm == nullptr) return nullptr;
  uint8_t *buffer = static_cast<uint8_t *>(zvmalloc(static_cast<unsigned>(bytes)));
  if (buffer == nullptr) {
    delete pm;
    return nullptr;
  }
  memset(buffer, 0, static_cast<size_t>(bytes));
  const uint32_t rowLength = bitsPerPixel / 8 * width;
  if (bottomUp)
    pm->setStorage(buffer, buffer + (height - 1) * static_cast<size_t>(rowLength), rowLength,
                   -static_cast<int32_t>(rowLength));
  else
    pm->setStorage(buffer, buffer, rowLength, static_cast<int32_t>(rowLength));
  return pm;
}

ZVHeapPixMap::~ZVHeapPixMap() { zvfree(m_buffer); }

ZVPixMap::LockResult ZVHeapPixMap::lockImpl(LockState state, uint8_t **out) {
  ++lockImplCalls;
  if (refuseLocks) return LOCK_REFUSED;
  return ZVPixMap::lockImpl(state, out);
}

}  // namespace zorva

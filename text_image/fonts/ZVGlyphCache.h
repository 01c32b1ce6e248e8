// The glyph cache: one process-wide byte budget and most-recently-used list
// over every cached glyph bitmap of every font instance.
//
// Entries (ZVCachedGlyph) belong to the list and to the index of the
// instance that made them (ZVGlyphCacheIndex) together: an entry is in
// exactly one bucket of its index exactly while it is in this list, and the
// cost counted here is the sum of the costs of the entries in the list.
// Touching an entry makes it the most recent and evicts from the least
// recent end while the cost exceeds the capacity; the entry just touched is
// never evicted by its own touch, so a budget below one entry keeps that one.
//
// The platform object makes the cache before any font manager and deletes
// it after all of them; every instance clears its index when it dies (or its
// manager does), so the cache holds no entry at its end.
//
// Units: bytes.  Main thread only.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHE_H
#define ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHE_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

class ZVCachedGlyph;

class ZVGlyphCache {
public:
  ZV_MEMORY_OPERATORS

  static const uint32_t kDefaultCapacity = 0x100000;

  // The capacity from "font.cache.capacity" (a number with an optional
  // "KB", "MB" or "GB"), else 1 MiB.
  ZVGlyphCache();
  // Frees any entry still listed, through its index.
  ~ZVGlyphCache();
  ZVGlyphCache(const ZVGlyphCache &) = delete;
  ZVGlyphCache &operator=(const ZVGlyphCache &) = delete;

  // Takes the entry out of the list (fixing its neighbours, the head and the
  // tail), clears its links and subtracts its cost.
  void unlink(ZVCachedGlyph *entry);
  // Makes the entry the most recent, then enforces the budget.
  void touch(ZVCachedGlyph *entry);

  uint32_t getCapacity() const { return m_capacity; }
  void setCapacity(uint32_t capacity) { m_capacity = capacity; }
  uint32_t getCost() const { return m_cost; }
  ZVCachedGlyph *getMostRecent() const { return m_mostRecent; }
  ZVCachedGlyph *getLeastRecent() const { return m_leastRecent; }
  // Entries in the list (walks it).
  uint32_t countEntries() const;

private:
  uint32_t m_capacity;  // [bytes]
  uint32_t m_cost;      // [bytes] of the listed entries
  ZVCachedGlyph *m_mostRecent;
  ZVCachedGlyph *m_leastRecent;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHE_H

// The cached glyphs of one font instance, found by glyph index.
//
// 256 buckets, bucket = glyph & 255, each an exact-size array of entry
// pointers in insertion order.  The index and the cache list own each entry
// together (see ZVGlyphCache); clear() unlinks and deletes every entry of
// the index, and the owning instance calls it before it dies.
//
// An index without a cache (the platform made none) finds nothing and
// refuses every entry.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHEINDEX_H
#define ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHEINDEX_H

#include <cstdint>

#include "core/ZVArray.h"
#include "core/ZVMemory.h"

namespace zorva {

class ZVCachedGlyph;
class ZVFontInstance;
class ZVGlyphCache;

class ZVGlyphCacheIndex {
public:
  ZV_MEMORY_OPERATORS

  static const unsigned kBuckets = 256;

  ZVGlyphCacheIndex(ZVGlyphCache *cache, ZVFontInstance *owner) : m_cache(cache), m_owner(owner) {}
  ~ZVGlyphCacheIndex() { clear(); }
  ZVGlyphCacheIndex(const ZVGlyphCacheIndex &) = delete;
  ZVGlyphCacheIndex &operator=(const ZVGlyphCacheIndex &) = delete;

  // The glyph's entry, now the most recent; null on a miss.
  ZVCachedGlyph *find(uint32_t glyph);
  // Appends the entry to its bucket and touches it (which may evict older
  // entries, never this one).  False when the bucket cannot grow: the caller
  // still owns the entry.
  bool add(ZVCachedGlyph *entry);
  // Takes the entry out of its bucket and the cache list; an entry not in
  // its bucket is left alone.  The caller deletes it.
  void remove(ZVCachedGlyph *entry);
  // Unlinks and deletes every entry, frees the buckets.
  void clear();

  ZVGlyphCache *getCache() const { return m_cache; }
  ZVFontInstance *getOwner() const { return m_owner; }
  uint32_t countEntries() const;

private:
  ZVGlyphCache *m_cache;
  ZVFontInstance *m_owner;
  ZVArray<ZVCachedGlyph *, 1> m_buckets[kBuckets];
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVGLYPHCACHEINDEX_H

// The glyph cache's list and budget, the cached entries and the per-instance
// index.  See the headers for the ownership rules.
#include "text_image/fonts/ZVGlyphCache.h"

#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCacheIndex.h"

namespace zorva {

// --- the cache ---------------------------------------------------------------

ZVGlyphCache::ZVGlyphCache()
    : m_capacity(kDefaultCapacity), m_cost(0), m_mostRecent(nullptr), m_leastRecent(nullptr) {
  ZVString value;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (config != nullptr && config->get("font.cache.capacity", value))
    m_capacity = ZVSubString(value).toByteSize();
}

ZVGlyphCache::~ZVGlyphCache() {
  while (ZVCachedGlyph *entry = m_leastRecent) {
    entry->getIndex()->remove(entry);
    if (m_leastRecent == entry)
      unlink(entry);
    delete entry;
  }
}

void ZVGlyphCache::unlink(ZVCachedGlyph *entry) {
  if (entry->m_newer != nullptr)
    entry->m_newer->m_older = entry->m_older;
  else if (m_mostRecent == entry)
    m_mostRecent = entry->m_older;
  else
    return;  // not in the list
  if (entry->m_older != nullptr)
    entry->m_older->m_newer = entry->m_newer;
  else
    m_leastRecent = entry->m_newer;
  entry->m_newer = entry->m_older = nullptr;
  m_cost -= entry->m_cost;
}

void ZVGlyphCache::touch(ZVCachedGlyph *entry) {
  if (m_mostRecent == entry)
    return;
  if (entry->m_newer != nullptr)
    unlink(entry);
  entry->m_older = m_mostRecent;
  entry->m_newer = nullptr;
  if (m_mostRecent != nullptr)
    m_mostRecent->m_newer = entry;
  else
    m_leastRecent = entry;
  m_mostRecent = entry;
  m_cost += entry->m_cost;
  while (m_cost > m_capacity && m_leastRecent != entry) {
    ZVCachedGlyph *victim = m_leastRecent;
    victim->getIndex()->remove(victim);
    if (m_leastRecent == victim)
      unlink(victim);  // an entry its index lost track of still leaves
    delete victim;
  }
}

uint32_t ZVGlyphCache::countEntries() const {
  uint32_t n = 0;
  for (const ZVCachedGlyph *e = m_mostRecent; e != nullptr; e = e->getOlder())
    ++n;
  return n;
}

// --- entries -------------------------------------------------------------------

ZVCachedGlyph::ZVCachedGlyph(ZVGlyphCacheIndex *index, uint32_t glyph, uint32_t cost)
    : m_index(index), m_glyph(glyph), m_cost(cost), m_right(0), m_blank(1) {}

ZVCachedGlyph::ZVCachedGlyph(ZVGSpanCounter &counter, ZVGlyphCacheIndex *index, uint32_t glyph,
                             uint32_t cost)
    : m_coverage(counter), m_index(index), m_glyph(glyph), m_cost(cost), m_right(0), m_blank(0) {}

ZVCachedGlyph *ZVCachedGlyph::create(ZVGSpanCounter &counter, ZVGlyphCacheIndex *index,
                                     uint32_t glyph) {
  int minX, firstRow, endRow;
  unsigned int spans;
  counter.getExtent(minX, firstRow, endRow, spans);
  const uint64_t words = uint64_t(int64_t(endRow) - firstRow) + spans + 14;
  const uint32_t cost = words * 4 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(words * 4);
  ZVCachedGlyph *entry = new ZVCachedGlyph(counter, index, glyph, cost);
  if (entry != nullptr && !entry->m_coverage.hasSpans()) {
    delete entry;
    return nullptr;
  }
  return entry;
}

ZVCachedGlyph *ZVCachedGlyph::createEmpty(ZVGlyphCacheIndex *index, uint32_t glyph) {
  return new ZVCachedGlyph(index, glyph, kBlankCost);
}

ZVRect<int> ZVCachedGlyph::getBounds(const ZVPoint &origin) const {
  if (m_blank)
    return ZVRect<int>(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN);
  const int rx = roundToPixel(origin.x.raw), ry = roundToPixel(origin.y.raw);
  return ZVRect<int>(static_cast<int16_t>(m_coverage.xOrigin()) + rx,
                     static_cast<int16_t>(m_coverage.firstRow()) + ry, m_right + rx,
                     static_cast<int16_t>(m_coverage.endRow()) + ry);
}

// --- the index -------------------------------------------------------------------

ZVCachedGlyph *ZVGlyphCacheIndex::find(uint32_t glyph) {
  if (m_cache == nullptr)
    return nullptr;
  ZVArray<ZVCachedGlyph *, 1> &bucket = m_buckets[glyph & (kBuckets - 1)];
  for (unsigned int i = bucket.getCount(); i-- > 0;) {
    ZVCachedGlyph *entry = bucket[i];
    if (entry->getGlyph() == glyph) {
      m_cache->touch(entry);
      return entry;
    }
  }
  return nullptr;
}

bool ZVGlyphCacheIndex::add(ZVCachedGlyph *entry) {
  if (m_cache == nullptr || !m_buckets[entry->getGlyph() & (kBuckets - 1)].append(entry))
    return false;
  m_cache->touch(entry);
  return true;
}

void ZVGlyphCacheIndex::remove(ZVCachedGlyph *entry) {
  if (m_buckets[entry->getGlyph() & (kBuckets - 1)].remove(entry) && m_cache != nullptr)
    m_cache->unlink(entry);
}

void ZVGlyphCacheIndex::clear() {
  for (unsigned b = kBuckets; b-- > 0;) {
    ZVArray<ZVCachedGlyph *, 1> &bucket = m_buckets[b];
    for (unsigned int i = bucket.getCount(); i-- > 0;) {
      if (m_cache != nullptr)
        m_cache->unlink(bucket[i]);
      delete bucket[i];
    }
    bucket.clear();
  }
}

uint32_t ZVGlyphCacheIndex::countEntries() const {
  uint32_t n = 0;
  for (const auto &bucket : m_buckets)
    n += bucket.getCount();
  return n;
}

}  // namespace zorva

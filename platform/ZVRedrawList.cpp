// The redraw list: merging of dirty rectangles, scrolls and the batch that
// repaints them.  See ZVRedrawList.h for the invariants and the protocol.
//
// Scroll arithmetic is done in 64 bits: a host may queue rectangles and
// offsets anywhere in the int range, and the parts of a scroll that are
// kept (the visible source, the moved rectangles) always lie inside the
// scrolled rectangle, so they fit back into int.
#include "platform/ZVRedrawList.h"

#include "core/ZVUnit32.h"
#include "graphics/ZVPixMap.h"

#include <cstring>
#include <utility>

namespace zorva {

namespace {

bool contains(const ZVRect<int> &outer, const ZVRect<int> &inner) {
  return outer.left <= inner.left && outer.right >= inner.right && outer.top <= inner.top &&
         outer.bottom >= inner.bottom;
}

// Overlap of positive area; touching edges do not count.
bool overlaps(const ZVRect<int> &a, const ZVRect<int> &b) {
  return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
}

// r moved by (dx, dy) and cut to bounds, computed without overflow.
ZVRect<int> moveWithin(const ZVRect<int> &r, int dx, int dy, const ZVRect<int> &bounds) {
  ZVRect<int> moved(zvSaturatingAdd(r.left, dx), zvSaturatingAdd(r.top, dy),
                    zvSaturatingAdd(r.right, dx), zvSaturatingAdd(r.bottom, dy));
  moved.intersect(bounds);
  return moved;
}

// r moved from drawing to buffer coordinates (sign 1) or back (sign -1).
ZVRect<int> byOrigin(const ZVPixMap *pixmap, const ZVRect<int> &r, int sign) {
  const int64_t x = int64_t(sign) * pixmap->getDrawingOriginX();
  const int64_t y = int64_t(sign) * pixmap->getDrawingOriginY();
  return ZVRect<int>(zvSaturate32(r.left + x), zvSaturate32(r.top + y), zvSaturate32(r.right + x),
                     zvSaturate32(r.bottom + y));
}

}  // namespace

ZVRedrawList::ZVRedrawList(ZVRedrawListHolder &holder)
    : m_count(0), m_flags(0), m_pixmap(nullptr), m_holder(&holder) {}

void ZVRedrawList::setPixMap(ZVPixMap *pixmap) {
  m_count = 0;
  m_scrolls.clear();
  m_flags &= ~kAllMerged;
  m_pixmap = pixmap;
  if (pixmap)
    queueRedraw(byOrigin(pixmap, pixmap->getClipRect(), -1));
}

bool ZVRedrawList::isRedrawPending() const {
  if ((m_flags & kRunning) && (m_flags & kUpdateNow))
    return false;
  return m_count != 0 || m_scrolls.getCount() != 0 || (m_flags & kBatchLeft);
}

// --- dirty rectangles ---------------------------------------------------------

void ZVRedrawList::removeRect(uint32_t i) {
  std::memmove(static_cast<void *>(&m_rects[i]), &m_rects[i + 1],
               (m_count - i - 1) * sizeof(ZVRect<int>));
  --m_count;
}

bool ZVRedrawList::storeRect(const ZVRect<int> &r) {
  if (m_count < m_rects.getCount())
    m_rects[m_count] = r;
  else if (!m_rects.append(r))
    return false;
  ++m_count;
  return true;
}

void ZVRedrawList::mergeAll(const ZVRect<int> &r) {
  ZVRect<int> all = r;
  if (m_flags & kAllMerged) {
    all.unite(m_merged);
  } else {
    for (uint32_t i = 0; i < m_count; ++i)
      all.unite(m_rects[i]);
  }
  m_merged = all;
  m_count = 1;
  m_flags |= kAllMerged;
}

void ZVRedrawList::queueRedraw(ZVRect<int> r) {
  if (!m_pixmap || r.isEmpty())
    return;
  if (m_flags & kAllMerged) {
    if (contains(m_merged, r))
      return;
    mergeAll(r);
    m_holder->redrawRequested();
    return;
  }
  // The scan: a rectangle that holds r ends it, rectangles that r holds
  // go, and an overlap unites and starts again from the first.
  uint32_t i = 0;
  while (i < m_count) {
    const ZVRect<int> &q = m_rects[i];
    if (contains(q, r))
      return;
    if (contains(r, q)) {
      removeRect(i);
    } else if (overlaps(r, q)) {
      r.unite(q);
      removeRect(i);
      i = 0;
    } else {
      ++i;
    }
  }
  if (!storeRect(r) || m_count > kMaxRects)
    mergeAll(r);
  m_holder->redrawRequested();
}

// --- scrolls --------------------------------------------------------------------

void ZVRedrawList::queueScroll(const ZVRect<int> &scrolled, int dx, int dy) {
  if (!m_pixmap || scrolled.isEmpty() || (dx == 0 && dy == 0))
    return;
  // Only the pixmap's pixels can be copied: what moves in from beyond its
  // edge is uncovered like the strips, so the scroll is cut to the pixmap.
  ZVRect<int> rect = scrolled;
  rect.intersect(byOrigin(m_pixmap, ZVRect<int>(0, 0, int(m_pixmap->getWidth()),
                                                int(m_pixmap->getHeight())), -1));
  if (rect.isEmpty())
    return;
  // The part of rect whose pixels stay inside it, per axis.
  const int64_t ddx = dx, ddy = dy;
  const int64_t left = ddx >= 0 ? rect.left : rect.left - ddx;
  const int64_t right = ddx >= 0 ? rect.right - ddx : rect.right;
  const int64_t top = ddy >= 0 ? rect.top : rect.top - ddy;
  const int64_t bottom = ddy >= 0 ? rect.bottom - ddy : rect.bottom;
  if (left >= right || top >= bottom) {
    queueRedraw(rect);
    return;
  }
  ZVRedrawScroll scroll;
  scroll.source = ZVRect<int>(int(left), int(top), int(right), int(bottom));
  scroll.destX = int(ddx >= 0 ? rect.left + ddx : rect.left);
  scroll.destY = int(ddy >= 0 ? rect.top + ddy : rect.top);
  if (!m_scrolls.append(scroll)) {
    // Without the copy the whole rectangle is repainted; storage ran out,
    // so the rectangles are merged as for a failed store.
    mergeAll(rect);
    m_holder->redrawRequested();
    return;
  }
  followScroll(rect, dx, dy);
  // The strips the scroll uncovers (their widths are below rect's, so the
  // sums stay inside it).
  if (dx > 0)
    queueRedraw(ZVRect<int>(rect.left, rect.top, int(rect.left + ddx), rect.bottom));
  else if (dx < 0)
    queueRedraw(ZVRect<int>(int(rect.right + ddx), rect.top, rect.right, rect.bottom));
  if (dy > 0)
    queueRedraw(ZVRect<int>(rect.left, rect.top, rect.right, int(rect.top + ddy)));
  else if (dy < 0)
    queueRedraw(ZVRect<int>(rect.left, int(rect.bottom + ddy), rect.right, rect.bottom));
  m_holder->redrawRequested();
}

void ZVRedrawList::followScroll(const ZVRect<int> &rect, int dx, int dy) {
  // Rectangles that straddle rect's edge stay where they are, but the
  // scroll carries their stale pixels inside rect: those are collected
  // here and queued once the walk is over (queueing reorders the list).
  ZVRect<int> carried[kMaxRects];
  uint32_t carriedCount = 0;
  if (m_flags & kAllMerged) {
    if (overlaps(m_merged, rect) && !contains(rect, m_merged))
      carried[carriedCount++] = moveWithin(m_merged, dx, dy, rect);
  } else {
    uint32_t i = 0;
    while (i < m_count) {
      ZVRect<int> &q = m_rects[i];
      if (contains(rect, q)) {
        q = moveWithin(q, dx, dy, rect);
        if (q.isEmpty()) {
          removeRect(i);
          continue;
        }
      } else if (overlaps(q, rect)) {
        ZVRect<int> inside = q;
        inside.intersect(rect);
        carried[carriedCount++] = moveWithin(inside, dx, dy, rect);
      }
      ++i;
    }
  }
  for (uint32_t k = 0; k < carriedCount; ++k)
    queueRedraw(carried[k]);
}

// --- the batch ------------------------------------------------------------------

void ZVRedrawList::runScroll(ZVPixMap *pixmap, const ZVRedrawScroll &scroll, bool updateNow) {
  const ZVRect<int> &src = scroll.source;
  ZVRect<int> area(scroll.destX, scroll.destY,
                   zvSaturate32(int64_t(scroll.destX) + src.right - src.left),
                   zvSaturate32(int64_t(scroll.destY) + src.bottom - src.top));
  area.unite(src);
  pixmap->setClipRect(area);
  pixmap->copyArea(byOrigin(pixmap, src, 1), scroll.destX, scroll.destY);
  m_holder->areaUpdated(area, updateNow);
}

void ZVRedrawList::runRect(ZVPixMap *pixmap, const ZVRect<int> &rect, bool updateNow) {
  pixmap->setClipRect(rect);
  m_holder->paint(pixmap);
  m_holder->areaUpdated(byOrigin(pixmap, pixmap->getClipRect(), -1), updateNow);
}

void ZVRedrawList::doRedraw(bool updateNow) {
  if (m_flags & kRunning)
    return;
  // Take the batch: the queue starts afresh for what the holder queues
  // while it paints.
  ZVPixMap *const pixmap = m_pixmap;
  ZVArray<ZVRedrawScroll, 10> scrolls(std::move(m_scrolls));
  const uint32_t count = m_count;
  const bool merged = (m_flags & kAllMerged) != 0;
  const ZVRect<int> mergedRect = m_merged;
  std::swap(m_rects, m_batch);
  m_count = 0;
  m_flags = kRunning | (updateNow ? kUpdateNow : 0) |
            (count != 0 || scrolls.getCount() != 0 ? kBatchLeft : 0);
  if (pixmap) {
    const ZVRect<int> saved = byOrigin(pixmap, pixmap->getClipRect(), -1);
    // A holder that re-targets the list ends the batch: its pixmap may be
    // gone, and the new one is queued whole anyway.
    for (uint32_t i = 0; i < scrolls.getCount() && m_pixmap == pixmap; ++i)
      runScroll(pixmap, scrolls[i], updateNow);
    for (uint32_t i = 0; i < count && m_pixmap == pixmap; ++i)
      runRect(pixmap, merged ? mergedRect : m_batch[i], updateNow);
    if (m_pixmap == pixmap)
      pixmap->setClipRect(saved);
  }
  m_flags &= kAllMerged;
}

}  // namespace zorva

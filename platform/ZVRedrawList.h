// The per-view queue of what must change in a pixmap before the next frame
// reaches the screen: scrolls, done as pixel copies inside the pixmap, and
// dirty rectangles, repainted by the owner.
//
// Rectangles are in the pixmap's drawing coordinates (its drawing origin
// applies), right and bottom exclusive; empty when left >= right or
// top >= bottom.
//
// Invariants:
//   - the queued dirty rectangles never contain one another and never
//     overlap (touching edges are allowed): a new rectangle that overlaps a
//     queued one is united with it and the scan starts again;
//   - at most 127 separate rectangles are queued.  The 128th, or a
//     rectangle that cannot be stored for want of memory, unites everything
//     into one rectangle ("all merged"), and until the next doRedraw every
//     new rectangle joins it.  Merging never allocates and never fails, so
//     nothing queued is ever lost;
//   - the rectangle storage survives between batches and is overwritten in
//     place: steady-state redraws do not allocate.
//
// Protocol (main thread only):
//   1. construct with the holder (the owner, usually the application view);
//   2. setPixMap: bind the pixmap (not owned) and queue all of it; the
//      platform view re-targets the list whenever it replaces its pixmap;
//   3. queueRedraw / queueScroll as the document changes; each queued
//      change tells the holder redrawRequested;
//   4. doRedraw, called by the owner: the scrolls are copied in queue
//      order, then each dirty rectangle is painted by the holder under its
//      clip; the holder hears areaUpdated after each.  What is queued while
//      doRedraw runs (from paint or areaUpdated) waits for the next batch.
// What it does not check: that the holder outlives the list, or that the
// pixmap outlives its binding (setPixMap(null) before deleting it).
#ifndef ZV_PLATFORM_ZVREDRAWLIST_H
#define ZV_PLATFORM_ZVREDRAWLIST_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "platform/ZVRedrawListHolder.h"

#include <cstdint>

namespace zorva {

class ZVPixMap;

// One queued scroll: the source rectangle [drawing coordinates] and where
// its top-left corner goes.
struct ZVRedrawScroll {
  ZVRect<int> source;
  int destX;
  int destY;
};

class ZVRedrawList {
public:
  ZV_MEMORY_OPERATORS

  // Most separate dirty rectangles; one more unites them all.
  static const uint32_t kMaxRects = 127;

  explicit ZVRedrawList(ZVRedrawListHolder &holder);
  ZVRedrawList(const ZVRedrawList &) = delete;
  ZVRedrawList &operator=(const ZVRedrawList &) = delete;

  // Empties the queue (the scroll storage is freed), leaves the all-merged
  // state and binds `pixmap`; with a pixmap, its clip rectangle is queued.
  void setPixMap(ZVPixMap *pixmap);
  ZVPixMap *getPixMap() const { return m_pixmap; }

  // Queues a dirty rectangle.  Ignored without a pixmap, for an empty
  // rectangle, or when a queued rectangle already contains it (the holder
  // is then not told).
  void queueRedraw(ZVRect<int> rect);
  // Queues moving the contents of `rect` by (dx, dy): the part that stays
  // inside `rect` is copied, queued rectangles inside it move along, and
  // the strips it uncovers are queued for repainting.  The rectangle is cut
  // to the pixmap first (pixels beyond it cannot be copied in).  Ignored
  // without a pixmap, for an empty rectangle or no movement.  A scroll that moves
  // everything out of `rect`, or that cannot be stored, becomes a repaint
  // of `rect`.
  void queueScroll(const ZVRect<int> &rect, int dx, int dy);
  // Runs the queued batch into the pixmap (see the protocol).  A call made
  // while a batch runs does nothing.
  void doRedraw(bool updateNow);
  // False while a doRedraw(true) runs; otherwise whether anything is queued
  // (the batch that a doRedraw(false) is running counts as queued).
  bool isRedrawPending() const;

  // --- for tests and diagnostics --------------------------------------------
  uint32_t getRectCount() const { return m_count; }
  // Queued rectangle i < getRectCount().
  const ZVRect<int> &getRect(uint32_t i) const {
    return (m_flags & kAllMerged) ? m_merged : m_rects[i];
  }
  uint32_t getScrollCount() const { return m_scrolls.getCount(); }
  const ZVRedrawScroll &getScroll(uint32_t i) const { return m_scrolls[i]; }
  bool isAllMerged() const { return (m_flags & kAllMerged) != 0; }

private:
  enum Flags : uint8_t {
    kAllMerged = 1,  // every rectangle goes into m_merged
    kUpdateNow = 2,  // the running batch was asked for an immediate update
    kRunning = 4,    // doRedraw is running a batch
    kBatchLeft = 8,  // the running batch had scrolls or rectangles
  };

  // Removes queued rectangle i, keeping the order of the others.
  void removeRect(uint32_t i);
  // Stores r after the queued rectangles; false when storage ran out.
  bool storeRect(const ZVRect<int> &r);
  // Unites every queued rectangle with r into m_merged.
  void mergeAll(const ZVRect<int> &r);
  // Moves the queued rectangles that lie inside a scrolled rectangle; those
  // that straddle its edge keep their place, and the pixels the scroll
  // carries out of them are queued too.
  void followScroll(const ZVRect<int> &rect, int dx, int dy);
  void runScroll(ZVPixMap *pixmap, const ZVRedrawScroll &scroll, bool updateNow);
  void runRect(ZVPixMap *pixmap, const ZVRect<int> &rect, bool updateNow);

  ZVArray<ZVRedrawScroll, 10> m_scrolls;
  // Storage of the queued rectangles: the first m_count entries are queued;
  // later entries are left from earlier batches and overwritten in place.
  ZVArray<ZVRect<int>, 10> m_rects;
  uint32_t m_count;
  uint8_t m_flags;
  ZVPixMap *m_pixmap;
  ZVRedrawListHolder *m_holder;
  // The single rectangle of the all-merged state.
  ZVRect<int> m_merged;
  // The storage of the batch doRedraw runs, swapped with m_rects at its
  // start, so that new rectangles land in the other storage.
  ZVArray<ZVRect<int>, 10> m_batch;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVREDRAWLIST_H

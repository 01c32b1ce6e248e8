// The owner of a redraw list: what ZVRedrawList::doRedraw calls back.
//
// The host implements it, normally in its application view.  All three
// operations are called from inside doRedraw, on the main thread; each may
// queue further redraws and scrolls, which wait for the next batch.
#ifndef ZV_PLATFORM_ZVREDRAWLISTHOLDER_H
#define ZV_PLATFORM_ZVREDRAWLISTHOLDER_H

#include "core/ZVRect.h"

namespace zorva {

class ZVPixMap;

class ZVRedrawListHolder {
public:
  // Never called by the library.
  virtual ~ZVRedrawListHolder() {}
  // `area` of the pixmap changed [drawing coordinates]; the owner passes it
  // on to its platform view's invalidate.
  virtual void areaUpdated(const ZVRect<int> &area, bool updateNow) = 0;
  // Draw into the pixmap; its clip rectangle is the area to repaint.
  virtual void paint(ZVPixMap *pixmap) = 0;
  // A redraw was queued: the owner should arrange for doRedraw to run
  // (typically by answering true from its next needsFrame).
  virtual void redrawRequested() = 0;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVREDRAWLISTHOLDER_H

// What a window inside a view forwards to: the host program's side of a
// ZVWindow (see ZVWindow.h).  Rectangles are in the host's coordinates
// unless said otherwise.
#ifndef ZV_PLATFORM_ZVWINDOWHOST_H
#define ZV_PLATFORM_ZVWINDOWHOST_H

#include "core/ZVRect.h"

namespace zorva {

class ZVPlatformViewPublic;

class ZVWindowHost {
public:
  virtual ~ZVWindowHost() {}
  // Repaint the rectangle; it may be empty or inverted (a window partly or
  // wholly outside its own rectangle), which the host must tolerate.
  virtual void redraw(ZVRect<int> &rect) = 0;
  virtual void flush() = 0;
  // Scroll the rectangle by (dx, dy).
  virtual void scroll(int dx, int dy, const ZVRect<int> &rect) = 0;
  virtual ZVPlatformViewPublic *platformView() = 0;
  // The host's own; never called by ZVWindow.
  virtual void hostOperation() {}
  // Whether the host can scroll the rectangle [window coordinates] by
  // copying pixels.
  virtual bool canScroll(int dx, int dy, const ZVRect<int> &rect) = 0;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVWINDOWHOST_H

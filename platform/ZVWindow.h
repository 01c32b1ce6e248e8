// A rectangular area inside a view that the host manages (a panel, a
// plug-in area, an embedded component).  The window draws nothing itself:
// it moves its own coordinates (origin at its top left) into its host's
// and forwards redraws, scrolls and flushes to its ZVWindowHost.
//
// Nothing in the library creates windows.  The host's subclass sets the
// host (setHost) and the rectangle; the window owns neither.  Without a
// host every forwarding operation does nothing.  Coordinates are moved in
// saturating arithmetic, so rectangles near the int limits stay ordered.
#ifndef ZV_PLATFORM_ZVWINDOW_H
#define ZV_PLATFORM_ZVWINDOW_H

#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "platform/ZVWindowHost.h"

#include <cstdint>

namespace zorva {

class ZVWindow {
public:
  ZV_MEMORY_OPERATORS

  ZVWindow();
  virtual ~ZVWindow();
  ZVWindow(const ZVWindow &) = delete;
  ZVWindow &operator=(const ZVWindow &) = delete;

  // --- operations, in table order ------------------------------------------
  // The host's own; the library never calls it.
  virtual void reservedOperation() {}
  // The window's rectangle [host coordinates].
  virtual void setRect(const ZVRect<int> &rect);
  // Scrolls r [window coordinates] by (dx, dy): the host scrolls it when it
  // can copy pixels, otherwise the whole window is redrawn.
  virtual void scroll(int dx, int dy, const ZVRect<int> &r);

  // --- members ----------------------------------------------------------------
  void show() { m_shown = 1; }
  void hide() { m_shown = 0; }
  bool isShown() const { return m_shown != 0; }
  const ZVRect<int> &getRect() const { return m_rect; }
  ZVWindowHost *getHost() const { return m_host; }
  void setHost(ZVWindowHost *host) { m_host = host; }

  void flush();
  // Null without a host.
  ZVPlatformViewPublic *platformView();
  // Asks the host to repaint r [window coordinates], moved into the host's
  // coordinates and cut to the window's rectangle.
  void redraw(ZVRect<int> r);

protected:
  // r moved from window to host coordinates and cut to the window.
  ZVRect<int> toHost(const ZVRect<int> &r) const;

  ZVWindowHost *m_host;  // not owned
  ZVRect<int> m_rect;    // host coordinates
  uint8_t m_shown;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVWINDOW_H

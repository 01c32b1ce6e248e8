// Windows inside views: coordinate moves and forwarding.  See ZVWindow.h.
#include "platform/ZVWindow.h"

#include "core/ZVUnit32.h"

namespace zorva {

ZVWindow::ZVWindow() : m_host(nullptr), m_shown(0) {}

ZVWindow::~ZVWindow() {}

void ZVWindow::setRect(const ZVRect<int> &rect) { m_rect = rect; }

ZVRect<int> ZVWindow::toHost(const ZVRect<int> &r) const {
  ZVRect<int> moved(zvSaturatingAdd(r.left, m_rect.left), zvSaturatingAdd(r.top, m_rect.top),
                    zvSaturatingAdd(r.right, m_rect.left), zvSaturatingAdd(r.bottom, m_rect.top));
  moved.intersect(m_rect);
  return moved;
}

void ZVWindow::flush() {
  if (m_host)
    m_host->flush();
}

ZVPlatformViewPublic *ZVWindow::platformView() { return m_host ? m_host->platformView() : nullptr; }

void ZVWindow::redraw(ZVRect<int> r) {
  if (!m_host)
    return;
  ZVRect<int> area = toHost(r);
  m_host->redraw(area);
}

void ZVWindow::scroll(int dx, int dy, const ZVRect<int> &r) {
  if (!m_host)
    return;
  if (!m_host->canScroll(dx, dy, r)) {
    // The whole window, {0, 0, width, height} moved to the host: its
    // rectangle (taken directly, so that no width overflows).
    ZVRect<int> whole = m_rect;
    m_host->redraw(whole);
    return;
  }
  m_host->scroll(dx, dy, toHost(r));
}

}  // namespace zorva

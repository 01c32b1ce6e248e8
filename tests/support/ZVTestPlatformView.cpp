// The off-screen platform view; see ZVTestPlatformView.h.
#include "tests/support/ZVTestPlatformView.h"

#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <climits>
#include <cstring>

namespace zorva {

namespace {

const ZVRect<int> kEmpty(INT_MAX, INT_MAX, INT_MIN, INT_MIN);

}  // namespace

ZVTestPlatformView::ZVTestPlatformView(ZVTestPlatform &platform)
    : ZVPlatformView(platform), dirty(kEmpty), m_testPlatform(platform) {
  m_testPlatform.viewCreated(this);
}

ZVTestPlatformView::~ZVTestPlatformView() {
  // The application view goes while this is still a test view.
  releaseAppView();
  m_testPlatform.viewDestroyed(this);
  delete screen;
}

void ZVTestPlatformView::invalidate(const ZVRect<int> &area, bool now) {
  dirty.unite(area);
  if (now)
    updateNow = true;
  ++invalidations;
}

void ZVTestPlatformView::setTitle(const ZVSubString &t) {
  title.assign(t.data ? t.data : "", t.length);
}

bool ZVTestPlatformView::flush() {
  if (m_flushing || !needsRedraw())
    return false;
  m_flushing = true;
  framesPerFlush.push_back(runFrames());
  if (!dirty.isEmpty()) {
    showDirty();
    dirty = kEmpty;
    updateNow = false;
  }
  m_flushing = false;
  return needsRedraw();
}

void ZVTestPlatformView::showDirty() {
  shown.push_back(dirty);
  ZVPixMap *pixmap = getPixMap();
  if (!pixmap || pixmap->getBitsPerPixel() != 32)
    return;
  if (screen && (screen->getWidth() != pixmap->getWidth() ||
                 screen->getHeight() != pixmap->getHeight())) {
    delete screen;
    screen = nullptr;
  }
  if (!screen)
    screen = ZVHeapPixMap::create(pixmap->getWidth(), pixmap->getHeight(), 32);
  if (!screen)
    return;
  // The dirty area is in drawing coordinates; rows are copied in buffer
  // coordinates, cut to the pixmap.
  const int ox = pixmap->getDrawingOriginX(), oy = pixmap->getDrawingOriginY();
  ZVRect<int> r(zvSaturatingAdd(dirty.left, ox), zvSaturatingAdd(dirty.top, oy),
                zvSaturatingAdd(dirty.right, ox), zvSaturatingAdd(dirty.bottom, oy));
  r.intersect(ZVRect<int>(0, 0, int(pixmap->getWidth()), int(pixmap->getHeight())));
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      screen->setPixel(x, y, pixmap->getPixel(x, y));
}

}  // namespace zorva

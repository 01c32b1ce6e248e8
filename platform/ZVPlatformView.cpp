// The platform view's defaults, pixmap replacement and frame loop.  See
// ZVPlatformView.h for ownership and the protocol.
#include "platform/ZVPlatformView.h"

#include "graphics/ZVPixMap.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVRedrawList.h"

namespace zorva {

// --- ZVPlatformViewPublic ----------------------------------------------------

ZVVideoPlayer *ZVPlatformViewPublic::createVideoPlayer(ZVMediaListener &, ZVMediaDecoderType,
                                                       uint32_t) {
  return nullptr;
}

ZVAudioPlayer *ZVPlatformViewPublic::createAudioPlayer(ZVMediaListener &, ZVMediaDecoderType,
                                                       uint32_t) {
  return nullptr;
}

bool ZVPlatformViewPublic::reservedQuery1() { return false; }
void ZVPlatformViewPublic::reservedAction1() {}
void *ZVPlatformViewPublic::getWindow() { return nullptr; }

// --- life ----------------------------------------------------------------------

ZVPlatformView::ZVPlatformView(ZVPlatform &platform)
    : m_appView(nullptr), m_platform(&platform), m_pixmap(nullptr), m_flags(0), m_frameIndex(0),
      m_frameTimes() {}

ZVPlatformView::~ZVPlatformView() {
  releaseAppView();
  delete m_pixmap;
  m_pixmap = nullptr;
}

void ZVPlatformView::releaseAppView() {
  ZVAppView *view = m_appView;
  if (!view)
    return;
  m_appView = nullptr;
  retargetRedrawList(view, nullptr);
  view->platformViewGone();
  ZVApp *app = view->getApp();
  if (app)
    app->deleteView(view);
  else
    ZVApp::deleteUnlistedView(view);
}

void ZVPlatformView::appViewGone(ZVAppView *view) {
  if (m_appView == view)
    m_appView = nullptr;
}

// --- operations ----------------------------------------------------------------

void ZVPlatformView::setTitle(const ZVSubString &) {}

void ZVPlatformView::retargetRedrawList(ZVAppView *view, ZVPixMap *pixmap) {
  ZVRedrawList *list = view ? view->getRedrawList() : nullptr;
  if (list)
    list->setPixMap(pixmap);
}

void ZVPlatformView::setAppView(ZVAppView *view) {
  ZVAppView *const previous = m_appView;
  if (previous && previous != view)
    retargetRedrawList(previous, nullptr);
  m_appView = view;
  if (!previous && view && m_pixmap) {
    const ZVRect<int> &clip = m_pixmap->getClipRect();
    const uint32_t w = uint32_t(clip.right - clip.left), h = uint32_t(clip.bottom - clip.top);
    view->resize(w, h, w, h);
  }
}

void ZVPlatformView::paintInto(ZVPixMapPainter &painter) { painter.paintPixMap(m_pixmap); }

void ZVPlatformView::reservedAction2() {}
bool ZVPlatformView::reservedQuery2() { return false; }
void ZVPlatformView::reservedAction3() {}

bool ZVPlatformView::show() {
  m_flags |= kShown;
  return true;
}

void ZVPlatformView::hide() { m_flags &= ~kShown; }

// --- the pixmap ------------------------------------------------------------------

void ZVPlatformView::setPixMap(ZVPixMap *pixmap) {
  ZVPixMap *const old = m_pixmap;
  if (pixmap == old)
    return;
  const uint32_t oldWidth = old ? old->getWidth() : 0, oldHeight = old ? old->getHeight() : 0;
  // The redraw list lets go of the old pixmap before it is deleted.
  m_pixmap = pixmap;
  retargetRedrawList(m_appView, pixmap);
  delete old;
  if (!pixmap)
    return;
  const bool resized = !old || pixmap->getWidth() != oldWidth || pixmap->getHeight() != oldHeight;
  if (m_appView && resized)
    m_appView->resize(pixmap->getWidth(), pixmap->getHeight(), oldWidth, oldHeight);
  // Frame statistics restart: every entry one second ago.
  const uint32_t then = m_platform->getTime() - 100;
  for (uint32_t &t : m_frameTimes)
    t = then;
}

// --- frames ----------------------------------------------------------------------

bool ZVPlatformView::needsRedraw() { return m_appView && m_appView->needsFrame(); }

void ZVPlatformView::frameTick() {
  m_frameTimes[m_frameIndex] = m_platform->getTime();
  m_frameIndex = uint8_t(m_frameIndex + 1 == kFrameTimeCount ? 0 : m_frameIndex + 1);
  if (m_appView && m_appView->needsFrame())
    m_appView->drawFrame(0);
}

uint32_t ZVPlatformView::runFrames(uint32_t maxFrames) {
  uint32_t frames = 0;
  while (frames < maxFrames && needsRedraw()) {
    frameTick();
    ++frames;
  }
  return frames;
}

}  // namespace zorva

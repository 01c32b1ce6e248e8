// The application view's defaults, notifications and end.  See ZVAppView.h.
#include "platform/ZVAppView.h"

namespace zorva {

ZVAppView::ZVAppView(ZVPlatformView &platformView)
    : m_platformView(&platformView), m_listener(nullptr), m_scrollMethod(SCROLL_DEFAULT),
      m_ownsPlatformView(false) {}

ZVAppView::~ZVAppView() {
  ZVPlatformView *const platformView = m_platformView;
  if (!platformView)
    return;
  platformView->appViewGone(this);
  if (m_ownsPlatformView)
    delete platformView;
}

bool ZVAppView::reservedQuery1() { return false; }
void ZVAppView::reservedAction1() {}
bool ZVAppView::reservedQuery2() { return false; }
void ZVAppView::reservedAction2() {}
bool ZVAppView::reservedQuery3() { return false; }
void ZVAppView::reservedAction3() {}

ZVVideoPlayer *ZVAppView::createVideoPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                            uint32_t flags) {
  return m_platformView ? m_platformView->createVideoPlayer(listener, type, flags) : nullptr;
}

ZVAudioPlayer *ZVAppView::createAudioPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                            uint32_t flags) {
  return m_platformView ? m_platformView->createAudioPlayer(listener, type, flags) : nullptr;
}

bool ZVAppView::sendNotification(ZVAppNotification &notification) const {
  return m_listener && m_listener->notify(notification);
}

void ZVAppView::sendProgressNotification(const ZVString &text, uint64_t done,
                                         uint64_t total) const {
  if (!m_listener)
    return;
  ZVProgressNotification n(text, done, total);
  m_listener->notify(n);
}

bool ZVAppView::sendStringNotification(const ZVString &name, const ZVString &value) const {
  if (!m_listener)
    return false;
  ZVStringDataNotification n(name, value);
  return m_listener->notify(n);
}

void ZVAppView::sendDocumentNotification(const ZVString &text, ZVDocument &document) const {
  if (!m_listener)
    return;
  ZVDocumentNotification n(text, document);
  m_listener->notify(n);
}

}  // namespace zorva

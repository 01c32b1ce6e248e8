// The host's view of one document, shown in one platform view.
//
// The host derives from ZVAppView.  The library drives the view with input
// (pointer, wheel, keys, focus), frames (needsFrame, drawFrame), size
// changes (resize) and updates (after every timer pass and callback
// dispatch); the view talks back through its notification listener, and
// repaints through its redraw list (which it owns and returns from
// getRedrawList), whose areas it passes to its platform view's invalidate.
//
// Life (main thread only):
//   1. ZVApp::createView has the application construct the view for a
//      platform view (createAppView), then initialise() must answer true;
//   2. the view is registered, bound to the platform view, and its redraw
//      list pointed at the platform view's pixmap; from then on the view
//      owns its platform view;
//   3. the view lives until its application's deleteView deletes it (which
//      deletes the platform view it owns), or until its platform view is
//      destroyed, which asks the application to delete the view.
// The destructor unbinds the view only when it is still its platform view's
// bound view, and calls none of the platform view's operations.
#ifndef ZV_PLATFORM_ZVAPPVIEW_H
#define ZV_PLATFORM_ZVAPPVIEW_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "platform/ZVAppNotification.h"
#include "platform/ZVPlatformView.h"

#include <cstdint>

namespace zorva {

class ZVApp;
class ZVKey;
class ZVRedrawList;
class ZVUrl;

class ZVAppView {
public:
  ZV_MEMORY_OPERATORS

  // Stored and returned only; the library gives no value but the default a
  // meaning.
  enum ScrollMethod : uint32_t {
    SCROLL_DEFAULT = 1,
  };
  // Pointer flags.
  enum PointerFlags : uint32_t {
    POINTER_SHIFT = 1,
    POINTER_CONTROL = 2,
    POINTER_LEFT = 0x4000,
    POINTER_RIGHT = 0x8000,
  };

  explicit ZVAppView(ZVPlatformView &platformView);
  virtual ~ZVAppView();
  ZVAppView(const ZVAppView &) = delete;
  ZVAppView &operator=(const ZVAppView &) = delete;

  // --- operations, in table order ------------------------------------------
  virtual ZVApp *getApp() = 0;
  virtual void hostOperation1() {}
  virtual void hostOperation2() {}
  // Loads the document at the URL (the home page at start-up).
  virtual bool load(const ZVUrl &url) = 0;
  // Positions in pixels of the view; flags are PointerFlags.
  virtual void pointerUp(int x, int y, uint32_t flags) = 0;
  virtual void pointerDown(int x, int y, uint32_t flags) = 0;
  virtual void pointerMove(int x, int y, uint32_t flags) = 0;
  // notches > 0 away from the user.
  virtual void wheel(int x, int y, uint32_t flags, int notches) = 0;
  virtual bool reservedQuery1();
  virtual void keyEvent(const ZVKey &key) = 0;
  virtual void hostOperation3() {}
  // Sizes in pixels.
  virtual void resize(uint32_t newWidth, uint32_t newHeight, uint32_t oldWidth,
                      uint32_t oldHeight) = 0;
  virtual void hostOperation4() {}
  // Draws one frame (the library passes 0).
  virtual void drawFrame(uint32_t reason) = 0;
  virtual bool needsFrame() = 0;
  virtual ZVRedrawList *getRedrawList() = 0;
  virtual bool initialise() = 0;
  virtual void update() = 0;
  virtual void setFocus(bool focused) = 0;
  virtual void reservedAction1();
  virtual bool reservedQuery2();
  virtual void reservedAction2();
  virtual bool reservedQuery3();
  virtual void reservedAction3();

  // --- members ----------------------------------------------------------------
  // Null once the platform view is gone.
  ZVPlatformView *getPlatformView() const { return m_platformView; }
  // The platform view's players; null where it has none (or is gone).
  ZVVideoPlayer *createVideoPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                   uint32_t flags);
  ZVAudioPlayer *createAudioPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                   uint32_t flags);

  void setNotificationListener(ZVAppNotificationListener &listener) { m_listener = &listener; }
  void setScrollMethod(ScrollMethod method) { m_scrollMethod = method; }
  ScrollMethod getScrollMethod() const { return m_scrollMethod; }

  // The listener's answer; false without a listener.
  bool sendNotification(ZVAppNotification &notification) const;
  // Sent only when a listener is set; the answer is ignored.
  void sendProgressNotification(const ZVString &text, uint64_t done, uint64_t total) const;
  bool sendStringNotification(const ZVString &name, const ZVString &value) const;
  void sendDocumentNotification(const ZVString &text, ZVDocument &document) const;

private:
  friend class ZVApp;
  friend class ZVPlatformView;

  // The platform view is being destroyed and has unbound this view.
  void platformViewGone() {
    m_platformView = nullptr;
    m_ownsPlatformView = false;
  }

  ZVPlatformView *m_platformView;
  ZVAppNotificationListener *m_listener;  // not owned
  ScrollMethod m_scrollMethod;
  bool m_ownsPlatformView;  // set once ZVApp::createView has succeeded
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVAPPVIEW_H

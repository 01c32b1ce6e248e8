// The platform's side of one on-screen view: the window pixmap that the
// application view draws into, the application view bound to it, the times
// of the last 100 frames and the size changes passed on.
//
// A platform layer derives from ZVPlatformView and adds the window, input,
// invalidation and painting (on Windows CE one top-level window per view).
// ZVPlatformViewPublic is its public base, the type that windows inside
// views hand out.
//
// Ownership:
//   - the platform view owns its pixmap (setPixMap deletes the one it
//     replaces, the destructor the last one);
//   - an application view made by ZVApp::createView owns its platform view
//     from then on: deleting the application view deletes the platform view
//     too.  Until createView succeeds the caller keeps the platform view
//     (ZVApp::createView with a size deletes the one it made itself when the
//     view cannot be made);
//   - a platform view destroyed first (its window closed) asks the
//     application of its bound view to delete that view, which then no
//     longer refers to it.  A subclass whose operations the view's
//     destruction may reach calls releaseAppView() first in its own
//     destructor.
//
// Protocol (main thread only):
//   1. ZVPlatform::createPlatformView constructs it, and the platform layer
//      gives it its pixmap (setPixMap);
//   2. ZVApp::createView binds the application view (setAppView) and points
//      the view's redraw list at the pixmap;
//   3. show();
//   4. after each event the platform layer flushes the view: runFrames()
//      lets the application view draw while it needs frames (a bounded
//      number per flush), then the layer hands the area collected by
//      invalidate to the screen.
// Units: frame times are platform clock ticks (10 ms, ZVPlatform::getTime).
#ifndef ZV_PLATFORM_ZVPLATFORMVIEW_H
#define ZV_PLATFORM_ZVPLATFORMVIEW_H

#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "core/ZVSubString.h"

#include <cstdint>

namespace zorva {

class ZVAppView;
class ZVAudioPlayer;
class ZVMediaListener;
class ZVPixMap;
class ZVPlatform;
class ZVVideoPlayer;

// The kind of decoder a document asks a media player for; the values
// belong to the media players.
enum ZVMediaDecoderType : uint32_t;

// What paintInto hands the view's pixmap to: an object of the host's.
class ZVPixMapPainter {
public:
  virtual ~ZVPixMapPainter() {}
  virtual void paintPixMap(ZVPixMap *pixmap) = 0;
};

class ZVPlatformViewPublic {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVPlatformViewPublic() {}
  // Null where the platform has no player.
  virtual ZVVideoPlayer *createVideoPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                           uint32_t flags);
  virtual ZVAudioPlayer *createAudioPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                           uint32_t flags);
  virtual bool reservedQuery1();
  virtual void reservedAction1();
  // The native window handle; null where there is none.
  virtual void *getWindow();
};

class ZVPlatformView : public ZVPlatformViewPublic {
public:
  // Frames a flush draws at most: an application view that always needs a
  // frame gives the event loop back its turn after this many.
  static const uint32_t kMaxFramesPerFlush = 10;
  static const uint32_t kFrameTimeCount = 100;

  explicit ZVPlatformView(ZVPlatform &platform);
  ~ZVPlatformView() override;
  ZVPlatformView(const ZVPlatformView &) = delete;
  ZVPlatformView &operator=(const ZVPlatformView &) = delete;

  // --- operations, in table order ---------------------------------------------
  virtual void setTitle(const ZVSubString &title);
  // Binds the view (null detaches).  The first view bound to a view with a
  // pixmap is told resize with the clip rectangle's size as both sizes.  A
  // view that is unbound keeps no redraw list pointing at the pixmap.
  virtual void setAppView(ZVAppView *view);
  // Adds the area [drawing coordinates] to what the next flush shows.
  virtual void invalidate(const ZVRect<int> &area, bool updateNow) = 0;
  // Hands the pixmap to the painter.
  virtual void paintInto(ZVPixMapPainter &painter);
  virtual void reservedAction2();
  virtual bool reservedQuery2();
  virtual void reservedAction3();
  // Marks the view shown; true.
  virtual bool show();
  virtual void hide();

  // --- non-virtual members -----------------------------------------------------
  // Takes ownership of the pixmap and deletes the previous one (see the
  // source for the steps).  The current pointer again changes nothing.
  void setPixMap(ZVPixMap *pixmap);
  ZVPixMap *getPixMap() const { return m_pixmap; }
  ZVAppView *getAppView() const { return m_appView; }
  ZVPlatform *getPlatform() const { return m_platform; }
  bool isShown() const { return (m_flags & kShown) != 0; }

  // The ring of the last 100 frame times; index receives the next entry to
  // be written, which is the oldest.
  const uint32_t *getFrameTimes(uint8_t &index) const {
    index = m_frameIndex;
    return m_frameTimes;
  }
  // Whether the bound view has a frame to draw; false without one.
  bool needsRedraw();
  // One frame: records the time, and lets the bound view draw when it
  // needs a frame.
  void frameTick();
  // frameTick while the view needs a frame, at most maxFrames times;
  // answers the frames run.  needsRedraw() afterwards tells whether frames
  // are still owed (the layer then arranges another flush).
  uint32_t runFrames(uint32_t maxFrames = kMaxFramesPerFlush);

protected:
  // Has the application of the bound view delete it (the view is told
  // first that this platform view is going); nothing without one.
  void releaseAppView();

private:
  friend class ZVAppView;
  enum Flags : uint8_t {
    kShown = 1,
  };

  // The view's destructor: unbinds without calling into it.
  void appViewGone(ZVAppView *view);
  // Points the bound view's redraw list (if any) at pixmap.
  void retargetRedrawList(ZVAppView *view, ZVPixMap *pixmap);

  ZVAppView *m_appView;  // not owned, but see releaseAppView
  ZVPlatform *m_platform;
  ZVPixMap *m_pixmap;  // owned
  uint8_t m_flags;
  uint8_t m_frameIndex;  // 0..99, the next entry to write
  uint32_t m_frameTimes[kFrameTimeCount];
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVPLATFORMVIEW_H

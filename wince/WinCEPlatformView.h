// The Windows CE platform view: one top-level window of the class
// "ZorvaAppClass" covering the work area, with a DIB-section window pixmap
// that the application view draws into.
//
// The window's messages become application-view calls (keys, pointer,
// wheel, focus); WM_PAINT copies the paint rectangle of the pixmap to the
// screen; WM_SIZE gives the view a new pixmap of the new size (a pixmap that
// cannot be made leaves the old one).  After every message the class's
// window procedure flushes the view: the application view draws its frames
// (at most ZVPlatformView::kMaxFramesPerFlush; a view that still owes
// frames is flushed again at the next timer pass), then the area the frames
// invalidated goes to InvalidateRect without erasing, and to UpdateWindow
// when an immediate update was asked for.
//
// Protocol (main thread only): create (window and pixmap, or null) ->
// ZVApp::createView binds the application view -> show -> messages ->
// deletion by the application view that owns it, which destroys the window.
// When the window goes first (WM_DESTROY: closed, or its view is being
// deleted) the view lets go of it: the window's user data is cleared, so no
// later message reaches the view, and the view is not flushed or drawn
// again.  While the owner-mode loop runs, WM_DESTROY also posts the quit message.
//
// Coordinates: pointer positions are client pixels (the signed 16-bit words
// of lParam); the dirty rectangle is in the pixmap's drawing coordinates,
// which are the window's client coordinates.
#ifndef ZV_WINCE_WINCEPLATFORMVIEW_H
#define ZV_WINCE_WINCEPLATFORMVIEW_H

#include "core/ZVDeletedCheck.h"
#include "core/ZVRect.h"
#include "platform/ZVKey.h"
#include "platform/ZVPlatformView.h"
#include "platform/ZVTimer.h"

#include <cstdint>

struct HWND__;

namespace zorva {

class WinCEPixMap;
class WinCEPlatform;

class WinCEPlatformView : public ZVPlatformView, public ZVTimerListener {
public:
  // The view with its window and window pixmap; null (nothing left behind)
  // when either cannot be made.
  static WinCEPlatformView *create(WinCEPlatform &platform);
  // Lets go of the application view, then destroys the window.
  ~WinCEPlatformView() override;

  // --- platform view operations ---------------------------------------------
  // Both make a WinCEVideoPlayer on the view's window; the decoder type
  // and flags are not used.
  ZVVideoPlayer *createVideoPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                   uint32_t flags) override;
  ZVAudioPlayer *createAudioPlayer(ZVMediaListener &listener, ZVMediaDecoderType type,
                                   uint32_t flags) override;
  void *getWindow() override { return m_window; }
  // Owner mode only: the window text becomes "Zorva: " and the title
  // (UTF-8), at most 511 UTF-16 units in all.
  void setTitle(const ZVSubString &title) override;
  void invalidate(const ZVRect<int> &area, bool updateNow) override;
  // Shows the window with the platform's show command.
  bool show() override;

  // --- the window ------------------------------------------------------------
  // The view's part of the class's window procedure.
  intptr_t windowProc(HWND__ *window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Frames, then the dirty rectangle to Windows; see the top of this file.
  void flush();
  HWND__ *getWindowHandle() const { return m_window; }
  WinCEPixMap *getWindowPixMap() const { return m_windowPixMap; }
  // The union of what was invalidated since the last flush that drew.
  const ZVRect<int> &getDirtyRect() const { return m_dirty; }

  // The key event of a virtual key (state 0 up, 1 down) or a character
  // (state 2), with the modifiers held now.
  ZVKey translateKey(uint32_t code, ZVKey::KeyState state) const;
  // Shift, control and alt follow their keys.
  void trackModifiers(uint32_t code, bool down);

  // A flush that drew the most frames it may is continued here.
  void timerFired(ZVTimer &timer, uint32_t now) override;

private:
  explicit WinCEPlatformView(WinCEPlatform &platform);
  bool createWindow();
  void onSize(intptr_t lParam);
  // The window went: it and its pixmap are no longer drawn.
  void windowGone(HWND__ *window);

  WinCEPlatform *m_platform;
  HWND__ *m_window;               // null until created and once destroyed
  uint32_t m_modifiers;           // ModifierKey bits held: shift, control, alt
  WinCEPixMap *m_windowPixMap;    // the base's pixmap (the base owns it)
  ZVRect<int> m_dirty;            // empty: {INT_MAX, INT_MAX, INT_MIN, INT_MIN}
  bool m_updateNow;               // an immediate repaint was asked for
  bool m_flushing;                // a flush of this view runs
  bool m_destroying;              // the destructor runs: no more flushes
  int m_pressX, m_pressY;         // the last button press [client pixels]
  bool m_moved;                   // a move was seen since the last press
  ZVTimer m_moreFrames;           // armed while frames are owed
  ZVDeletedCheckHook m_deleted;   // for calls out that may delete the view
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCEPLATFORMVIEW_H

// The Windows CE media player: plays a URL through a DirectShow filter
// graph whose video window is a child of the platform view's window, and
// reports playing (2), paused (3), error (4) and ended (7) through its
// ZVMediaStateNotifier.  Audio-only media play the same way, without a
// video window.
//
// Protocol (main thread only): create -> load(url) builds the graph and
// pauses it -> start / play / pause / stop, positions, speed, location ->
// the graph's events arrive as message 0x803 (handleMessage) and become
// state changes -> the element deletes the player, which releases the
// graph.  load of another URL releases the old graph first.
//
// Message 0x803 names a player by its id, never by its address: players
// are in a table from creation to deletion, ids are never reused, and an
// id that is not in the table (a deleted player's, a forged one) is
// dropped.  The listener may delete the player from stateChanged; event
// handling then stops at once.
//
// Units: positions and durations in seconds (doubles), 100 ns units in the
// graph; the location is in the owner window's client pixels.  Every step
// writes a level-1 trace line "zorva::WinCEVideoPlayer::<function> ...";
// URLs are traced without user name and password.
#ifndef ZV_WINCE_WINCEVIDEOPLAYER_H
#define ZV_WINCE_WINCEVIDEOPLAYER_H

#include "core/ZVDeletedCheck.h"
#include "core/ZVRect.h"
#include "net/ZVUrl.h"
#include "platform/ZVMediaStateNotifier.h"
#include "platform/ZVVideoPlayer.h"

#include <cstdint>

struct HWND__;
struct IGraphBuilder;
struct IMediaControl;
struct IVideoWindow;
struct IMediaEventEx;
struct IMediaSeeking;

namespace zorva {

class WinCEVideoPlayer : public ZVVideoPlayer {
public:
  // The message the graph posts to the owner window; lParam is the id.
  static const unsigned kEventMessage = 0x803;

  // Null when memory runs out.
  static WinCEVideoPlayer *create(ZVMediaListener &listener, HWND__ *owner);
  // Releases the graph (seeking, events, video window, control, builder,
  // then COM), then leaves the table.
  ~WinCEVideoPlayer() override;

  // Message 0x803: the player with that id handles its events; unknown ids
  // are ignored.
  static void handleMessage(intptr_t id);
  // Players alive now (for tests).
  static unsigned livePlayers();

  // --- player operations ------------------------------------------------------
  void load(const ZVUrl &url) override;
  void start() override;
  void stop() override;
  void pause() override;
  void play() override;
  bool isPaused() override;
  double getPosition() override;
  void setPosition(double seconds) override;
  double getDuration() override;
  void setStoredTime(double time) override;
  double getSpeed() override;
  void setSpeed(double rate) override;
  void setLocation(const ZVRect<int> &location) override;
  void setAspectFlags(bool keepAspect, bool second) override;
  // The native size [pixels]; 0 while unknown.
  uint32_t getVideoWidth() override;
  uint32_t getVideoHeight() override;

  // --- the graph --------------------------------------------------------------
  // Builds the graph for the URL; true when it exists.  A failure releases
  // what was obtained (COM included) and leaves no graph.
  bool buildFilterGraph();
  // Places the video window in the location, letterboxed when the aspect is
  // kept and the native size known.
  void updateVideoWindow();
  // Reads the native size from the graph, then places the window again.
  void videoSizeChanged();
  // Drains the graph's events.
  void handleEvent();

  ZVMediaStateNotifier &notifier() { return m_notifier; }
  intptr_t id() const { return m_id; }
  const ZVRect<int> &location() const { return m_location; }

private:
  WinCEVideoPlayer(ZVMediaListener &listener, HWND__ *owner);
  // Releases every interface in the destructor's order, COM last (only when
  // this player started it); the player can build a graph again.
  void releaseGraph();
  // The build from CoCreateInstance on; false where a step fails.
  bool buildSteps();
  // The URL without user information, for trace lines.
  ZVString tracedUrl() const;

  ZVUrl m_url;
  ZVMediaStateNotifier m_notifier;
  ZVRect<int> m_location;  // empty (INT_MAX, INT_MAX, INT_MIN, INT_MIN) until set
  int m_videoWidth;        // [pixels]; -1 until known
  int m_videoHeight;
  IGraphBuilder *m_graph;
  IMediaControl *m_control;
  IVideoWindow *m_window;
  IMediaEventEx *m_events;
  IMediaSeeking *m_seeking;
  HWND__ *m_owner;
  bool m_comStarted;  // this player's CoInitializeEx succeeded
  intptr_t m_id;      // in the table of players
  WinCEVideoPlayer *m_next;
  WinCEVideoPlayer *m_previous;
  ZVDeletedCheckHook m_deletedHook;
};

}  // namespace zorva

#endif  // ZV_WINCE_WINCEVIDEOPLAYER_H

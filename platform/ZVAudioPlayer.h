// The interface of a platform's media players.  The application view asks
// its platform view for a player (ZVAppView::createAudioPlayer /
// createVideoPlayer); the element that asked owns it and deletes it.
//
// Protocol (main thread): load(url) prepares the media and leaves it paused;
// start / play run it, pause pauses, stop stops it; the platform player
// reports state changes through its ZVMediaStateNotifier.  Times are in
// seconds (doubles); rates are multiples of the normal speed.  The defaults
// here are those of a player without a position source: -1.0 for position,
// duration and speed, nothing for the setters.
#ifndef ZV_PLATFORM_ZVAUDIOPLAYER_H
#define ZV_PLATFORM_ZVAUDIOPLAYER_H

#include "core/ZVMemory.h"

#include <cstdint>

namespace zorva {

class ZVMediaListener;
class ZVUrl;

class ZVAudioPlayer {
public:
  ZV_MEMORY_OPERATORS

  // Bits of flags().
  enum : uint8_t {
    kKeepAspect = 2,     // keep the video's aspect ratio inside its location
    kSecondDisplay = 4,  // stored only
  };

  explicit ZVAudioPlayer(ZVMediaListener &listener)
      : m_listener(&listener), m_storedTime(0.0), m_flags(kKeepAspect) {}
  // Releases nothing of its own.
  virtual ~ZVAudioPlayer() {}
  ZVAudioPlayer(const ZVAudioPlayer &) = delete;
  ZVAudioPlayer &operator=(const ZVAudioPlayer &) = delete;

  // --- operations, in table order ---------------------------------------------
  virtual void load(const ZVUrl &url) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual void play() = 0;
  virtual bool isPaused() = 0;
  virtual void reservedAction1();
  // [s]; -1.0 when unknown.
  virtual double getPosition();
  virtual void setPosition(double seconds);
  // [s]; -1.0 when unknown.
  virtual double getDuration();
  virtual double getStoredTime();
  virtual void setStoredTime(double time);
  // Multiple of the normal rate; -1.0 when unknown.
  virtual double getSpeed();
  virtual void setSpeed(double rate);
  virtual void reservedAction2();

  ZVMediaListener &listener() const { return *m_listener; }
  uint8_t flags() const { return m_flags; }

protected:
  ZVMediaListener *m_listener;
  double m_storedTime;  // [s]
  uint8_t m_flags;      // kKeepAspect | kSecondDisplay
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVAUDIOPLAYER_H

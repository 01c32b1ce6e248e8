// The interface of a platform's video players: an audio player that also
// places its picture.  The location is a screen rectangle in the owner
// window's coordinates; the native size is in pixels, 0 while unknown.
// Every video player supplies its own destructor.
#ifndef ZV_PLATFORM_ZVVIDEOPLAYER_H
#define ZV_PLATFORM_ZVVIDEOPLAYER_H

#include "core/ZVRect.h"
#include "platform/ZVAudioPlayer.h"

namespace zorva {

class ZVVideoPlayer : public ZVAudioPlayer {
public:
  explicit ZVVideoPlayer(ZVMediaListener &listener) : ZVAudioPlayer(listener) {}
  virtual ~ZVVideoPlayer() = 0;

  // --- operations after those of ZVAudioPlayer, in table order ---------------
  // Writes 0 and answers true.
  virtual bool getDefaultValue(uint32_t &value);
  virtual void setLocation(const ZVRect<int> &location);
  virtual bool reservedQuery();
  virtual void reservedAction();
  // Stores the flags as kKeepAspect and kSecondDisplay.
  virtual void setAspectFlags(bool keepAspect, bool second);
  // [pixels]; 0 while unknown.
  virtual uint32_t getVideoWidth();
  virtual uint32_t getVideoHeight();
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVVIDEOPLAYER_H

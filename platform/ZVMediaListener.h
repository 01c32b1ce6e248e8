// The owner of a media player (an audio or video element of a document):
// told each change of the player's state through the player's notifier.
// The listener may delete the player from stateChanged; the player then
// touches nothing of itself after the call.
#ifndef ZV_PLATFORM_ZVMEDIALISTENER_H
#define ZV_PLATFORM_ZVMEDIALISTENER_H

namespace zorva {

class ZVMediaStateNotifier;

class ZVMediaListener {
public:
  virtual ~ZVMediaListener() {}
  // The notifier's state is the new one (never 0).
  virtual void stateChanged(ZVMediaStateNotifier &notifier) = 0;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVMEDIALISTENER_H

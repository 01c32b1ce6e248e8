// The media players' defaults.  See ZVAudioPlayer.h and ZVVideoPlayer.h.
#include "platform/ZVAudioPlayer.h"

#include "platform/ZVVideoPlayer.h"

namespace zorva {

// --- ZVAudioPlayer -------------------------------------------------------------

void ZVAudioPlayer::reservedAction1() {}
double ZVAudioPlayer::getPosition() { return -1.0; }
void ZVAudioPlayer::setPosition(double) {}
double ZVAudioPlayer::getDuration() { return -1.0; }
double ZVAudioPlayer::getStoredTime() { return m_storedTime; }
void ZVAudioPlayer::setStoredTime(double time) { m_storedTime = time; }
double ZVAudioPlayer::getSpeed() { return -1.0; }
void ZVAudioPlayer::setSpeed(double) {}
void ZVAudioPlayer::reservedAction2() {}

// --- ZVVideoPlayer -------------------------------------------------------------

ZVVideoPlayer::~ZVVideoPlayer() {}

bool ZVVideoPlayer::getDefaultValue(uint32_t &value) {
  value = 0;
  return true;
}

void ZVVideoPlayer::setLocation(const ZVRect<int> &) {}
bool ZVVideoPlayer::reservedQuery() { return false; }
void ZVVideoPlayer::reservedAction() {}

void ZVVideoPlayer::setAspectFlags(bool keepAspect, bool second) {
  m_flags = static_cast<uint8_t>((m_flags & ~(kKeepAspect | kSecondDisplay)) |
                                 (keepAspect ? kKeepAspect : 0) | (second ? kSecondDisplay : 0));
}

uint32_t ZVVideoPlayer::getVideoWidth() { return 0; }
uint32_t ZVVideoPlayer::getVideoHeight() { return 0; }

}  // namespace zorva

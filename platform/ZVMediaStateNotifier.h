// A media player's state as its listener hears it.  The player sets the
// state after each control call or event; the listener is told changes
// only, and never the return to 0 (no state).  Main thread only.
#ifndef ZV_PLATFORM_ZVMEDIASTATENOTIFIER_H
#define ZV_PLATFORM_ZVMEDIASTATENOTIFIER_H

#include <cstdint>

namespace zorva {

class ZVMediaListener;

class ZVMediaStateNotifier {
public:
  // Player states.
  enum : uint32_t {
    kNone = 0,     // nothing loaded or told yet
    kPlaying = 2,  // the media runs
    kPaused = 3,   // loaded and paused (where load leaves it)
    kError = 4,    // the media failed while playing
    kEnded = 7,    // the media played to its end
  };

  explicit ZVMediaStateNotifier(ZVMediaListener &listener)
      : m_listener(&listener), m_state(kNone) {}
  ZVMediaStateNotifier(const ZVMediaStateNotifier &) = delete;
  ZVMediaStateNotifier &operator=(const ZVMediaStateNotifier &) = delete;

  // Stores a state that differs from the current one and, unless it is 0,
  // tells the listener (which may delete the player owning this notifier).
  void set(uint32_t state);
  uint32_t state() const { return m_state; }
  ZVMediaListener &listener() const { return *m_listener; }

private:
  ZVMediaListener *m_listener;
  uint32_t m_state;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_ZVMEDIASTATENOTIFIER_H

// Plug-in modules and their use counts; see ZVPluginLibrary.h.
#include "platform/plugins/ZVPluginLibrary.h"

#include <cstring>

namespace zorva {

ZVPluginLibrary::ZVPluginLibrary() : m_useCount(0), m_unloadTimer(*this), m_flags(0) {
  std::memset(&m_functions, 0, sizeof m_functions);
  m_functions.size = sizeof m_functions;
}

ZVPluginLibrary::~ZVPluginLibrary() {}

void ZVPluginLibrary::timerFired(ZVTimer &, uint32_t) { dropUse(); }

void ZVPluginLibrary::addUse(ZVPluginClient &client) {
  if (m_useCount++ != 0)
    return;
  if (load(client))
    m_flags |= LOADED;
  else
    m_flags &= static_cast<uint8_t>(~LOADED);
}

void ZVPluginLibrary::deferRelease() {
  if (m_useCount == 1)
    m_unloadTimer.triggerIn(1);
  else if (m_useCount > 1)
    --m_useCount;
}

void ZVPluginLibrary::dropUse() {
  if (m_useCount == 0 || --m_useCount != 0)
    return;
  unload();
  m_flags &= static_cast<uint8_t>(~LOADED);
}

void ZVPluginLibrary::destroy() {
  m_unloadTimer.disable();
  dropUse();
  delete this;
}

}  // namespace zorva

// One running plug-in instance: the NPP record the plug-in knows, the calls
// into the plug-in through its module's function table, its timers and its
// streams.
//
// Protocol: made for a client and a module (it registers itself in the
// client and takes a use of the module, which loads it the first time);
// newInstance calls NPP_New and marks the instance created; then the host
// gives it its window and events and the plug-in schedules timers and asks
// for streams; the client deletes it.  Window, event, timer and stream
// calls need a created instance of a loaded module, and nothing is called
// through a missing entry.  Destruction ends the live streams
// (NPRES_USER_BREAK) and calls NPP_Destroy, then deletes the timers and
// streams and gives the module's use back (deferred by a tick).
//
// Rectangles are in pixels; the plug-in's clip rectangle is 16-bit and
// saturates.  Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGININSTANCE_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGININSTANCE_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "net/ZVUrl.h"
#include "platform/plugins/ZVNpapi.h"

#include <cstdint>

namespace zorva {

class ZVPluginClient;
class ZVPluginLibrary;
class ZVPluginStream;
class ZVPluginTimer;

// The platform's event record, handed unchanged to NPP_HandleEvent.
typedef NPEvent ZVPluginEvent;

class ZVPluginInstance {
public:
  ZV_MEMORY_OPERATORS

  enum Flags : uint8_t {
    CREATED = 1,     // NPP_New succeeded
    WINDOWLESS = 2,  // the plug-in draws into the host's drawable
  };

  ZVPluginInstance(ZVPluginClient &client, ZVPluginLibrary &module);
  virtual ~ZVPluginInstance();
  ZVPluginInstance(const ZVPluginInstance &) = delete;
  ZVPluginInstance &operator=(const ZVPluginInstance &) = delete;

  // NPP_New in embedded mode; false (no plug-in instance left) when the
  // module is not loaded, lacks newp, destroy or getvalue, or
  // the plug-in refuses.
  virtual bool newInstance(const ZVString &type, int16_t argc, char *argn[], char *argv[]);
  // Windowless: the clip rectangle in absolute coordinates, type drawable,
  // true.  Windowed: false (a platform that embeds windows supplies one).
  virtual bool prepareWindow(NPWindow *window, bool windowed);
  virtual void reservedOperation1();
  virtual void reservedOperation2();
  // True when the plug-in handled the event.
  virtual bool handleEvent(ZVPluginEvent &event);
  // The timer's id (1, 2, ...), or 0 when none was made.
  virtual uint32_t scheduleTimer(uint32_t interval, bool repeat, void (*function)(NPP, uint32_t));
  virtual void unscheduleTimer(uint32_t id);
  virtual bool reservedQuery(uint32_t *record);

  // The rectangle is left, top, right, bottom; an inverted one answers
  // false, an empty one true without calling the plug-in.
  bool setWindow(const ZVRect<int> &rect);
  void setWindowed(bool windowed);
  bool isWindowed() const { return (m_flags & WINDOWLESS) == 0; }
  bool isCreated() const { return (m_flags & CREATED) != 0; }

  const ZVUrl &getBaseUrl() const { return m_baseUrl; }
  void setBaseUrl(const ZVUrl &url) { m_baseUrl = url; }

  // Start a stream of the URL (already resolved); an NPAPI error when the
  // request is refused, in which case nothing was called in the plug-in.
  // With `notify`, the plug-in hears NPP_URLNotify once however the
  // request ends.
  NPError loadStream(const ZVUrl &url, const ZVString &mimeType, bool notify, void *notifyData);
  NPError postStream(const ZVUrl &url, const ZVString &data, bool notify, void *notifyData);

  NPP getNPP() { return &m_npp; }
  const NPPluginFuncs &getFunctions() const { return *m_functions; }
  ZVPluginLibrary &getModule() const { return *m_module; }
  ZVPluginClient &getClient() const { return *m_client; }
  const NPWindow &getWindow() const { return m_window; }
  unsigned int getTimerCount() const { return m_timers.getCount(); }
  unsigned int getStreamCount() const { return m_streams.getCount(); }

  // For the timers and streams: take one out of its list and delete it.
  void removeTimer(ZVPluginTimer *timer);
  void removeStream(ZVPluginStream *stream);

private:
  bool isUsable() const;
  bool hasStreamFunctions() const;
  NPError startStream(const ZVUrl &url, const char *type, const ZVString *body, bool notify,
                      void *notifyData);

  NPP_t m_npp;                         // pdata the plug-in's, ndata the client
  const NPPluginFuncs *m_functions;    // the module's
  ZVPluginLibrary *m_module;           // one use held
  ZVPluginClient *m_client;            // the owner
  ZVArray<ZVPluginTimer *, 1> m_timers;
  uint32_t m_nextTimerId;              // never reused
  ZVArray<ZVPluginStream *, 1> m_streams;
  NPWindow m_window;
  ZVUrl m_baseUrl;
  uint8_t m_flags;
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGININSTANCE_H

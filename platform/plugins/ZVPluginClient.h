// The host's side of one plug-in instance, and the host functions (NPN_*)
// that plug-ins call.
//
// The host derives one client class per embedded plug-in: it answers the
// browser function table (getBrowserFuncs; fillBrowserFuncs builds one from
// the statics below), its window and values, and redraw requests.  The
// client owns its ZVPluginInstance, which registers itself in the client
// when it is made; deleting the client deletes the instance (so the plug-in
// instance is destroyed) and drops any queued asynchronous calls.
//
// The statics find their client through the NPP record's ndata.  Every
// static runs on the main thread (plug-ins call them from their own
// callbacks) except pluginThreadAsyncCall, which any thread may call
// between NPP_New and NPP_Destroy of its instance: the call is queued under
// the client's recursive lock and run on the main thread by the client's
// callback, oldest first, one at a time and without the lock, so that a
// call queued meanwhile (by a queued function too) runs in the same
// callback.  The lock is never held while another lock is taken or a
// queued function runs.  A queued function must not delete its client.
//
// URL requests are resolved against the instance's base URL (RFC 3986);
// only http, https and data URLs are fetched.  A request answered with an
// error calls nothing in the plug-in.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINCLIENT_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINCLIENT_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "platform/ZVCallback.h"
#include "platform/plugins/ZVNpapi.h"

#include <pthread.h>
#include <cstdint>

namespace zorva {

class ZVPluginInstance;
class ZVUrl;

class ZVPluginClient : public ZVCallbackListener {
public:
  ZV_MEMORY_OPERATORS

  ZVPluginClient();
  // Deletes the instance, then the queued calls, then the callback.
  ~ZVPluginClient() override;
  ZVPluginClient(const ZVPluginClient &) = delete;
  ZVPluginClient &operator=(const ZVPluginClient &) = delete;

  // Runs the queued asynchronous calls (main thread).
  void callback(const ZVCallback &callback) override;
  // The host's function table handed to the plug-in's NP_Initialize.  The
  // plug-in keeps it until NP_Shutdown, beyond the client that loaded the
  // module: it must outlive every client (one static table serves).
  virtual NPNetscapeFuncs *getBrowserFuncs() = 0;
  virtual void reservedOperation();
  // True when the host answers the variable; `error` is then the answer.
  virtual bool getValue(NPP npp, NPNVariable variable, void *value, NPError &error) = 0;
  // NPPVpluginWindowBool makes the instance windowed when the value is not
  // null; other variables are accepted and ignored.  Needs an instance.
  virtual NPError setValue(NPPVariable variable, void *value);
  virtual void invalidateRect(NPRect *rect);
  virtual void forceRedraw();

  ZVPluginInstance *getInstance() const { return m_instance; }

  // A table of every host function this library offers, size field set.
  static void fillBrowserFuncs(NPNetscapeFuncs &functions);

  // --- The host functions --------------------------------------------------
  static NPError ZV_NP_CALL getUrl(NPP npp, const char *url, const char *target);
  static NPError ZV_NP_CALL getUrlNotify(NPP npp, const char *url, const char *target,
                                         void *notifyData);
  static NPError ZV_NP_CALL postUrl(NPP npp, const char *url, const char *target,
                                    uint32_t length, const char *buffer, NPBool file);
  static NPError ZV_NP_CALL postUrlNotify(NPP npp, const char *url, const char *target,
                                          uint32_t length, const char *buffer, NPBool file,
                                          void *notifyData);
  // The client's answer; then the plug-in manager's when one exists (it is
  // never made here); otherwise NPERR_GENERIC_ERROR.  0 only when a value
  // was written.
  static NPError ZV_NP_CALL getValue(NPP npp, NPNVariable variable, void *value);
  static NPError ZV_NP_CALL setValue(NPP npp, NPPVariable variable, void *value);
  static void ZV_NP_CALL invalidateRect(NPP npp, NPRect *rect);
  static void ZV_NP_CALL forceRedraw(NPP npp);
  static uint32_t ZV_NP_CALL scheduleTimer(NPP npp, uint32_t interval, NPBool repeat,
                                           void (*function)(NPP, uint32_t));
  static void ZV_NP_CALL unscheduleTimer(NPP npp, uint32_t id);
  static void ZV_NP_CALL pluginThreadAsyncCall(NPP npp, void (*function)(void *), void *data);

private:
  friend class ZVPluginInstance;

  struct AsyncCall {
    void (*function)(void *);
    void *data;
  };

  static ZVPluginClient *clientOf(NPP npp);
  // The shared path of the four URL requests.
  static NPError request(NPP npp, const char *url, const char *target, const char *post,
                         uint32_t length, NPBool file, bool notify, void *notifyData);
  void queue(void (*function)(void *), void *data);

  ZVPluginInstance *m_instance;  // owned; set by the instance
  ZVCallback m_callback;         // runs the queued calls
  pthread_mutex_t m_lock;        // recursive; guards m_asyncCalls
  ZVArray<AsyncCall, 1> *m_asyncCalls;  // oldest first; made on first use
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINCLIENT_H

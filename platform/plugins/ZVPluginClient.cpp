// The host's side of a plug-in instance; see ZVPluginClient.h.
#include "platform/plugins/ZVPluginClient.h"

#include "core/ZVString.h"
#include "net/ZVUrl.h"
#include "platform/internal/ZVRecursiveMutex.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/ZVPluginManager.h"

#include <cstring>

namespace zorva {

ZVPluginClient::ZVPluginClient() : m_instance(nullptr), m_callback(*this), m_asyncCalls(nullptr) {
  zv_initRecursiveMutex(m_lock);
}

ZVPluginClient::~ZVPluginClient() {
  delete m_instance;  // clears m_instance
  delete m_asyncCalls;
  pthread_mutex_destroy(&m_lock);
}

void ZVPluginClient::reservedOperation() {}

NPError ZVPluginClient::setValue(NPPVariable variable, void *value) {
  if (!m_instance)
    return NPERR_INVALID_INSTANCE_ERROR;
  if (variable == NPPVpluginWindowBool)
    m_instance->setWindowed(value != nullptr);
  return NPERR_NO_ERROR;
}

void ZVPluginClient::invalidateRect(NPRect *) {}

void ZVPluginClient::forceRedraw() {}

void ZVPluginClient::fillBrowserFuncs(NPNetscapeFuncs &f) {
  std::memset(&f, 0, sizeof f);
  f.size = sizeof f;
  f.version = 22;  // the interface revision whose entries the table carries
  f.geturl = getUrl;
  f.posturl = postUrl;
  f.geturlnotify = getUrlNotify;
  f.posturlnotify = postUrlNotify;
  f.getvalue = getValue;
  f.setvalue = setValue;
  f.invalidaterect = invalidateRect;
  f.forceredraw = forceRedraw;
  f.pluginthreadasynccall = pluginThreadAsyncCall;
  f.scheduletimer = scheduleTimer;
  f.unscheduletimer = unscheduleTimer;
}

// --- Asynchronous calls --------------------------------------------------------

void ZVPluginClient::queue(void (*function)(void *), void *data) {
  pthread_mutex_lock(&m_lock);
  if (!m_asyncCalls)
    m_asyncCalls = new ZVArray<AsyncCall, 1>();
  const bool queued = m_asyncCalls && m_asyncCalls->append(AsyncCall{function, data});
  pthread_mutex_unlock(&m_lock);
  // A call that cannot be stored is dropped.
  if (queued)
    m_callback.requestCallback();
}

void ZVPluginClient::callback(const ZVCallback &) {
  for (;;) {
    pthread_mutex_lock(&m_lock);
    if (!m_asyncCalls || m_asyncCalls->isEmpty()) {
      pthread_mutex_unlock(&m_lock);
      return;
    }
    const AsyncCall call = (*m_asyncCalls)[0];
    m_asyncCalls->removeAt(0);
    pthread_mutex_unlock(&m_lock);
    call.function(call.data);
  }
}

// --- The host functions ----------------------------------------------------------

ZVPluginClient *ZVPluginClient::clientOf(NPP npp) {
  return npp ? static_cast<ZVPluginClient *>(npp->ndata) : nullptr;
}

NPError ZVPluginClient::request(NPP npp, const char *url, const char *target, const char *post,
                                uint32_t length, NPBool file, bool notify, void *notifyData) {
  ZVPluginClient *client = clientOf(npp);
  if (!client)
    return NPERR_INVALID_INSTANCE_ERROR;
  ZVPluginInstance *instance = client->m_instance;
  if (!instance || !instance->isCreated())
    return NPERR_GENERIC_ERROR;
  // Requests for a target window and file posts are not supported.
  if (target || file)
    return NPERR_INVALID_PARAM;
  if (!url)
    return NPERR_INVALID_URL;
  if (post && length > ZVString::kMaxLength)
    return NPERR_INVALID_PARAM;
  const ZVString text(url);
  if (text.isNull())
    return NPERR_OUT_OF_MEMORY_ERROR;
  const ZVUrl resolved(instance->getBaseUrl(), ZVUrl(text, false));
  const ZVString &scheme = resolved.getScheme();
  if (!scheme.equalsNoCase("http") && !scheme.equalsNoCase("https") &&
      !scheme.equalsNoCase("data"))
    return NPERR_INVALID_URL;
  if (!post || length == 0)  // an empty post is a plain GET
    return instance->loadStream(resolved, ZVString(), notify, notifyData);
  const ZVString data(post, static_cast<int>(length));
  if (data.isNull())
    return NPERR_OUT_OF_MEMORY_ERROR;
  return instance->postStream(resolved, data, notify, notifyData);
}

NPError ZVPluginClient::getUrl(NPP npp, const char *url, const char *target) {
  return request(npp, url, target, nullptr, 0, false, false, nullptr);
}

NPError ZVPluginClient::getUrlNotify(NPP npp, const char *url, const char *target,
                                     void *notifyData) {
  return request(npp, url, target, nullptr, 0, false, true, notifyData);
}

NPError ZVPluginClient::postUrl(NPP npp, const char *url, const char *target, uint32_t length,
                                const char *buffer, NPBool file) {
  if (length && !buffer)
    return clientOf(npp) ? NPERR_INVALID_PARAM : NPERR_INVALID_INSTANCE_ERROR;
  return request(npp, url, target, buffer ? buffer : "", length, file, false, nullptr);
}

NPError ZVPluginClient::postUrlNotify(NPP npp, const char *url, const char *target,
                                      uint32_t length, const char *buffer, NPBool file,
                                      void *notifyData) {
  if (length && !buffer)
    return clientOf(npp) ? NPERR_INVALID_PARAM : NPERR_INVALID_INSTANCE_ERROR;
  return request(npp, url, target, buffer ? buffer : "", length, file, true, notifyData);
}

NPError ZVPluginClient::getValue(NPP npp, NPNVariable variable, void *value) {
  if (ZVPluginClient *client = clientOf(npp)) {
    NPError error = NPERR_GENERIC_ERROR;
    if (client->getValue(npp, variable, value, error))
      return error;
  }
  if (ZVPluginManagerInterface *manager = ZVPluginManagerInterface::existingInstance())
    return static_cast<ZVPluginManager *>(manager)->getValue(npp, variable, value);
  return NPERR_GENERIC_ERROR;
}

NPError ZVPluginClient::setValue(NPP npp, NPPVariable variable, void *value) {
  ZVPluginClient *client = clientOf(npp);
  return client ? client->setValue(variable, value) : static_cast<NPError>(NPERR_NO_ERROR);
}

void ZVPluginClient::invalidateRect(NPP npp, NPRect *rect) {
  if (ZVPluginClient *client = clientOf(npp))
    client->invalidateRect(rect);
}

void ZVPluginClient::forceRedraw(NPP npp) {
  if (ZVPluginClient *client = clientOf(npp))
    client->forceRedraw();
}

uint32_t ZVPluginClient::scheduleTimer(NPP npp, uint32_t interval, NPBool repeat,
                                       void (*function)(NPP, uint32_t)) {
  ZVPluginClient *client = clientOf(npp);
  if (!client || !client->m_instance || !function)
    return 0;
  return client->m_instance->scheduleTimer(interval, repeat != 0, function);
}

void ZVPluginClient::unscheduleTimer(NPP npp, uint32_t id) {
  ZVPluginClient *client = clientOf(npp);
  if (client && client->m_instance)
    client->m_instance->unscheduleTimer(id);
}

void ZVPluginClient::pluginThreadAsyncCall(NPP npp, void (*function)(void *), void *data) {
  ZVPluginClient *client = clientOf(npp);
  if (client && function)
    client->queue(function, data);
}

}  // namespace zorva

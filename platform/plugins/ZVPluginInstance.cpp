// Plug-in instances; see ZVPluginInstance.h.
#include "platform/plugins/ZVPluginInstance.h"

#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginLibrary.h"
#include "platform/plugins/ZVPluginStream.h"
#include "platform/plugins/ZVPluginTimer.h"
#include "platform/plugins/internal/ZVPluginPost.h"
#include "platform/plugins/internal/ZVPluginText.h"

#include <cstring>

namespace zorva {

namespace {

// A NUL-terminated copy, also of the empty text; null when memory runs
// out.  Freed with ZVString::freeCString.
char *cStringOf(const ZVSubString &s) {
  char *c = static_cast<char *>(zvmalloc(s.getLength() + 1u));
  if (c) {
    if (s.getLength())
      std::memcpy(c, s.getChars(), s.getLength());
    c[s.getLength()] = 0;
  }
  return c;
}

uint16_t saturate16(int64_t v) {
  return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

}  // namespace

ZVPluginInstance::ZVPluginInstance(ZVPluginClient &client, ZVPluginLibrary &module)
    : m_functions(&module.getFunctions()),
      m_module(&module),
      m_client(&client),
      m_nextTimerId(1),
      m_flags(0) {
  m_npp.pdata = nullptr;
  m_npp.ndata = &client;
  std::memset(&m_window, 0, sizeof m_window);
  client.m_instance = this;
  module.addUse(client);
}

ZVPluginInstance::~ZVPluginInstance() {
  if (isCreated()) {
    // Live streams end before the plug-in instance does.
    while (!m_streams.isEmpty()) {
      ZVPluginStream *stream = m_streams[m_streams.getCount() - 1];
      m_streams.removeAt(m_streams.getCount() - 1);
      stream->end(NPRES_USER_BREAK);
      delete stream;
    }
    m_functions->destroy(&m_npp, nullptr);
    m_flags &= static_cast<uint8_t>(~CREATED);
  }
  for (unsigned int i = m_timers.getCount(); i-- > 0;)
    delete m_timers[i];
  m_timers.clear();
  for (unsigned int i = m_streams.getCount(); i-- > 0;)
    delete m_streams[i];
  m_streams.clear();
  m_module->deferRelease();
  if (m_client->m_instance == this)
    m_client->m_instance = nullptr;
}

bool ZVPluginInstance::isUsable() const { return isCreated() && m_module->isLoaded(); }

bool ZVPluginInstance::newInstance(const ZVString &type, int16_t argc, char *argn[],
                                   char *argv[]) {
  if (isCreated() || !m_module->isLoaded())
    return false;
  const NPPluginFuncs &f = *m_functions;
  if (!f.newp || !f.destroy || !f.getvalue)
    return false;
  if (argc < 0 || (argc > 0 && (!argn || !argv)))
    return false;
  char *copy = cStringOf(ZVSubString(type));
  if (!copy)
    return false;
  const NPError error = f.newp(copy, &m_npp, NP_EMBED, argc, argn, argv, nullptr);
  ZVString::freeCString(copy);
  if (error != NPERR_NO_ERROR)
    return false;
  m_flags |= CREATED;
  return true;
}

bool ZVPluginInstance::prepareWindow(NPWindow *window, bool windowed) {
  if (windowed)
    return false;
  window->clipRect.top = saturate16(window->y);
  window->clipRect.left = saturate16(window->x);
  window->clipRect.bottom = saturate16(static_cast<int64_t>(window->y) + window->height);
  window->clipRect.right = saturate16(static_cast<int64_t>(window->x) + window->width);
  window->type = NPWindowTypeDrawable;
  return true;
}

void ZVPluginInstance::reservedOperation1() {}

void ZVPluginInstance::reservedOperation2() {}

bool ZVPluginInstance::reservedQuery(uint32_t *record) {
  record[2] = 0;
  return true;
}

bool ZVPluginInstance::setWindow(const ZVRect<int> &rect) {
  if (!isUsable() || !m_functions->setwindow)
    return false;
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  if (width < 0 || height < 0)
    return false;
  if (width == 0 || height == 0)
    return true;
  m_window.x = rect.left;
  m_window.y = rect.top;
  m_window.width = static_cast<uint32_t>(width);
  m_window.height = static_cast<uint32_t>(height);
  m_window.clipRect.top = 0;
  m_window.clipRect.left = 0;
  m_window.clipRect.bottom = saturate16(height);
  m_window.clipRect.right = saturate16(width);
  if (isWindowed()) {
    m_window.type = NPWindowTypeWindow;
    if (!prepareWindow(&m_window, true))
      return false;
  } else {
    m_window.type = NPWindowTypeDrawable;
    m_window.window = nullptr;
  }
  return m_functions->setwindow(&m_npp, &m_window) == NPERR_NO_ERROR;
}

void ZVPluginInstance::setWindowed(bool windowed) {
  if (windowed)
    m_flags &= static_cast<uint8_t>(~WINDOWLESS);
  else
    m_flags |= WINDOWLESS;
}

bool ZVPluginInstance::handleEvent(ZVPluginEvent &event) {
  if (!isUsable() || !m_functions->event)
    return false;
  return m_functions->event(&m_npp, &event) != 0;
}

// --- Timers ----------------------------------------------------------------------

uint32_t ZVPluginInstance::scheduleTimer(uint32_t interval, bool repeat,
                                         void (*function)(NPP, uint32_t)) {
  if (!isUsable() || !function || m_nextTimerId == 0)
    return 0;
  ZVPluginTimer *timer = new ZVPluginTimer(*this, interval, m_nextTimerId, repeat, function);
  if (!timer || !m_timers.append(timer)) {
    delete timer;
    return 0;
  }
  timer->arm();
  return m_nextTimerId++;
}

void ZVPluginInstance::unscheduleTimer(uint32_t id) {
  for (unsigned int i = 0; i < m_timers.getCount(); ++i)
    if (m_timers[i]->getId() == id)
      m_timers[i]->cancel();
}

void ZVPluginInstance::removeTimer(ZVPluginTimer *timer) {
  m_timers.remove(timer);
  delete timer;
}

// --- Streams ---------------------------------------------------------------------

bool ZVPluginInstance::hasStreamFunctions() const {
  const NPPluginFuncs &f = *m_functions;
  return f.newstream && f.writeready && f.write && f.destroystream;
}

NPError ZVPluginInstance::loadStream(const ZVUrl &url, const ZVString &mimeType, bool notify,
                                     void *notifyData) {
  char *type = cStringOf(ZVSubString(mimeType));
  if (!type)
    return NPERR_OUT_OF_MEMORY_ERROR;
  const NPError error = startStream(url, type, nullptr, notify, notifyData);
  ZVString::freeCString(type);
  return error;
}

NPError ZVPluginInstance::postStream(const ZVUrl &url, const ZVString &data, bool notify,
                                     void *notifyData) {
  if (data.isEmpty())
    return loadStream(url, ZVString(), notify, notifyData);
  return startStream(url, nullptr, &data, notify, notifyData);
}

NPError ZVPluginInstance::startStream(const ZVUrl &url, const char *type, const ZVString *data,
                                      bool notify, void *notifyData) {
  if (!isUsable())
    return NPERR_INVALID_INSTANCE_ERROR;
  if (!hasStreamFunctions())
    return NPERR_INVALID_FUNCTABLE_ERROR;
  // Everything that can refuse the request happens before the plug-in hears
  // of it: the split of the data, its header lines, the fetch.
  ZVSubString headers, body;
  if (data && !zv_splitPluginPost(ZVSubString(*data), headers, body))
    return NPERR_INVALID_PARAM;
  ZVPluginPostHeader header;
  bool ok = true;
  for (ZVSubString rest = headers; zv_nextPluginPostHeader(rest, header, ok);) {
  }
  if (!ok)
    return NPERR_INVALID_PARAM;
  const ZVString text = url.toString(true);
  char *urlCopy = text.isNull() ? nullptr : cStringOf(ZVSubString(text));
  ZVPluginStream *stream = urlCopy ? new ZVPluginStream(*this, urlCopy, notify, notifyData) : nullptr;
  if (!stream) {
    ZVString::freeCString(urlCopy);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  const ZVString bodyText = zv_pluginText(body);
  if (data && bodyText.isNull()) {
    delete stream;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  stream->setFetch(zv_createPluginFetch(*stream, url, stream->getBuffer(), data ? &bodyText : nullptr));
  if (!stream->getFetch()) {
    delete stream;
    return NPERR_GENERIC_ERROR;
  }
  if (!m_streams.append(stream)) {
    delete stream;
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  for (ZVSubString rest = headers; zv_nextPluginPostHeader(rest, header, ok);) {
    const ZVString name = zv_pluginText(header.name);
    const ZVString value = zv_pluginText(header.value);
    if (name.isNull() || value.isNull()) {
      removeStream(stream);
      return NPERR_OUT_OF_MEMORY_ERROR;
    }
    stream->getFetch()->setRequestHeader(name, value);
  }
  // From here the request is answered 0: a notifying one hears how it ends.
  uint16_t streamType = NP_NORMAL;
  const NPError accepted = m_functions->newstream(&m_npp, const_cast<char *>(type),
                                                  &stream->getRecord(), false, &streamType);
  if (accepted != NPERR_NO_ERROR || streamType != NP_NORMAL) {
    if (accepted == NPERR_NO_ERROR)
      stream->end(NPRES_USER_BREAK);  // an accepted stream is always destroyed
    else
      stream->notifyOnly(NPRES_NETWORK_ERR);
    removeStream(stream);
    return NPERR_NO_ERROR;
  }
  if (!stream->getFetch()->startFetch()) {
    stream->end(NPRES_NETWORK_ERR);
    removeStream(stream);
  }
  return NPERR_NO_ERROR;
}

void ZVPluginInstance::removeStream(ZVPluginStream *stream) {
  if (m_streams.remove(stream))
    delete stream;
}

}  // namespace zorva

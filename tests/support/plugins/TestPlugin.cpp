// The test plug-in; see TestPlugin.h.  Variants are chosen when it is
// built: ZVTP_NO_GETVALUE leaves NPP_GetValue out of its table.
#include "tests/support/plugins/TestPlugin.h"

#include <cstring>
#include <thread>

#define ZVTP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TestPluginControl gControl;

std::string text(const char *s) { return s ? s : "(null)"; }

NPError ZV_NP_CALL pNew(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char *argn[],
                        char *argv[], NPSavedData *) {
  std::string line = "new " + text(type) + " mode " + std::to_string(mode) + " argc " +
                     std::to_string(argc);
  for (int i = 0; i < argc; ++i)
    line += " " + text(argn[i]) + "=" + text(argv[i]);
  gControl.add(line);
  gControl.lastInstance = npp;
  npp->pdata = &gControl;
  if (gControl.newAnswer == NPERR_NO_ERROR && gControl.windowless && gControl.browser)
    gControl.browser->setvalue(npp, NPPVpluginWindowBool, nullptr);
  return gControl.newAnswer;
}

NPError ZV_NP_CALL pDestroy(NPP, NPSavedData **) {
  gControl.add("destroy");
  return NPERR_NO_ERROR;
}

NPError ZV_NP_CALL pSetWindow(NPP, NPWindow *w) {
  gControl.add("setwindow " + std::to_string(w->x) + "," + std::to_string(w->y) + " " +
               std::to_string(w->width) + "x" + std::to_string(w->height) + " clip " +
               std::to_string(w->clipRect.left) + "," + std::to_string(w->clipRect.top) + "," +
               std::to_string(w->clipRect.right) + "," + std::to_string(w->clipRect.bottom) +
               " type " + std::to_string(w->type) + (w->window ? " window" : " null"));
  return NPERR_NO_ERROR;
}

NPError ZV_NP_CALL pNewStream(NPP, NPMIMEType type, NPStream *stream, NPBool seekable,
                              uint16_t *stype) {
  gControl.add("newstream " + text(stream->url) + " type " + text(type) + " seekable " +
               std::to_string(seekable) + " notify " +
               std::to_string(reinterpret_cast<uintptr_t>(stream->notifyData)));
  *stype = gControl.streamType;
  return gControl.newStreamAnswer;
}

NPError ZV_NP_CALL pDestroyStream(NPP, NPStream *stream, NPReason reason) {
  gControl.add("destroystream " + text(stream->url) + " reason " + std::to_string(reason));
  return NPERR_NO_ERROR;
}

int32_t ZV_NP_CALL pWriteReady(NPP, NPStream *) {
  int32_t ready = gControl.ready;
  if (!gControl.readyAnswers.empty()) {
    ready = gControl.readyAnswers.front();
    gControl.readyAnswers.pop_front();
  }
  gControl.add("writeready " + std::to_string(ready));
  return ready;
}

int32_t ZV_NP_CALL pWrite(NPP, NPStream *stream, int32_t offset, int32_t len, void *buffer) {
  int32_t taken = len;
  if (!gControl.writeAnswers.empty()) {
    taken = gControl.writeAnswers.front();
    gControl.writeAnswers.pop_front();
  }
  gControl.add("write " + std::to_string(offset) + " " + std::to_string(len) + " took " +
               std::to_string(taken));
  if (taken > 0) {
    std::string &sink = gControl.sinks[text(stream->url)];
    if (sink.size() != static_cast<size_t>(offset))
      gControl.add("write at a wrong offset");
    sink.append(static_cast<const char *>(buffer), static_cast<size_t>(taken < len ? taken : len));
  }
  return taken;
}

int16_t ZV_NP_CALL pEvent(NPP, void *event) {
  gControl.add("event " + std::to_string(static_cast<NPEvent *>(event)->event));
  return 1;
}

void ZV_NP_CALL pUrlNotify(NPP, const char *url, NPReason reason, void *notifyData) {
  gControl.add("urlnotify " + text(url) + " reason " + std::to_string(reason) + " notify " +
               std::to_string(reinterpret_cast<uintptr_t>(notifyData)));
}

NPError ZV_NP_CALL pGetValue(NPP, NPPVariable, void *) { return NPERR_GENERIC_ERROR; }

void asyncCall(void *data) {
  gControl.add("async " + std::to_string(reinterpret_cast<uintptr_t>(data)));
}

}  // namespace

ZVTP_EXPORT TestPluginControl *zvtp_control() { return &gControl; }

ZVTP_EXPORT void zvtp_queueAsync(NPP npp, int count) {
  for (int i = 1; i <= count; ++i)
    gControl.browser->pluginthreadasynccall(npp, asyncCall, reinterpret_cast<void *>(uintptr_t(i)));
}

ZVTP_EXPORT void zvtp_queueAsyncFromWorker(NPP npp, int count) {
  std::thread worker([npp, count] { zvtp_queueAsync(npp, count); });
  worker.join();
}

ZVTP_EXPORT void zvtp_timer(NPP, uint32_t id) { gControl.add("timer " + std::to_string(id)); }

#ifndef ZVTP_NO_GETENTRYPOINTS
ZVTP_EXPORT NPError ZV_NP_CALL NP_GetEntryPoints(NPPluginFuncs *f) {
  gControl.add("NP_GetEntryPoints");
  if (!f || f->size < sizeof *f)
    return NPERR_INVALID_FUNCTABLE_ERROR;
  f->version = 22;
  f->newp = pNew;
  f->destroy = pDestroy;
  f->setwindow = pSetWindow;
  f->newstream = pNewStream;
  f->destroystream = pDestroyStream;
  f->writeready = pWriteReady;
  f->write = pWrite;
  f->event = pEvent;
  f->urlnotify = pUrlNotify;
#ifndef ZVTP_NO_GETVALUE
  f->getvalue = pGetValue;
#endif
  return NPERR_NO_ERROR;
}
#endif

#ifdef ZVTP_MISSING_SYMBOL
// Never defined anywhere: loading with every symbol bound must fail.
extern "C" int zvtp_symbol_nobody_defines(void);
ZVTP_EXPORT int zvtp_usesMissing() { return zvtp_symbol_nobody_defines(); }
#endif

ZVTP_EXPORT NPError ZV_NP_CALL NP_Initialize(NPNetscapeFuncs *browser) {
  gControl.add("NP_Initialize");
  gControl.browser = browser;
#ifdef ZVTP_INIT_FAILS
  return NPERR_MODULE_LOAD_FAILED_ERROR;
#else
  return gControl.initAnswer;
#endif
}

ZVTP_EXPORT NPError ZV_NP_CALL NP_Shutdown(void) {
  gControl.add("NP_Shutdown");
  return NPERR_NO_ERROR;
}

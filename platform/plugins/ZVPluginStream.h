// One stream a plug-in asked for (NPN_GetURL / NPN_PostURL and their
// notifying forms), fed from a fetch.
//
// States:
//   OPEN     - accepted by NPP_NewStream; the fetch appends to the buffer
//              and every byte it holds is offered to the plug-in;
//   DRAINING - the fetch is done; bytes the plug-in did not take yet are
//              still offered, then the stream ends with NPRES_DONE;
//   ENDED    - NPP_DestroyStream (and NPP_URLNotify for a notifying
//              request) has been called; the instance deletes the stream.
//
// Delivery: each NPP_Write offers at most what NPP_WriteReady answered, at
// the offset of the bytes taken so far; what the plug-in does not take
// stays queued.  A ready answer of 0 (or a write taking nothing) is tried
// again at the next timer pass; a negative write ends the stream with
// NPRES_USER_BREAK; a failed fetch with NPRES_NETWORK_ERR, dropping what is
// queued; a body past 2^31 - 1 bytes (the plug-in's offsets are 32-bit
// signed) with NPRES_NETWORK_ERR.  Each accepted stream gets exactly one
// NPP_DestroyStream.  Main thread only.
#ifndef ZV_PLATFORM_PLUGINS_ZVPLUGINSTREAM_H
#define ZV_PLATFORM_PLUGINS_ZVPLUGINSTREAM_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVMemory.h"
#include "platform/ZVTimer.h"
#include "platform/plugins/ZVNpapi.h"
#include "platform/plugins/internal/ZVPluginFetch.h"

#include <cstdint>

namespace zorva {

class ZVPluginInstance;

class ZVPluginStream : public ZVPluginFetchReceiver, public ZVTimerListener {
public:
  ZV_MEMORY_OPERATORS

  enum State {
    OPEN,      // fetching; bytes offered as they arrive
    DRAINING,  // fetched; queued bytes still offered
    ENDED,     // the plug-in has been told; waiting to be deleted
  };

  // `url` is NUL-terminated and becomes the stream's (freed with it).
  ZVPluginStream(ZVPluginInstance &instance, char *url, bool notify, void *notifyData);
  ~ZVPluginStream() override;
  ZVPluginStream(const ZVPluginStream &) = delete;
  ZVPluginStream &operator=(const ZVPluginStream &) = delete;

  // Takes the fetch (owned from now on).
  void setFetch(ZVPluginFetch *fetch) { m_fetch = fetch; }
  ZVPluginFetch *getFetch() const { return m_fetch; }
  ZVFlexAnchor<char, ZVMallocFlexImplementor> &getBuffer() { return m_buffer; }
  NPStream &getRecord() { return m_record; }
  bool isNotifying() const { return m_notify; }
  State getState() const { return m_state; }

  // Tells the plug-in the stream ended (NPP_DestroyStream, then
  // NPP_URLNotify for a notifying request); nothing once ended.
  void end(NPReason reason);
  // Tells a notifying request's plug-in that no stream came of it.
  void notifyOnly(NPReason reason);

  void stateChanged(int state) override;
  bool dataReceived() override;
  // The retry of a ready answer of 0.
  void timerFired(ZVTimer &timer, uint32_t now) override;

private:
  // Offers the queued bytes; ends the stream when the fetch is done and
  // nothing is left.  False when the stream ended.
  bool deliver();
  // Drops the bytes the plug-in took from the front of the buffer.
  void compact();
  // end, then the instance deletes the stream.
  void finish(NPReason reason);

  ZVPluginInstance *m_instance;
  ZVPluginFetch *m_fetch;  // owned
  ZVFlexAnchor<char, ZVMallocFlexImplementor> m_buffer;  // what the fetch appended
  uint32_t m_taken;        // bytes of m_buffer already written
  uint32_t m_offset;       // bytes of the body written [the next write's offset]
  NPStream m_record;
  bool m_notify;           // a notifying request: NPP_URLNotify follows the end
  State m_state;
  ZVTimer m_retry;         // its listener is the stream
};

}  // namespace zorva

#endif  // ZV_PLATFORM_PLUGINS_ZVPLUGINSTREAM_H

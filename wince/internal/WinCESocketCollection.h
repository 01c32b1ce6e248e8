// The socket collection of Windows CE: one socket-event thread waits on a
// Winsock event object per registered socket and hands each socket's event
// mask to the main thread, which delivers it (onSocketMessage).
//
// Table: one entry per addSocket, {socket, its SOCKET, its event object,
// the mask not yet handed on}.  removeSocket (and unregisterSocket) stops
// the entry's events and makes its socket null; only the thread drops such
// entries, when it next rebuilds its handle list, so an index the wait
// answers still names the entry it was built from.  At most 63 live
// sockets (the wait takes the wake event and at most 63 more handles);
// removed entries waiting for the thread do not count.
//
// The thread: rebuild when the table changed (wake event first, then each
// entry's event in table order: index i is entry i - 1), wait without the
// lock, read and reset the signalled entry's events (WSAEnumNetworkEvents),
// translate them (translateEvents) and hand the mask on.  A mask it cannot
// hand on (no event target yet, or a full queue) is kept and merged with
// later ones; it goes when a target is published (which wakes the thread)
// or after a short wait.  A mask handed on stays "in flight" until the main
// thread delivers it: a message posted to a main window that then goes is
// lost with the window's queue, so when the main window changes
// (retryPosts) every mask in flight is kept again and handed to the new
// one.  A mask delivered twice is harmless: a socket acts only on events
// its state expects, and reading or writing finds nothing to do.  A failed wait prints its error number on stderr,
// rebuilds the handle list and backs off.  The thread calls nothing of the
// library but the event target.
//
// Delivery (main thread, onSocketMessage): under the lock for the whole
// delivery, so receivers run under it (it is recursive: they may add,
// remove and update sockets, but must never wait for the thread).  A mask
// for a socket that is not in the table is ignored: the lookup compares
// pointers only, so a stale or forged message is harmless.  After the
// socket's events, a socket that closed is destroyed; a live one is
// re-armed (0x21 connected, 0x33 connecting, plus FD_WRITE while it waits
// for writable), which makes Winsock report again what still holds.
//
// Main thread: everything but the thread.  The one instance
// (ZVSocketCollection::instance()) is made on first use and lives until the
// Windows CE platform object that installed the layer is deleted.
#ifndef ZV_WINCE_INTERNAL_WINCESOCKETCOLLECTION_H
#define ZV_WINCE_INTERNAL_WINCESOCKETCOLLECTION_H

#include <winsock2.h>

#include "core/ZVArray.h"
#include "net/ZVSocketCollection.h"

#include <cstdint>

namespace zorva {

class WinCESocketCollection : public ZVSocketCollection {
public:
  static constexpr unsigned int kMaxSockets = 63;
  static constexpr unsigned int kSocketMessage = 0x800;  // wParam socket, lParam mask

  // Where the thread hands a mask for the main thread; false when it could
  // not (the mask is kept and tried again).  Called on the thread, under the
  // collection's lock; it must not block.
  // The platform's target posts kSocketMessage to the main window
  // (WinCEPlatform::postSocketMessage); tests and benchmarks may hand the
  // masks to the main thread their own way.
  typedef bool (*EventTarget)(void *context, ZVSocketBase *socket, unsigned int mask);

  // The socket layer's factory: the collection with its thread running, or
  // null (memory, the wake event or the thread could not be made).
  static ZVSocketCollection *create();
  // The process-wide collection when it is one of these, else null.
  static WinCESocketCollection *current();

  // Table full, or the event object, its selection or the entry could not
  // be made: false, nothing kept.
  bool addSocket(ZVSocketBase *socket) override;
  void removeSocket(ZVSocketBase *socket) override;
  void unregisterSocket(ZVSocketBase *socket) override { removeSocket(socket); }
  // Re-arms the socket's entry; true.
  bool updateSocket(ZVSocketBase *socket) override;
  // Stops and waits for the thread; closes every event object.
  ~WinCESocketCollection() override;

  // The main thread's handler of the socket message.
  void onSocketMessage(ZVSocketBase *socket, unsigned int mask);
  // Publishes where masks go (null: nowhere yet); a change wakes the
  // thread, so that masks kept meanwhile go now.
  void setEventTarget(EventTarget target, void *context);
  // The main window it posts to changed: the masks in flight (posted to
  // the old window, which may have taken them along) are kept again, and
  // the thread is woken to hand on every kept mask.
  void retryPosts();

  // 1 for FD_READ or FD_CLOSE, 2 for FD_WRITE, 4 for FD_CONNECT without an
  // error, 8 for FD_CONNECT with one.
  static unsigned int translateEvents(long events, const int *errors);

  unsigned int liveSockets();

private:
  struct Entry {
    ZVSocketBase *socket;  // null: removed, dropped by the thread
    SOCKET handle;
    WSAEVENT event;
    unsigned int kept;      // mask not yet handed on
    unsigned int inFlight;  // masks handed on and not yet delivered
  };
  enum Flag : unsigned char { kQuit = 1, kChanged = 2 };

  WinCESocketCollection();
  static DWORD WINAPI threadMain(LPVOID self);
  void run();
  // Under the lock: the index of the socket's live entry, or -1.
  int find(ZVSocketBase *socket) const;
  void rearm(Entry &entry, ZVSocketBase &socket);
  void stopEntry(Entry &entry);
  // Under the lock, on the thread: reads and resets a signalled entry's
  // events into its kept mask.
  void collect(Entry &entry);
  // Under the lock, on the thread: hands on every kept mask it can; true
  // when some remain.
  bool handOn();

  CRITICAL_SECTION m_lock;
  HANDLE m_thread;
  HANDLE m_wake;  // auto-reset: rebuild or quit
  ZVArray<Entry, 8> m_table;
  unsigned char m_flags;
  unsigned int m_live;  // entries with a socket
  EventTarget m_target;
  void *m_targetContext;
};

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCESOCKETCOLLECTION_H

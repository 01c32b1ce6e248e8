// The socket-event thread and the main thread's delivery; see
// wince/internal/WinCESocketCollection.h.
#include <winsock2.h>

#include "wince/internal/WinCESocketCollection.h"

#include "net/ZVSocketBase.h"
#include "net/internal/ZVSocketLayer.h"

#include <cstdio>

namespace zorva {

namespace {

const long kAllEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;  // 0x33
const long kConnectedEvents = FD_READ | FD_CLOSE;                     // 0x21
const DWORD kRetryMs = 20;    // before a kept mask is tried again
const DWORD kBackOffMs = 100; // after a failed wait

// Main thread: the collection this file made, to tell it from another
// platform's.
WinCESocketCollection *gMade = nullptr;

}  // namespace

WinCESocketCollection::WinCESocketCollection()
    : m_thread(nullptr), m_wake(nullptr), m_flags(kChanged), m_live(0), m_target(nullptr),
      m_targetContext(nullptr) {
  InitializeCriticalSection(&m_lock);
  m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_wake)
    m_thread = CreateThread(nullptr, 0, threadMain, this, 0, nullptr);
}

ZVSocketCollection *WinCESocketCollection::create() {
  WinCESocketCollection *c = new WinCESocketCollection();
  if (c && !c->m_thread) {
    delete c;
    c = nullptr;
  }
  if (c)
    gMade = c;
  return c;
}

WinCESocketCollection *WinCESocketCollection::current() {
  return gMade && ZVSocketLayer::existingCollection() == gMade ? gMade : nullptr;
}

WinCESocketCollection::~WinCESocketCollection() {
  if (m_thread) {
    EnterCriticalSection(&m_lock);
    m_flags |= kQuit;
    LeaveCriticalSection(&m_lock);
    EventModify(m_wake, EVENT_SET);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);  // the thread closed the wake event
  } else if (m_wake) {
    CloseHandle(m_wake);
  }
  for (unsigned int i = 0; i < m_table.getCount(); ++i) {
    if (m_table[i].socket)
      WSAEventSelect(m_table[i].handle, m_table[i].event, 0);
    WSACloseEvent(m_table[i].event);
  }
  DeleteCriticalSection(&m_lock);
  if (gMade == this)
    gMade = nullptr;
}

unsigned int WinCESocketCollection::translateEvents(long events, const int *errors) {
  unsigned int mask = 0;
  if (events & (FD_READ | FD_CLOSE))
    mask |= ZVSocketBase::kReadable;
  if (events & FD_WRITE)
    mask |= ZVSocketBase::kWritable;
  if (events & FD_CONNECT)
    mask |= errors[FD_CONNECT_BIT] == 0 ? ZVSocketBase::kConnected : ZVSocketBase::kConnectFailed;
  return mask;
}

int WinCESocketCollection::find(ZVSocketBase *socket) const {
  for (unsigned int i = m_table.getCount(); i-- > 0;)
    if (m_table[i].socket == socket)
      return static_cast<int>(i);
  return -1;
}

bool WinCESocketCollection::addSocket(ZVSocketBase *socket) {
  if (!socket)
    return false;
  bool ok = false;
  EnterCriticalSection(&m_lock);
  if (m_live < kMaxSockets) {
    const Entry entry = {socket, static_cast<SOCKET>(socket->nativeHandle()), WSACreateEvent(), 0,
                         0};
    if (entry.event != WSA_INVALID_EVENT) {
      if (WSAEventSelect(entry.handle, entry.event, kAllEvents) != SOCKET_ERROR) {
        ok = m_table.append(entry);
        if (!ok)
          WSAEventSelect(entry.handle, entry.event, 0);
      }
      if (!ok)
        WSACloseEvent(entry.event);
    }
  }
  if (ok) {
    ++m_live;
    m_flags |= kChanged;
    EventModify(m_wake, EVENT_SET);
  }
  LeaveCriticalSection(&m_lock);
  return ok;
}

void WinCESocketCollection::stopEntry(Entry &entry) {
  WSAEventSelect(entry.handle, entry.event, 0);
  entry.socket = nullptr;
  entry.kept = 0;
  entry.inFlight = 0;
  --m_live;
  m_flags |= kChanged;
  EventModify(m_wake, EVENT_SET);
}

void WinCESocketCollection::removeSocket(ZVSocketBase *socket) {
  if (!socket)
    return;
  EnterCriticalSection(&m_lock);
  const int i = find(socket);
  if (i >= 0)
    stopEntry(m_table[static_cast<unsigned int>(i)]);
  LeaveCriticalSection(&m_lock);
}

void WinCESocketCollection::rearm(Entry &entry, ZVSocketBase &socket) {
  long events = socket.isConnected() ? kConnectedEvents : kAllEvents;
  if (socket.wantedEvents() & ZVSocketBase::kWritable)
    events |= FD_WRITE;
  WSAEventSelect(entry.handle, entry.event, events);
}

bool WinCESocketCollection::updateSocket(ZVSocketBase *socket) {
  if (!socket)
    return true;
  EnterCriticalSection(&m_lock);
  const int i = find(socket);
  if (i >= 0)
    rearm(m_table[static_cast<unsigned int>(i)], *socket);
  LeaveCriticalSection(&m_lock);
  return true;
}

void WinCESocketCollection::onSocketMessage(ZVSocketBase *socket, unsigned int mask) {
  if (!socket)
    return;
  EnterCriticalSection(&m_lock);
  const int i = find(socket);
  if (i >= 0) {
    m_table[static_cast<unsigned int>(i)].inFlight &= ~mask;
    if (socket->isClosed()) {
      stopEntry(m_table[static_cast<unsigned int>(i)]);
    } else if (deliver(*socket, mask)) {
      // The receiver may have added or removed entries: look again.
      const int j = find(socket);
      if (j >= 0)
        rearm(m_table[static_cast<unsigned int>(j)], *socket);
    }
  }
  LeaveCriticalSection(&m_lock);
}

void WinCESocketCollection::setEventTarget(EventTarget target, void *context) {
  EnterCriticalSection(&m_lock);
  const bool changed = m_target != target || m_targetContext != context;
  m_target = target;
  m_targetContext = context;
  LeaveCriticalSection(&m_lock);
  if (changed)
    retryPosts();
}

void WinCESocketCollection::retryPosts() {
  EnterCriticalSection(&m_lock);
  for (unsigned int i = 0; i < m_table.getCount(); ++i) {
    Entry &e = m_table[i];
    if (e.socket) {
      e.kept |= e.inFlight;
      e.inFlight = 0;
    }
  }
  LeaveCriticalSection(&m_lock);
  EventModify(m_wake, EVENT_SET);
}

unsigned int WinCESocketCollection::liveSockets() {
  EnterCriticalSection(&m_lock);
  const unsigned int n = m_live;
  LeaveCriticalSection(&m_lock);
  return n;
}

// --- The socket-event thread ------------------------------------------------------

DWORD WINAPI WinCESocketCollection::threadMain(LPVOID self) {
  static_cast<WinCESocketCollection *>(self)->run();
  return 0;
}

bool WinCESocketCollection::handOn() {
  bool remain = false;
  for (unsigned int i = 0; i < m_table.getCount(); ++i) {
    Entry &e = m_table[i];
    if (!e.socket || !e.kept)
      continue;
    if (m_target && m_target(m_targetContext, e.socket, e.kept)) {
      e.inFlight |= e.kept;
      e.kept = 0;
    }
    else
      remain = true;
  }
  return remain;
}

void WinCESocketCollection::run() {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  DWORD signalled = 0;  // index the last wait answered, 0 none (or the wake event)
  for (;;) {
    // One hold of the lock per round: the last wait's entry, then the next
    // wait's handle list and the masks to hand on.
    EnterCriticalSection(&m_lock);
    if (signalled > 0)
      collect(m_table[signalled - 1]);
    if (m_flags & kQuit) {
      LeaveCriticalSection(&m_lock);
      break;
    }
    if (m_flags & kChanged) {
      for (unsigned int i = m_table.getCount(); i-- > 0;) {
        if (!m_table[i].socket) {
          WSACloseEvent(m_table[i].event);
          m_table.removeAt(i);
        }
      }
      handles[0] = m_wake;
      count = 1;
      for (unsigned int i = 0; i < m_table.getCount() && count < MAXIMUM_WAIT_OBJECTS; ++i)
        handles[count++] = m_table[i].event;
      m_flags &= ~kChanged;
    }
    const bool kept = handOn();
    LeaveCriticalSection(&m_lock);

    const DWORD r = WaitForMultipleObjects(count, handles, FALSE, kept ? kRetryMs : INFINITE);
    signalled = 0;
    if (r == WAIT_FAILED) {
      fprintf(stderr, "%d\n", static_cast<int>(GetLastError()));
      EnterCriticalSection(&m_lock);
      m_flags |= kChanged;
      LeaveCriticalSection(&m_lock);
      WaitForSingleObject(m_wake, kBackOffMs);
    } else if (r != WAIT_TIMEOUT && r - WAIT_OBJECT_0 < count) {
      signalled = r - WAIT_OBJECT_0;
    }
  }
  CloseHandle(m_wake);
}

void WinCESocketCollection::collect(Entry &e) {
  if (!e.socket)
    return;
  WSANETWORKEVENTS events;
  if (WSAEnumNetworkEvents(e.handle, e.event, &events) == 0)
    e.kept |= translateEvents(events.lNetworkEvents, events.iErrorCode);
  else
    EventModify(e.event, EVENT_RESET);  // nothing to read: do not wake again for it
}

}  // namespace zorva

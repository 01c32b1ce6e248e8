// Sockets over POSIX, the network monitor and the resolver behind the
// Winsock calls (see zvce_net.h; winsock.cpp turns them into Winsock).
//
// Every socket made by open() has a record here, indexed by its descriptor
// (which is the SOCKET value).  One lock guards the records; it is never
// held across a call that may block (a blocking connect, send or recv, the
// monitor's poll).
//
// Network events follow WSAEventSelect's documented rules.  An event is
// recorded (its bit set in the record, its error stored, the event object
// set) only while it is selected and enabled, and recording disables it
// until its re-enabling call:
//   read     data is pending; re-enabled by recv;
//   write    the connect succeeded, or room freed after a send that would
//            block; re-enabled by that send;
//   connect  the connect's outcome (its error: ECONNREFUSED for a refusal);
//   close    the peer's close (0) or a reset (ECONNRESET);
//            both re-enabled only by a new selection.
// A new selection clears the record and reports the conditions that
// already hold (pending data, room to send on a connected socket, a close,
// a connect's outcome).
//
// The monitor thread (started by the first selection) polls every
// connecting or connected socket for the events it may still record, plus
// an eventfd that wakes it when a record changed; it only records and sets
// event objects.  A socket whose connection hung up is no longer polled (a
// hung-up descriptor would answer every poll at once); what it still holds,
// pending data, is found by the re-enabling calls, which look at the
// socket themselves before they return.  Nothing spins.
#include "zvce_internal.h"
#include "zvce_net.h"

#include "zvce/test.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace zvce {
namespace net {

namespace {

struct Sock {
  int fd;
  uint32_t serial;    // tells this record from a later one on the same descriptor
  bool nonBlocking;
  bool connecting;    // a non-blocking connect is under way
  bool connected;
  bool outcomeKnown;  // connecting, and connect() already answered (0 or refused)
  bool connectDone;   // the connect's outcome is known: connectError
  bool readEnabled, writeEnabled, closeReported;
  bool peerClosed;    // the peer's FIN or a reset arrived
  bool hungUp;        // the connection is gone both ways: no longer polled
  bool reset;         // hung up by an error
  bool resetTaken;    // the reset's error was read while connecting: recv still owes it
  int connectError;   // errno, 0 connected
  long selected;      // event bits selected, 0 none
  HANDLE event;
  long recorded;
  int errors[kEventSlots];
};

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
Sock **gSocks = nullptr;  // by descriptor
int gSockRoom = 0;
unsigned gOpen = 0;
uint32_t gSerial = 0;

int gWake = -1;  // the monitor's eventfd
pthread_once_t gMonitorOnce = PTHREAD_ONCE_INIT;
bool gMonitorRunning = false;  // atomic

// --- Host table ------------------------------------------------------------------
const unsigned kHosts = 16;
const size_t kNameRoom = 256;
struct Host {
  char name[kNameRoom];
  uint32_t address;  // network order
};
pthread_mutex_t gHostLock = PTHREAD_MUTEX_INITIALIZER;
Host gHosts[kHosts];
unsigned gHostCount = 0;
bool gHostsOnly = false;  // atomic

// Under gLock: the record of a socket, or null.
Sock *find(int fd) { return fd >= 0 && fd < gSockRoom ? gSocks[fd] : nullptr; }

void wakeMonitor() {
  if (!__atomic_load_n(&gMonitorRunning, __ATOMIC_ACQUIRE))
    return;
  const uint64_t one = 1;
  ssize_t ignored = write(gWake, &one, sizeof one);
  (void)ignored;
}

// Under gLock: records a selected, enabled event.
void record(Sock *s, int bit, int error) {
  if (!(s->selected & (1L << bit)))
    return;
  s->recorded |= 1L << bit;
  s->errors[bit] = error;
  if (s->event)
    EventModify(s->event, EVENT_SET);
}

int pendingBytes(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Under gLock: the poll events the socket may still record on.
short wanted(const Sock *s) {
  if (s->connecting)
    return POLLOUT;
  if (!s->connected || s->hungUp || !s->selected)
    return 0;
  short w = 0;
  if (!s->peerClosed) {
    if ((s->selected & kRead) && s->readEnabled)
      w |= POLLIN;
    if ((s->selected & kClose) && !s->closeReported)
      w |= POLLRDHUP;
  }
  if ((s->selected & kWrite) && s->writeEnabled)
    w |= POLLOUT;
  return w;
}

// Under gLock: what a poll of the socket for `asked` answered becomes
// records.
void evaluate(Sock *s, short asked, short revents) {
  if (revents & POLLNVAL)
    return;
  if (s->connecting) {
    if (!s->outcomeKnown && !(revents & (POLLOUT | POLLERR | POLLHUP)))
      return;
    bool resetSince = false;
    if (!s->outcomeKnown) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &error, &length);
      // A reset means the connection was made, then lost before anyone
      // looked: connected, then closed by the reset.
      resetSince = error == ECONNRESET || error == EPIPE;
      s->connectError = resetSince ? 0 : error;
    }
    s->connecting = false;
    s->connectDone = true;
    s->connected = s->connectError == 0;
    s->writeEnabled = s->connected;
    record(s, kConnectBit, s->connectError);
    if (!s->connected)
      return;
    if (resetSince) {
      s->resetTaken = true;
      revents |= POLLERR | POLLHUP;
    }
    revents |= POLLOUT;  // a new connection has room to send (unless hung up)
  }
  if (!s->connected)
    return;
  if (revents & (POLLERR | POLLHUP | POLLRDHUP))
    s->peerClosed = true;
  if (revents & (POLLERR | POLLHUP)) {
    s->hungUp = true;
    if (revents & POLLERR)
      s->reset = true;
  }
  // POLLIN means data is pending unless the stream ended: a poll that asked
  // for POLLRDHUP and did not get it needs no FIONREAD to tell.
  const bool ended = !(asked & POLLRDHUP) || s->peerClosed;
  if ((s->selected & kRead) && s->readEnabled && (revents & POLLIN) &&
      (!ended || pendingBytes(s->fd) > 0)) {
    s->readEnabled = false;
    record(s, kReadBit, 0);
  }
  if ((s->selected & kClose) && !s->closeReported && s->peerClosed) {
    s->closeReported = true;
    record(s, kCloseBit, s->reset ? ECONNRESET : 0);
  }
  if ((s->selected & kWrite) && s->writeEnabled && (revents & POLLOUT) && !s->hungUp) {
    s->writeEnabled = false;
    record(s, kWriteBit, 0);
  }
}

// Under gLock: the conditions that hold now become records (the
// re-enabling calls' own look).
void evaluateNow(Sock *s) {
  if (!s->connected || !s->selected)
    return;
  pollfd p = {s->fd, static_cast<short>(POLLIN | POLLOUT | POLLRDHUP), 0};
  if (poll(&p, 1, 0) >= 0)
    evaluate(s, p.events, p.revents);
}

void *monitorMain(void *) {
  pollfd *fds = nullptr;
  uint32_t *serials = nullptr;
  int room = 0;
  for (;;) {
    pthread_mutex_lock(&gLock);
    int count = 1;
    for (int fd = 0; fd < gSockRoom; ++fd)
      if (gSocks[fd] && wanted(gSocks[fd]))
        ++count;
    if (count > room) {
      pollfd *f = static_cast<pollfd *>(realloc(fds, count * sizeof *fds));
      if (f)
        fds = f;
      uint32_t *n = static_cast<uint32_t *>(realloc(serials, count * sizeof *serials));
      if (n)
        serials = n;
      if (f && n)
        room = count;
    }
    int n = 0;
    if (room > 0) {
      fds[n++] = {gWake, POLLIN, 0};
      for (int fd = 0; fd < gSockRoom && n < room; ++fd) {
        const short w = gSocks[fd] ? wanted(gSocks[fd]) : 0;
        if (w) {
          serials[n] = gSocks[fd]->serial;
          fds[n++] = {fd, w, 0};
        }
      }
    }
    pthread_mutex_unlock(&gLock);
    if (n == 0) {  // no memory for even the wake descriptor: try again soon
      usleep(10000);
      continue;
    }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0)
      continue;
    if (fds[0].revents) {
      uint64_t count64;
      ssize_t ignored = read(gWake, &count64, sizeof count64);
      (void)ignored;
    }
    pthread_mutex_lock(&gLock);
    for (int i = 1; i < n; ++i) {
      if (!fds[i].revents)
        continue;
      Sock *s = find(fds[i].fd);
      if (s && s->serial == serials[i])
        evaluate(s, fds[i].events, fds[i].revents);
    }
    pthread_mutex_unlock(&gLock);
  }
  return nullptr;
}

void startMonitor() {
  gWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (gWake < 0)
    return;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t id;
  if (pthread_create(&id, &attr, monitorMain, nullptr) == 0)
    __atomic_store_n(&gMonitorRunning, true, __ATOMIC_RELEASE);
  pthread_attr_destroy(&attr);
}

bool makeNonBlocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0)
    return false;
  return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool lookupHost(const char *name, uint32_t &address) {
  pthread_mutex_lock(&gHostLock);
  bool found = false;
  for (unsigned i = 0; i < gHostCount && !found; ++i)
    if (strcasecmp(gHosts[i].name, name) == 0) {
      address = gHosts[i].address;
      found = true;
    }
  pthread_mutex_unlock(&gHostLock);
  return found;
}

}  // namespace

int open(int &fd) {
  fd = ::socket(PF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return errno;
  Sock *s = static_cast<Sock *>(calloc(1, sizeof(Sock)));
  pthread_mutex_lock(&gLock);
  if (s && fd >= gSockRoom) {
    int room = gSockRoom ? gSockRoom : 64;
    while (room <= fd)
      room *= 2;
    Sock **grown = static_cast<Sock **>(realloc(gSocks, room * sizeof *gSocks));
    if (grown) {
      memset(grown + gSockRoom, 0, (room - gSockRoom) * sizeof *grown);
      gSocks = grown;
      gSockRoom = room;
    }
  }
  if (!s || fd >= gSockRoom) {
    pthread_mutex_unlock(&gLock);
    free(s);
    ::close(fd);
    fd = -1;
    return ENOBUFS;
  }
  s->fd = fd;
  s->serial = ++gSerial;
  s->readEnabled = true;
  gSocks[fd] = s;
  ++gOpen;
  pthread_mutex_unlock(&gLock);
  return 0;
}

int close(int fd) {
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  if (s) {
    gSocks[fd] = nullptr;
    --gOpen;
  }
  pthread_mutex_unlock(&gLock);
  if (!s)
    return ENOTSOCK;
  // The monitor may be polling the descriptor: wake it so that it lets go.
  if (s->selected || s->connecting)
    wakeMonitor();
  ::close(fd);
  free(s);
  return 0;
}

int setNonBlocking(int fd, bool on) {
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  int e = 0;
  if (!s)
    e = ENOTSOCK;
  else if (!on && s->selected)
    e = EINVAL;  // an event-selected socket stays non-blocking
  else if (!makeNonBlocking(fd, on))
    e = errno;
  else
    s->nonBlocking = on;
  pthread_mutex_unlock(&gLock);
  return e;
}

int setOption(int fd, Option option, uint32_t value) {
  pthread_mutex_lock(&gLock);
  const bool known = find(fd) != nullptr;
  pthread_mutex_unlock(&gLock);
  if (!known)
    return ENOTSOCK;
  int rc;
  if (option == kKeepAlive) {
    const int on = value != 0;
    rc = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  } else {
    timeval t;
    t.tv_sec = value / 1000;
    t.tv_usec = static_cast<suseconds_t>(value % 1000) * 1000;
    rc = ::setsockopt(fd, SOL_SOCKET, option == kReceiveTimeout ? SO_RCVTIMEO : SO_SNDTIMEO, &t,
                      sizeof t);
  }
  return rc == 0 ? 0 : errno;
}

int connect(int fd, uint32_t address, uint16_t port) {
  ::sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = port;
  to.sin_addr.s_addr = address;
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  int e = 0;
  if (!s)
    e = ENOTSOCK;
  else if (s->connecting)
    e = EALREADY;
  else if (s->connected)
    e = EISCONN;
  if (e != 0 || !s->nonBlocking) {
    pthread_mutex_unlock(&gLock);
    if (e != 0)
      return e;
    // Blocking: the caller waits here, outside the lock.
    if (::connect(fd, reinterpret_cast<::sockaddr *>(&to), sizeof to) != 0)
      return errno == EAGAIN || errno == EINPROGRESS ? ETIMEDOUT : errno;
    pthread_mutex_lock(&gLock);
    if (Sock *again = find(fd))
      again->connected = true;
    pthread_mutex_unlock(&gLock);
    return 0;
  }
  // Non-blocking: the outcome, immediate or not, arrives as the connect event.
  const int rc = ::connect(fd, reinterpret_cast<::sockaddr *>(&to), sizeof to);
  const int c = rc == 0 ? 0 : errno;
  if (c == 0 || c == EINPROGRESS || c == ECONNREFUSED || c == ENETUNREACH || c == EHOSTUNREACH ||
      c == ETIMEDOUT) {
    s->connecting = true;
    s->outcomeKnown = c != EINPROGRESS;
    s->connectError = s->outcomeKnown ? c : 0;
    e = EWOULDBLOCK;
  } else {
    e = c;
  }
  pthread_mutex_unlock(&gLock);
  wakeMonitor();
  return e;
}

long send(int fd, const char *bytes, size_t length, int *error) {
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  const bool nonBlocking = s && s->nonBlocking;
  const bool connected = s && s->connected;
  pthread_mutex_unlock(&gLock);
  *error = !s ? ENOTSOCK : !connected ? ENOTCONN : 0;
  if (*error)
    return -1;
  const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
  if (n >= 0)
    return n;
  *error = errno;
  if (*error != EAGAIN && *error != EWOULDBLOCK)
    return -1;
  if (!nonBlocking) {
    *error = ETIMEDOUT;
    return -1;
  }
  // Would block: the write event is recorded once room frees.
  *error = EWOULDBLOCK;
  pthread_mutex_lock(&gLock);
  bool changed = false;
  if (Sock *again = find(fd)) {
    const short before = wanted(again);
    again->writeEnabled = true;
    evaluateNow(again);
    changed = wanted(again) != before;
  }
  pthread_mutex_unlock(&gLock);
  if (changed)
    wakeMonitor();
  return -1;
}

long receive(int fd, char *buffer, size_t length, int *error) {
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  const bool nonBlocking = s && s->nonBlocking;
  const bool connected = s && s->connected;
  const bool watched = s && (s->selected & kRead);
  const short before = s ? wanted(s) : 0;
  if (s)
    s->readEnabled = true;  // even a failing recv re-enables the read event
  pthread_mutex_unlock(&gLock);
  *error = !s ? ENOTSOCK : !connected ? ENOTCONN : 0;
  if (*error)
    return -1;
  ssize_t n = ::recv(fd, buffer, length, 0);
  int e = errno;
  if (n == 0 && length > 0) {
    // The end of a stream that a reset ended is that reset.
    pthread_mutex_lock(&gLock);
    if (Sock *again = find(fd)) {
      if (again->resetTaken) {
        again->resetTaken = false;
        n = -1;
        e = ECONNRESET;
      }
    }
    pthread_mutex_unlock(&gLock);
  }
  if (watched) {
    // Data left over is recorded now; otherwise the monitor watches again
    // (woken only when what it must watch changed).
    pthread_mutex_lock(&gLock);
    bool changed = false;
    if (Sock *again = find(fd)) {
      evaluateNow(again);
      changed = wanted(again) != before;
    }
    pthread_mutex_unlock(&gLock);
    if (changed)
      wakeMonitor();
  }
  if (n >= 0)
    return n;
  *error = (e == EAGAIN || e == EWOULDBLOCK) ? (nonBlocking ? EWOULDBLOCK : ETIMEDOUT) : e;
  return -1;
}

int select(int fd, void *event, long events) {
  if (events) {
    pthread_once(&gMonitorOnce, startMonitor);
    if (!__atomic_load_n(&gMonitorRunning, __ATOMIC_ACQUIRE))
      return ENOBUFS;
  }
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  if (!s) {
    pthread_mutex_unlock(&gLock);
    return ENOTSOCK;
  }
  if (events && !s->nonBlocking) {
    if (!makeNonBlocking(fd, true)) {
      const int e = errno;
      pthread_mutex_unlock(&gLock);
      return e;
    }
    s->nonBlocking = true;
  }
  const short before = wanted(s);
  s->selected = events;
  s->event = events ? event : nullptr;
  s->recorded = 0;
  memset(s->errors, 0, sizeof s->errors);
  if (events) {
    s->readEnabled = true;
    s->writeEnabled = s->connected;
    s->closeReported = false;
    if (s->connectDone)
      record(s, kConnectBit, s->connectError);
    evaluateNow(s);
  }
  const bool changed = wanted(s) != before;
  pthread_mutex_unlock(&gLock);
  if (changed)
    wakeMonitor();
  return 0;
}

int takeEvents(int fd, long *events, int errors[kEventSlots]) {
  pthread_mutex_lock(&gLock);
  Sock *s = find(fd);
  if (s) {
    *events = s->recorded;
    memcpy(errors, s->errors, sizeof s->errors);
    s->recorded = 0;
    memset(s->errors, 0, sizeof s->errors);
  }
  pthread_mutex_unlock(&gLock);
  return s ? 0 : ENOTSOCK;
}

int resolve(const char *name, uint32_t *address) {
  if (!name || !*name || strnlen(name, kNameRoom) >= kNameRoom)
    return ENOENT;
  in_addr numeric;
  if (lookupHost(name, *address))
    return 0;
  if (inet_pton(AF_INET, name, &numeric) == 1) {
    *address = numeric.s_addr;
    return 0;
  }
  if (__atomic_load_n(&gHostsOnly, __ATOMIC_RELAXED))
    return ENOENT;
  ::addrinfo want, *found = nullptr;
  memset(&want, 0, sizeof want);
  want.ai_family = AF_INET;
  want.ai_socktype = SOCK_STREAM;
  const int rc = ::getaddrinfo(name, nullptr, &want, &found);
  if (rc != 0 || !found)
    return rc == EAI_MEMORY ? ENOMEM : rc == EAI_AGAIN ? EAGAIN : ENOENT;
  *address = reinterpret_cast<::sockaddr_in *>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return 0;
}

unsigned openSockets() {
  pthread_mutex_lock(&gLock);
  const unsigned n = gOpen;
  pthread_mutex_unlock(&gLock);
  return n;
}

}  // namespace net
}  // namespace zvce

using namespace zvce::net;

ZVCE_API BOOL zvceTestAddHost(const char *name, const char *address) {
  in_addr a;
  if (!name || !address || strnlen(name, kNameRoom) >= kNameRoom ||
      inet_pton(AF_INET, address, &a) != 1)
    return FALSE;
  pthread_mutex_lock(&gHostLock);
  unsigned i = 0;
  while (i < gHostCount && strcasecmp(gHosts[i].name, name) != 0)
    ++i;
  const bool ok = i < kHosts;
  if (ok) {
    strcpy(gHosts[i].name, name);
    gHosts[i].address = a.s_addr;
    if (i == gHostCount)
      ++gHostCount;
  }
  pthread_mutex_unlock(&gHostLock);
  return ok ? TRUE : FALSE;
}

ZVCE_API void zvceTestClearHosts(void) {
  pthread_mutex_lock(&gHostLock);
  gHostCount = 0;
  pthread_mutex_unlock(&gHostLock);
}

ZVCE_API void zvceTestHostsOnly(BOOL on) {
  __atomic_store_n(&gHostsOnly, on != FALSE, __ATOMIC_RELAXED);
}

ZVCE_API unsigned zvceTestOpenSockets(void) { return openSockets(); }

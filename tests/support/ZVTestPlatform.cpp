// The platform object for tests; see ZVTestPlatform.h.
#include "tests/support/ZVTestPlatform.h"

#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "net/internal/ZVSocketLayer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatformView.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zorva {

namespace {

std::string toStd(const ZVSubString &v) {
  return v.length ? std::string(v.data, v.length) : std::string();
}

}  // namespace

// The Windows CE queue's shape: the first request of a batch posts one
// message; the message arms the queue's timer for the next tick; the timer
// clears the posted flag under the queue's lock and dispatches.
class ZVTestPlatform::CallbackQueue : public ZVCallbackQueue, public ZVTimerListener {
public:
  explicit CallbackQueue(ZVTestPlatform &platform)
      : m_platform(platform), m_timer(*this), m_posted(false) {}

  void enqueue(ZVCallback &callback) override {
    ZVCallbackQueue::enqueue(callback);
    lock();
    if (!m_posted) {
      m_posted = true;
      m_platform.post([this] { m_timer.triggerIn(1); });
    }
    unlock();
  }

  void timerFired(ZVTimer &, uint32_t) override {
    lock();
    m_posted = false;
    unlock();
    dispatch();
  }

private:
  ZVTestPlatform &m_platform;
  ZVTimer m_timer;
  bool m_posted;  // guarded by the queue's lock
};

ZVTestPlatform::ZVTestPlatform()
    : m_ticks(kStartTime),
      m_milliseconds(1000000),
      m_wallClock(kStartWallClock),
      m_callbackQueue(nullptr) {
  ZVConfigDB::destroyInstance();
  ZVSocketLayer::install(ZVPosixSocket::create, ZVPollSocketCollection::create);
}

ZVTestPlatform::~ZVTestPlatform() {
  // Views a test left behind go with their application views.
  while (!m_views.empty())
    delete m_views.back();
  {
    std::lock_guard<std::mutex> hold(m_messageLock);
    m_posted.clear();  // their targets go now
  }
  delete m_callbackQueue;
  delete ZVSocketLayer::takeCollection();
  ZVSocketLayer::install(nullptr, nullptr);
  ZVConfigDB::destroyInstance();
}

// --- The clock --------------------------------------------------------------

void ZVTestPlatform::advance(uint32_t ticks) {
  m_ticks += ticks;
  m_milliseconds += uint64_t(ticks) * 10;
  m_wallClock += uint64_t(ticks) * 10;
}

void ZVTestPlatform::setTime(uint32_t tick) { advance(tick - m_ticks); }

// --- The main loop ----------------------------------------------------------

void ZVTestPlatform::post(std::function<void()> message) {
  std::lock_guard<std::mutex> hold(m_messageLock);
  m_posted.push_back(std::move(message));
}

size_t ZVTestPlatform::pendingMessages() {
  std::lock_guard<std::mutex> hold(m_messageLock);
  return m_posted.size();
}

unsigned ZVTestPlatform::pump(unsigned maxRounds) {
  unsigned worked = 0;
  for (unsigned round = 0; round < maxRounds; ++round) {
    if (poller)
      poller();
    bool socketWork = false;
    if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current()) {
      sockets->notifyClients();
      socketWork = sockets->pollOnce(0) != 0;
    }
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> hold(m_messageLock);
      batch.swap(m_posted);
    }
    bool busy = socketWork || !batch.empty();
    for (std::function<void()> &message : batch)
      message();
    int32_t next = 0;
    if (ZVTimer::getTimeToNext(next) && next <= 0) {
      runTimersAndUpdateViews();
      busy = true;
    }
    if (flushViews())
      busy = true;  // frames still owed: another round flushes again
    if (!busy)
      break;
    ++worked;
  }
  return worked;
}

void ZVTestPlatform::runFor(uint32_t ticks) {
  pump();
  for (uint32_t i = 0; i < ticks; ++i) {
    advance(1);
    pump();
  }
}

bool ZVTestPlatform::runUntil(const std::function<bool()> &done,
                              std::chrono::milliseconds limit) {
  return zv_test::runUntil(done, limit, [this] {
    pump();
    if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
      sockets->pollOnce(1);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
}

// --- Captured output --------------------------------------------------------

const std::string &ZVTestPlatform::output(LogType level) const {
  return m_output[level == LOG_ERROR || level == LOG_PROGRESS ? level : 0];
}

void ZVTestPlatform::clearOutput() {
  for (std::string &s : m_output)
    s.clear();
  m_messages.clear();
}

void ZVTestPlatform::print(LogType level, const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0)
    std::vsnprintf(&text[0], text.size() + 1, format, args);
  m_output[level == LOG_ERROR || level == LOG_PROGRESS ? level : 0] += text;
  m_messages.push_back(text);
}

// --- Pixmaps and views: supplied once those parts exist ----------------------

ZVPixMap *ZVTestPlatform::createPixMap(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  if (failNextPixMap) {
    failNextPixMap = false;
    return nullptr;
  }
  return ZVHeapPixMap::create(width, height, bitsPerPixel == 0 ? 32 : bitsPerPixel);
}

ZVPlatformView *ZVTestPlatform::createPlatformView(uint32_t width, uint32_t height) {
  if (failNextView) {
    failNextView = false;
    return nullptr;
  }
  ZVPixMap *pixmap = createPixMap(width, height, 32);
  if (!pixmap)
    return nullptr;
  ZVTestPlatformView *view = new ZVTestPlatformView(*this);
  if (!view) {
    delete pixmap;
    return nullptr;
  }
  view->setPixMap(pixmap);
  view->failShow = failNextShow;
  failNextShow = false;
  return view;
}

void ZVTestPlatform::viewCreated(ZVTestPlatformView *view) { m_views.push_back(view); }

void ZVTestPlatform::viewDestroyed(ZVTestPlatformView *view) {
  m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

bool ZVTestPlatform::flushViews() {
  // A flush may delete views: the list is read afresh for each one.
  bool owed = false;
  for (size_t i = 0; i < m_views.size(); ++i) {
    ZVTestPlatformView *view = m_views[i];
    if (view->flush())
      owed = true;
  }
  return owed;
}

bool ZVTestPlatform::runMessageLoop() {
  if (loopTicks == 0)
    return true;
  runFor(loopTicks);
  return false;
}

bool ZVTestPlatform::initialise() {
  if (failInitialise)
    return false;
  if (ZVSubString(m_platformName) != "Test")  // named once: a second start allocates nothing
    m_platformName = ZVString("Test");
  if (!m_callbackQueue)
    m_callbackQueue = new CallbackQueue(*this);
  return m_callbackQueue != nullptr;
}

// --- Files through the C library ---------------------------------------------

bool ZVTestPlatform::readFile(const ZVSubString &path,
                              ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) {
  FILE *f = std::fopen(toStd(path).c_str(), "rb");
  if (!f)
    return false;
  data.resize(0);  // the file's bytes replace whatever the anchor held
  // An anchor holds at most 2^32 - 1 bytes: a larger file fails at once,
  // and one that grows past that while being read fails there.
  const uint64_t limit = 0xFFFFFFFFu;
  struct stat st;
  bool ok = ::fstat(::fileno(f), &st) == 0 && (!S_ISREG(st.st_mode) || uint64_t(st.st_size) <= limit);
  uint64_t length = 0;
  char chunk[65536];
  while (ok) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, f);
    if (got == 0)
      break;
    if (length + got > limit || !data.resize(uint32_t(length + got))) {
      ok = false;
      break;
    }
    std::copy(chunk, chunk + got, data.data + length);
    length += got;
  }
  ok = ok && !std::ferror(f);
  std::fclose(f);
  if (!ok)
    data.resize(0);
  return ok;
}

// As the platforms do it: the bytes go to a file beside the target, created
// owner-only, which then replaces the target in one rename, so that a crash
// or a full disk leaves the old file whole.
bool ZVTestPlatform::writeFile(const ZVSubString &path, const void *data, uint32_t size) {
  if (failNextWrite) {
    failNextWrite = false;
    return false;
  }
  const std::string target = toStd(path);
  const std::string beside = target + ".new";
  const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  const char *p = static_cast<const char *>(data);
  for (uint32_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, p + done, size - done);
    ok = n > 0;
    done += ok ? uint32_t(n) : 0;
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(beside.c_str(), target.c_str()) == 0;
  if (!ok)
    ::unlink(beside.c_str());
  return ok;
}

bool ZVTestPlatform::getFileSize(const ZVSubString &path, uint64_t &size) {
  struct stat st;
  if (::stat(toStd(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  size = uint64_t(st.st_size);
  return true;
}

void ZVTestPlatform::scanDirectories(const ZVSubString &directories,
                                     ZVDirectoryScanListener &listener) {
  const std::string list = toStd(directories);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    const std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty())
      continue;
    DIR *d = ::opendir(dir.c_str());
    if (!d)
      continue;
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());  // a stable order for tests
    for (const std::string &name : names) {
      const std::string full = dir + "/" + name;
      listener.onFileFound(ZVSubString(dir.data(), unsigned(dir.size())),
                           ZVSubString(full.data(), unsigned(full.size())));
    }
  }
}

bool ZVTestPlatform::deleteFile(const ZVSubString &path) {
  return std::remove(toStd(path).c_str()) == 0;
}

bool ZVTestPlatform::makeDirectory(const ZVSubString &path) {
  return ::mkdir(toStd(path).c_str(), 0777) == 0;
}

// The POSIX form: "file://" and the absolute path (a relative one is taken
// from the working directory), every byte other than a letter, a digit or
// one of - . _ ~ ! $ & ' ( ) * + , ; = : @ / escaped as '%' and two
// lower-case hex digits, so that '%', '?' and '#' in a name stay in the path.
ZVString ZVTestPlatform::pathToUrlString(const char *path) {
  std::string full;
  if (path[0] != '/') {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
      return ZVString();
    full = cwd;
    if (full.empty() || full.back() != '/')
      full += '/';
  }
  full += path;
  static const char kHex[] = "0123456789abcdef";
  std::string text = "file://";
  for (unsigned char c : full) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || std::strchr("-._~!$&'()*+,;=:@/", c)) {
      text += char(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return ZVString(text.data(), int(text.size()));
}

}  // namespace zorva

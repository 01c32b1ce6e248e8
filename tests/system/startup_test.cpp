// The whole library started and stopped as a host does it, on the Windows
// CE platform over the stand-in: construct the platform, load the
// configuration, start the shared services, add the FreeType font manager,
// install a proxy manager and a plug-in manager, run a small application
// (owner or embedded mode) through a few turns of the loop with input, close
// its window as a person would, finalise, delete the platform -- and again,
// in one process.
//
// The order of the services is read from the allocator: the test seam tells
// the test every block handed out and freed on the main thread, and each
// service is known by its address.  Every start and stop leaves no block,
// no stand-in handle, GDI object, window, timer, thread, socket, module, COM
// start or queued message behind.  The sweeps fail each allocation (and each
// call of the operating system the start-up makes) in turn, once and for
// ever: the failing step answers false, nothing is left behind, and the
// next start-up works.
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVConfigDB.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVPixMap.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVProxyManager.h"
#include "platform/ZVApp.h"
#include "platform/ZVAppView.h"
#include "platform/ZVKey.h"
#include "platform/ZVRedrawList.h"
#include "platform/location/ZVLocationServer.h"
#include "platform/sql/ZVSQLManager.h"
#include "tests/support/AllocationSweep.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "wince/Win32PluginManager.h"
#include "wince/WinCECallbackQueue.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"
#include "wince/internal/WinCESocketCollection.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace zorva;

namespace {

const uint32_t kBackground = 0xFF204060;  // the view's first paint
const uint32_t kPressed = 0xFFC03010;     // after the pointer went down
const int kScreenWidth = 480, kScreenHeight = 272;

// --- The small host -------------------------------------------------------

// Paints its whole pixmap in one colour through its redraw list; a pointer
// going down changes the colour, a key coming up closes the window as the
// close button would.  Every update reaches the screen at once.
class SmallView : public ZVAppView, public ZVRedrawListHolder {
public:
  SmallView(ZVApp &app, ZVPlatformView &view) : ZVAppView(view), m_app(app), m_list(*this) {}

  ZVApp *getApp() override { return &m_app; }
  bool load(const ZVUrl &) override { return true; }
  void pointerDown(int, int, uint32_t) override {
    m_colour = kPressed;
    queueAll();
  }
  void pointerUp(int, int, uint32_t) override {}
  void pointerMove(int, int, uint32_t) override {}
  void wheel(int, int, uint32_t, int) override {}
  void keyEvent(const ZVKey &key) override {
    if (key.getKeyState() == ZVKey::KEY_UP)
      zvceTestCloseWindow(static_cast<WinCEPlatformView *>(getPlatformView())->getWindowHandle());
  }
  void resize(uint32_t width, uint32_t height, uint32_t, uint32_t) override {
    m_width = width;
    m_height = height;
    queueAll();
  }
  void drawFrame(uint32_t) override { m_list.doRedraw(true); }
  bool needsFrame() override { return m_list.isRedrawPending(); }
  ZVRedrawList *getRedrawList() override { return &m_list; }
  bool initialise() override { return true; }
  void update() override {}
  void setFocus(bool) override {}

  void areaUpdated(const ZVRect<int> &area, bool now) override {
    if (getPlatformView())
      getPlatformView()->invalidate(area, now);
  }
  void paint(ZVPixMap *pixmap) override { pixmap->fillRect(pixmap->getClipRect(), m_colour, 1); }
  void redrawRequested() override {}

private:
  void queueAll() { m_list.queueRedraw(ZVRect<int>(0, 0, int(m_width), int(m_height))); }

  ZVApp &m_app;
  ZVRedrawList m_list;
  uint32_t m_colour = kBackground;
  uint32_t m_width = 0, m_height = 0;
};

// Once its first view is shown, it puts a person's input in the queue: a
// press in the middle of the screen, then a key that closes the window.
class SmallApp : public ZVApp {
public:
  ~SmallApp() override { deleteViews(); }
  ZVAppView *createAppView(ZVPlatformView &view) override { return new SmallView(*this, view); }
  bool handlesFile(const ZVSubString &) override { return true; }
  bool handleArguments(int, const char *const *) override {
    zvceTestPointer(kScreenWidth / 2, kScreenHeight / 2, WM_LBUTTONDOWN);
    zvceTestPointer(kScreenWidth / 2, kScreenHeight / 2, WM_LBUTTONUP);
    zvceTestKey('Q', TRUE);
    zvceTestKey('Q', FALSE);
    return true;
  }
};

// The configuration file and the stores' files, in a directory of its own.
class Files {
public:
  Files() {
    char pattern[] = "/tmp/zv-startup-XXXXXX";
    m_dir = mkdtemp(pattern) ? pattern : "";
    config = m_dir + "/zorva.cfg";
    std::ofstream(config) << "application.geometry: 320x200\n"
                          << "network.cookie.database: " << m_dir << "/cookies.txt\n"
                          << "network.digest.database: " << m_dir << "/digest.txt\n";
    // A stored cookie and credential, so both stores load and save a file.
    std::ofstream(m_dir + "/cookies.txt")
        << "domain=example.org; sid=1; domain=example.org; path=/; "
           "expires=Wed, 01-Jan-2070 00:00:00 GMT\n";
    std::ofstream(m_dir + "/digest.txt") << "1http example.org realm user cGFzcw==\n";
  }
  ~Files() {
    for (const char *name : {"/zorva.cfg", "/cookies.txt", "/digest.txt"})
      unlink((m_dir + name).c_str());
    rmdir(m_dir.c_str());
  }
  // Whether both stores' files still hold what they held at the start.
  bool intact() const {
    return read("/cookies.txt").find("sid=1;") != std::string::npos &&
           read("/digest.txt").find("http example.org realm user cGFzcw==") != std::string::npos;
  }
  std::string config;

private:
  std::string read(const char *name) const {
    std::ifstream in(m_dir + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string m_dir;
};

// --- What the allocator saw ----------------------------------------------------

struct Event {
  const void *block;
  bool allocated;
};

// The main thread's allocations and frees while recording; the vector's
// own storage comes from the C++ heap, never from the allocator it watches.
std::vector<Event> gEvents;
std::thread::id gMainThread;
bool gRecording = false;

void hear(const void *block, bool allocated) {
  if (gRecording && std::this_thread::get_id() == gMainThread && gEvents.size() < gEvents.capacity())
    gEvents.push_back(Event{block, allocated});
}

// The index of the last allocation of the block before `end`, or -1.
long madeAt(const void *block, size_t end) {
  for (size_t i = std::min(end, gEvents.size()); i-- > 0;)
    if (gEvents[i].block == block && gEvents[i].allocated)
      return long(i);
  return -1;
}

// The index of the first free of the block from `start` on, or -1.
long freedAt(const void *block, size_t start) {
  for (size_t i = start; i < gEvents.size(); ++i)
    if (gEvents[i].block == block && !gEvents[i].allocated)
      return long(i);
  return -1;
}

struct Named {
  const char *name;
  const void *block;
};

// The names in the order of their indexes (unknown ones, -1, first).
std::vector<std::string> inOrder(const std::vector<Named> &blocks, long (*at)(const void *, size_t),
                                 size_t from) {
  std::vector<std::pair<long, std::string>> found;
  for (const Named &b : blocks)
    found.emplace_back(at(b.block, from), b.name);
  std::stable_sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto &f : found)
    names.push_back(f.second);
  return names;
}

// --- What the stand-in holds ------------------------------------------------------

struct Leftovers {
  long blocks;
  unsigned handles, gdiObjects, windows, timers, threads, sockets, modules, com, queued;

  static Leftovers now() {
    return Leftovers{ZVMemoryTestSeam::liveBlocks(), zvceTestLiveHandles(), zvceTestLiveGdiObjects(),
                     zvceTestWindows(nullptr, 0), zvceTestTimers(), zvceTestRunningThreads(),
                     zvceTestOpenSockets(), zvceTestLoadedModules(), zvceTestComCount(),
                     zvceTestQueuedMessages()};
  }
};

void expectNothingLeft(const Leftovers &before, const char *when) {
  const Leftovers after = Leftovers::now();
  SCOPED_TRACE(when);
  EXPECT_EQ(after.blocks, before.blocks) << "blocks";
  EXPECT_EQ(after.handles, before.handles) << "kernel handles";
  EXPECT_EQ(after.gdiObjects, before.gdiObjects) << "GDI objects";
  EXPECT_EQ(after.windows, 0u) << "windows";
  EXPECT_EQ(after.timers, 0u) << "timers";
  EXPECT_EQ(after.threads, 0u) << "threads";
  EXPECT_EQ(after.sockets, 0u) << "sockets";
  EXPECT_EQ(after.modules, 0u) << "modules";
  EXPECT_EQ(after.com, 0u) << "COM starts";
  EXPECT_EQ(after.queued, 0u) << "queued messages";
  BOOL quit = FALSE;
  EXPECT_EQ(zvceTestPump(100, &quit), 0u) << "messages to dispatch";
  EXPECT_FALSE(quit) << "a quit message for a loop that has ended";
}

// --- One start, run and stop ---------------------------------------------------------

enum Mode { OWNER, EMBEDDED };

// How far a cycle got, what the screen showed when its window closed, and
// how many allocation failures had been injected when each step began.
struct Cycle {
  enum Step { CONFIGURE, START, HOST, RUN, LOOP, STOP, END, STEPS };
  bool configured = false, started = false, ran = false, closed = false;
  bool services = false;  // every service there, the stores ready
  unsigned cookies = 0, credentials = 0;  // what the stores loaded from their files
  uint32_t screen = 0;                    // the middle pixel, 0x00RRGGBB
  unsigned long failures[STEPS] = {};

  void begin(Step step) { failures[step] = ZVMemoryTestSeam::injectedFailures(); }
  // Whether an allocation failed during the step; before it began.
  bool failedIn(Step step) const { return failures[step + 1] != failures[step]; }
  bool failedBefore(Step step) const { return failures[step] != failures[CONFIGURE]; }
};

uint32_t middleOfScreen() {
  int width = 0, height = 0;
  const uint32_t *pixels = zvceTestScreen(&width, &height);
  return pixels[(height / 2) * width + width / 2];
}

// The host's whole life.  When asked: `services` gets the services'
// addresses before the stop, `startedAt` the allocator's event count when
// the host's start-up is over (before its application), `stoppingAt` the
// count when finalise begins.
Cycle runCycle(const Files &files, Mode mode, std::vector<Named> *services = nullptr,
               size_t *startedAt = nullptr, size_t *stoppingAt = nullptr) {
  Cycle cycle;
  zvceTestFillScreen(ZVCE_TEST_MARKER);
  cycle.begin(Cycle::CONFIGURE);
  WinCEPlatform *platform = mode == OWNER ? new WinCEPlatform(nullptr, SW_SHOWNORMAL)
                                          : new WinCEPlatform(nullptr, static_cast<HWND>(nullptr));
  if (!platform) {
    for (int step = Cycle::START; step < Cycle::STEPS; ++step)
      cycle.begin(Cycle::Step(step));
    return cycle;
  }
  ZVConfigDB *config = ZVConfigDB::instance();
  cycle.configured = config && config->loadConfigFile(files.config.c_str());
  cycle.begin(Cycle::START);
  cycle.started = platform->initialiseGlobals();
  cycle.services = platform->getGlyphCache() && platform->getCookieDB() &&
                   platform->getCookieDB()->isReady() && platform->getAuthDB() &&
                   platform->getAuthDB()->isReady() && platform->getHttpManager() &&
                   platform->getLocationServer() && platform->getFilterFactory() &&
                   platform->getSQLManager();
  if (platform->getCookieDB())
    cycle.cookies = platform->getCookieDB()->getCount();
  if (platform->getAuthDB())
    cycle.credentials = platform->getAuthDB()->getEntries().getCount();
  cycle.begin(Cycle::HOST);
  FreeTypeFM *fonts = new FreeTypeFM(platform);
  if (!platform->addFontManager(fonts))
    fonts = nullptr;  // deleted
  ProxyManager proxy;
  platform->setProxyManager(&proxy);
  Win32PluginManager *plugins = platform->createPluginManager(ZVSubString());
  if (startedAt)
    *startedAt = gEvents.size();
  SmallApp *app = new SmallApp();
  if (app && ZVApp::getAllApps().getCount() == 0) {
    delete app;  // not registered for want of memory: the host's to delete
    app = nullptr;
  }

  static const char *const argv[] = {"zorva"};
  cycle.begin(Cycle::RUN);
  if (app && cycle.started) {
    if (mode == OWNER) {
      // The loop ends when the window has gone: false, with the view made.
      cycle.ran = !ZVApp::run(*platform, 1, argv, true) && !app->getViews().isEmpty();
      cycle.begin(Cycle::LOOP);
    } else {
      cycle.ran = ZVApp::run(*platform, 1, argv, true);
      cycle.begin(Cycle::LOOP);
      zvceTestPump(100, nullptr);  // the host's own loop, a bounded one
    }
    cycle.closed = zvceTestWindows(nullptr, 0) == 0;
    cycle.screen = middleOfScreen();
  } else {
    cycle.begin(Cycle::LOOP);
  }
  cycle.begin(Cycle::STOP);
  if (services) {
    *services = {{"glyph cache", platform->getGlyphCache()},
                 {"cookie store", platform->getCookieDB()},
                 {"authentication store", platform->getAuthDB()},
                 {"HTTP manager", platform->getHttpManager()},
                 {"location server", platform->getLocationServer()},
                 {"filter factory", platform->getFilterFactory()},
                 {"SQL manager", platform->getSQLManager()},
                 {"library loader", platform->getLibraryLoader()},
                 {"font manager", fonts},
                 {"plug-in manager", plugins},
                 {"application", app},
                 {"callback queue", platform->getCallbackQueue()},
                 {"socket collection", WinCESocketCollection::current()},
                 {"configuration store", config}};
  }
  if (stoppingAt)
    *stoppingAt = gEvents.size();
  platform->finalise();
  delete platform;
  cycle.begin(Cycle::END);
  return cycle;
}

// A whole cycle with nothing failing, as after every failed one.
void expectAFullCycle(const Files &files, Mode mode) {
  const Leftovers before = Leftovers::now();
  const Cycle cycle = runCycle(files, mode);
  EXPECT_TRUE(cycle.configured && cycle.started && cycle.services && cycle.ran && cycle.closed);
  EXPECT_EQ(cycle.cookies, 1u);
  EXPECT_EQ(cycle.credentials, 1u);
  EXPECT_EQ(cycle.screen & 0xFFFFFFu, kPressed & 0xFFFFFFu);
  expectNothingLeft(before, "after a full cycle");
  EXPECT_TRUE(files.intact());
}

class StartUp : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    zvceTestResetWindows();
    zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
    gMainThread = std::this_thread::get_id();
    gEvents.reserve(1u << 22);
    ZVMemoryTestSeam::observe(hear);
    // Process-wide tables the first start-up fills once (the font
    // registry, the stand-in's own) are made before anything is counted.
    Files files;
    runCycle(files, EMBEDDED);
  }
  static void TearDownTestSuite() { ZVMemoryTestSeam::observe(nullptr); }

  Files files;
};

TEST_F(StartUp, ServicesStartInOrderAndStopInReverseEveryTime) {
  const std::vector<std::string> made = {
      "glyph cache",     "cookie store", "authentication store", "HTTP manager",
      "location server", "filter factory", "SQL manager",        "library loader",
      "font manager",    "plug-in manager", "application",       "callback queue",
      "socket collection"};
  const std::vector<std::string> freed = {
      "application",    "font manager",   "plug-in manager", "library loader",
      "SQL manager",    "filter factory", "location server", "HTTP manager",
      "authentication store", "cookie store", "glyph cache", "configuration store",
      "socket collection", "callback queue"};
  for (Mode mode : {OWNER, EMBEDDED, OWNER}) {
    SCOPED_TRACE(mode == OWNER ? "owner mode" : "embedded mode");
    const Leftovers before = Leftovers::now();
    std::vector<Named> services;
    size_t startedAt = 0, stoppingAt = 0;
    gEvents.clear();
    gRecording = true;
    const Cycle cycle = runCycle(files, mode, &services, &startedAt, &stoppingAt);
    gRecording = false;
    EXPECT_TRUE(cycle.configured);
    EXPECT_TRUE(cycle.started);
    EXPECT_TRUE(cycle.ran);
    EXPECT_TRUE(cycle.closed);
    EXPECT_EQ(cycle.screen & 0xFFFFFFu, kPressed & 0xFFFFFFu);  // the press was drawn and shown

    // Everything but the configuration store is made after the recording
    // began; what the start-up made comes first, in its order.
    std::vector<Named> making(services.begin(), services.end() - 1);
    for (const Named &s : making)
      EXPECT_GE(madeAt(s.block, stoppingAt), 0) << s.name << " was made";
    EXPECT_EQ(inOrder(making, madeAt, stoppingAt), made);
    EXPECT_LT(madeAt(services[7].block, stoppingAt), long(startedAt));
    for (const Named &s : services)
      EXPECT_GE(freedAt(s.block, stoppingAt), 0) << s.name << " was freed";
    EXPECT_EQ(inOrder(services, freedAt, stoppingAt), freed);
    expectNothingLeft(before, "after the platform was deleted");
  }
}

TEST_F(StartUp, EveryAllocationFailingIsAnsweredAndLeavesNothing) {
  for (Mode mode : {EMBEDDED, OWNER}) {
    SCOPED_TRACE(mode == OWNER ? "owner mode" : "embedded mode");
    const long allocations = zv_test::sweepAllocations([&] {
      const Leftovers before = Leftovers::now();
      const Cycle cycle = runCycle(files, mode);
      // The start-up answers true exactly when every service is there; a
      // store whose file could not be read (for want of memory as for any
      // other reason) starts empty and leaves the file as it is.  A run that
      // met a failure answers false, or it got over it (a step tried again,
      // a redraw queued again): the window was drawn, shown and closed.
      EXPECT_EQ(cycle.started, cycle.services);
      if (cycle.failedIn(Cycle::RUN) && !cycle.failedBefore(Cycle::RUN) && cycle.ran) {
        EXPECT_TRUE(cycle.closed && (cycle.screen & 0xFFFFFFu) == (kPressed & 0xFFFFFFu));
      }
      if (!cycle.failedBefore(Cycle::END)) {
        EXPECT_TRUE(cycle.configured && cycle.started && cycle.ran && cycle.closed);
      }
      ZVMemoryTestSeam::disarm();
      expectNothingLeft(before, "after the failed cycle");
      EXPECT_TRUE(files.intact());
      expectAFullCycle(files, mode);
    });
    EXPECT_GT(allocations, 100);
  }
}

// The operating system's calls the start-up, the run and the stop make,
// each failing once and then for ever.
TEST_F(StartUp, EverySystemCallFailingIsAnsweredAndLeavesNothing) {
  struct Call {
    const char *name;
    bool setUp;  // without it there is no running view: run answers false
  } calls[] = {{"WSAStartup", true},      {"RegisterClassW", true}, {"CreateWindowExW", true},
               {"CreateDIBSection", true}, {"GetDC", false},        {"CreateCompatibleDC", false},
               {"CoInitializeEx", false},  {"CreateEventW", false}, {"CreateThread", false},
               {"WSACreateEvent", false},  {"SetTimer", false},     {"PostMessageW", false},
               {"CreateFileW", false},     {"FindFirstFileW", false}};
  for (const Call &call : calls) {
    for (unsigned count : {1u, 1000000u}) {
      SCOPED_TRACE(std::string(call.name) + (count == 1 ? " failing once" : " failing for ever"));
      for (Mode mode : {EMBEDDED, OWNER}) {
        const Leftovers before = Leftovers::now();
        ASSERT_TRUE(zvceTestFailNext(call.name, count));
        const Cycle cycle = runCycle(files, mode);
        zvceTestFailNext(call.name, 0);
        if (call.setUp) {
          EXPECT_FALSE(cycle.ran);
        }
        expectNothingLeft(before, "after the failed cycle");
        expectAFullCycle(files, mode);
      }
    }
  }
}

}  // namespace

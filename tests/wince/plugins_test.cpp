// Plug-in discovery and loading on the Windows CE platform over the
// stand-in: a directory of CMake-built test plug-ins (ELF ".dll" files with
// version blocks) and broken ones is scanned; the good one is loaded,
// instantiated, given a window, streamed to, timed, called from a worker,
// destroyed with streams and timers live and unloaded a timer pass later;
// the broken ones are refused and nothing stays loaded.
#include <windows.h>
#include <zvce/test.h>

#include "platform/ZVCallback.h"
#include "platform/ZVTimer.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/ZVPluginLibraryRegistry.h"
#include "platform/plugins/ZVPluginManager.h"
#include "tests/support/ZVTestPluginFetch.h"
#include "tests/support/plugins/TestPlugin.h"
#include "wince/WinCELibraryLoader.h"
#include "wince/WinCEPlatform.h"
#include "wince/Win32PluginLibrary.h"
#include "wince/Win32PluginManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva {
namespace {

const std::string kDir = ZV_TEST_PLUGIN_DIR;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// An exported function of the library, typed.
template <class F> F entry(HMODULE module, const char16_t *name) {
  return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddressW(module, name)));
}

// The test's own load of a plug-in, to reach its control block.
struct Peek {
  explicit Peek(const std::string &file) {
    module = LoadLibraryW(wide(kDir + "/" + file).c_str());
    if (module) {
      control = entry<TestPluginControl *(*)()>(module, u"zvtp_control")();
      control->reset();
    }
  }
  ~Peek() {
    if (module)
      FreeLibrary(module);
  }
  HMODULE module = nullptr;
  TestPluginControl *control = nullptr;
};

class Client : public ZVPluginClient {
public:
  // One table for every client: the plug-in keeps it until NP_Shutdown.
  NPNetscapeFuncs *getBrowserFuncs() override {
    static NPNetscapeFuncs functions;
    fillBrowserFuncs(functions);
    return &functions;
  }
  bool getValue(NPP, NPNVariable, void *, NPError &) override { return false; }
};

class WinCEPlugins : public ::testing::Test {
protected:
  void SetUp() override {
    zvceTestUseVirtualClock(TRUE);
    ASSERT_TRUE(platform.initialiseGlobals());
    ZVTestPluginFetch::install();
  }
  void TearDown() override {
    ZVTestPluginFetch::uninstall();
    platform.finalise();
    EXPECT_EQ(ZVPluginManagerInterface::existingInstance(), nullptr);
  }
  // One timer pass after a tick of the clock.
  void tick() {
    zvceTestAdvance(10);
    ZVTimer::runDueTimers();
  }
  ZVPluginManager *scan(const std::string &directories) {
    platform.createPluginManager(
        ZVSubString(directories.data(), static_cast<unsigned>(directories.size())));
    return ZVPluginManager::instance();
  }
  unsigned loaded() { return platform.getLibraryLoader()->getCount(); }

  WinCEPlatform platform{nullptr, 1};
};

std::vector<std::string> types(ZVPluginManager &manager) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < manager.getPluginCount(); ++i) {
    ZVString name, description, type, extensions;
    uint32_t count = 0;
    manager.getPluginInfo(i, name, description, count);
    for (uint32_t t = 0; t < count; ++t) {
      manager.getMimeTypeInfo(i, t, type, extensions);
      out.push_back(std::string(name.getChars(), name.getLength()) + ": " +
                    std::string(type.getChars(), type.getLength()) + " [" +
                    std::string(extensions.getChars() ? extensions.getChars() : "",
                                extensions.getLength()) + "]");
    }
  }
  return out;
}

TEST_F(WinCEPlugins, TheScanRegistersLoadableLibrariesDeclaringTypes) {
  // Scanned twice over with an empty piece between: the second pass finds
  // every type taken already.
  ZVPluginManager *manager = scan(kDir + ";;" + kDir + ";");
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(types(*manager), (std::vector<std::string>{
                                 "ZV Test: application/x-zv-test [zvt]",
                                 "ZV Test: application/x-zv-other []",
                                 "Init fails: application/x-zv-initfails []",
                                 "No entry: application/x-zv-noentry []",
                                 "Second: application/x-zv-second []",
                             }));
  // Registration loads each library only briefly.
  EXPECT_EQ(loaded(), 0u);
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
}

TEST_F(WinCEPlugins, NothingIsScannedWithoutAHostList) {
  ZVPluginManager *manager = ZVPluginManager::instance();  // before createPluginManager
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->getPluginCount(), 0u);
  EXPECT_EQ(platform.createPluginManager(ZVSubString(kDir.c_str())),
            static_cast<Win32PluginManager *>(manager));
  EXPECT_EQ(manager->getPluginCount(), 0u);  // the table is never rescanned
}

TEST_F(WinCEPlugins, PreloadedTypesCarryTheAutoLoadFlag) {
  Win32PluginManager *made = platform.createPluginManager(ZVSubString(kDir.c_str()));
  made->addPreloadedPlugin(ZVSubString("application/x-zv-other"));
  ZVPluginManager *manager = ZVPluginManager::instance();
  struct Creator : ZVPluginClientCreator {
    ZVPluginClient *createClient() override { return new Client(); }
  } creator;
  Peek good("good.dll");
  ZVPluginCollection *clients = manager->loadAutoPlugins(creator);
  ASSERT_NE(clients, nullptr);
  EXPECT_EQ(clients->getCount(), 1u);
  EXPECT_EQ(good.control->log, (std::vector<std::string>{
                                   "NP_GetEntryPoints", "NP_Initialize",
                                   "new application/x-zv-other mode 1 argc 0"}));
  ZVPluginManager::unloadAutoPlugins(clients);
  tick();
  EXPECT_EQ(good.control->log.back(), "NP_Shutdown");
}

TEST_F(WinCEPlugins, TheGoodPluginRunsAndUnloadsATimerPassAfterItsLastInstance) {
  ZVPluginManager *manager = scan(kDir);
  ZVCallbackQueue queue;
  Peek good("good.dll");
  ASSERT_NE(good.control, nullptr);
  ZVPluginLibrary *module =
      manager->findLibraryForMimeType(ZVString("Application/X-ZV-Test"), ZVUrl());
  ASSERT_NE(module, nullptr);
  Client *client = new Client();
  char name[] = "src", value[] = "movie.zvt";
  char *argn[] = {name}, *argv[] = {value};
  ZVPluginInstance *instance =
      manager->createInstance(*client, *module, ZVString("application/x-zv-test"), 1, argn, argv);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(loaded(), 1u);
  instance->setBaseUrl(ZVUrl("http://127.0.0.1:8080/docs/page.svg", false));
  NPP npp = instance->getNPP();
  EXPECT_TRUE(instance->setWindow(ZVRect<int>(4, 8, 104, 58)));
  // Streams: a GET with small and zero ready answers, a POST with a header,
  // a data: URL, a refused file: URL, a failing fetch.
  good.control->readyAnswers = {3, 0};
  EXPECT_EQ(ZVPluginClient::getUrlNotify(npp, "clip.bin", nullptr, reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(ZVPluginClient::postUrlNotify(npp, "echo", nullptr, 19, "X-Zv: 1\r\n\r\nposted!!", false,
                                          reinterpret_cast<void *>(2)),
            0);
  EXPECT_EQ(ZVPluginClient::getUrl(npp, "data:,abc", nullptr), 0);
  EXPECT_EQ(ZVPluginClient::getUrl(npp, "file:///etc/passwd", nullptr), NPERR_INVALID_URL);
  EXPECT_EQ(ZVPluginClient::getUrlNotify(npp, "missing", nullptr, reinterpret_cast<void *>(3)), 0);
  std::vector<ZVTestPluginFetch *> fetches = ZVTestPluginFetch::live();
  ASSERT_EQ(fetches.size(), 4u);
  EXPECT_EQ(fetches[1]->headers,
            (std::vector<std::pair<std::string, std::string>>{{"X-Zv", "1"}}));
  EXPECT_EQ(fetches[1]->body, "posted!!");
  fetches[0]->feed("0123456789");
  fetches[0]->finish(ZVPluginFetch::DONE);
  fetches[2]->feed("abc");
  fetches[2]->finish(ZVPluginFetch::DONE);
  fetches[3]->finish(ZVPluginFetch::ERROR);
  tick();  // the retry takes the rest of the GET
  EXPECT_EQ(good.control->sinks["http://127.0.0.1:8080/docs/clip.bin"], "0123456789");
  EXPECT_EQ(good.control->sinks["data:,abc"], "abc");
  // A timer and the worker's calls.
  const auto timer = entry<void (*)(NPP, uint32_t)>(good.module, u"zvtp_timer");
  EXPECT_EQ(good.control->browser->scheduletimer(npp, 10, true, timer), 1u);
  tick();
  const auto worker = entry<void (*)(NPP, int)>(good.module, u"zvtp_queueAsyncFromWorker");
  worker(npp, 2);
  queue.dispatch();
  // Destroyed with the POST stream and the timer live.
  delete client;
  EXPECT_EQ(loaded(), 1u);
  tick();
  EXPECT_EQ(loaded(), 0u);
  const std::string base = "http://127.0.0.1:8080/docs/";
  EXPECT_EQ(good.control->log,
            (std::vector<std::string>{
                "NP_GetEntryPoints", "NP_Initialize", "new application/x-zv-test mode 1 argc 1 src=movie.zvt",
                "setwindow 4,8 100x50 clip 0,0,100,50 type 2 null",
                "newstream " + base + "clip.bin type  seekable 0 notify 1",
                "newstream " + base + "echo type (null) seekable 0 notify 2",
                "newstream data:,abc type  seekable 0 notify 0",
                "newstream " + base + "missing type  seekable 0 notify 3",
                "writeready 3", "write 0 3 took 3", "writeready 0",
                "writeready 1048576", "write 0 3 took 3",
                "destroystream data:,abc reason 0",
                "destroystream " + base + "missing reason 1",
                "urlnotify " + base + "missing reason 1 notify 3",
                "writeready 1048576", "write 3 7 took 7",
                "destroystream " + base + "clip.bin reason 0",
                "urlnotify " + base + "clip.bin reason 0 notify 1",
                "timer 1", "async 1", "async 2",
                "destroystream " + base + "echo reason 2",
                "urlnotify " + base + "echo reason 2 notify 2",
                "destroy", "NP_Shutdown"}));
}

TEST_F(WinCEPlugins, BrokenPluginsAreRefusedAndLeftUnloaded) {
  ZVPluginManager *manager = scan(kDir);
  struct Case {
    const char *file, *type;
    std::vector<std::string> log;
  } cases[] = {
      {"initfails.dll", "application/x-zv-initfails", {"NP_GetEntryPoints", "NP_Initialize"}},
      {"noentry.dll", "application/x-zv-noentry", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    Peek peek(c.file);
    ASSERT_NE(peek.control, nullptr);
    ZVPluginLibrary *module = manager->findLibraryForMimeType(ZVString(c.type), ZVUrl());
    ASSERT_NE(module, nullptr);
    Client *client = new Client();
    EXPECT_EQ(manager->createInstance(*client, *module, ZVString(c.type), 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(loaded(), 0u);
    delete client;
    tick();
    EXPECT_EQ(peek.control->log, c.log);  // no NP_Shutdown after a failed start
  }
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
}

TEST_F(WinCEPlugins, StandInFailuresLeaveNothingRegisteredOrLoaded) {
  for (const char *call : {"LoadLibraryW", "GetFileVersionInfoSizeW"}) {
    SCOPED_TRACE(call);
    Win32PluginManager manager{ZVSubString(kDir.c_str())};
    zvceTestFailNext(call, 100);
    manager.init();
    zvceTestFailNext(call, 0);
    EXPECT_EQ(manager.getPluginCount(), 0u);
    EXPECT_EQ(loaded(), 0u);
    EXPECT_EQ(zvceTestLoadedModules(), 0u);
  }
}

TEST_F(WinCEPlugins, TheLoaderAppendsTheDllEnding) {
  ZVPluginLibraryRegistry *loader = platform.getLibraryLoader();
  const int32_t a = loader->acquire(ZVString((kDir + "/good").c_str()));
  const int32_t b = loader->acquire(ZVString((kDir + "/good.dll").c_str()));
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_NE(a, b);  // two names, one library
  EXPECT_EQ(zvceTestLoadedModules(), 1u);
  EXPECT_NE(loader->symbolById(a, "NP_Initialize"), nullptr);
  EXPECT_EQ(loader->symbolById(a, "NP_Nothing"), nullptr);
  EXPECT_EQ(loader->acquire(ZVString((kDir + "/UPPER.DLL").c_str())), -1);  // looks for UPPER.DLL.dll
  loader->release(a);
  loader->release(b);
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
}

}  // namespace
}  // namespace zorva

namespace zorva {
namespace {

TEST(WinCEPluginShutDown, AManagerNothingUsedIsDeletedAndOneInUseIsLeft) {
  zvceTestUseVirtualClock(TRUE);
  WinCEPlatform platform(nullptr, 1);
  ASSERT_TRUE(platform.initialiseGlobals());
  ZVPluginLibraryRegistry *loader = platform.getLibraryLoader();
  ASSERT_TRUE(platform.initialiseGlobals());  // a second start-up keeps its loader
  EXPECT_EQ(platform.getLibraryLoader(), loader);
  // Made by the host and never used: finalise deletes it.
  platform.createPluginManager(ZVSubString(kDir.c_str()));
  platform.finalise();
  EXPECT_EQ(platform.getMadePluginManager(), nullptr);
  EXPECT_EQ(platform.getLibraryLoader(), nullptr);

  // A client still alive at shut-down: logged, manager and loader left.
  ASSERT_TRUE(platform.initialiseGlobals());
  platform.createPluginManager(ZVSubString(kDir.c_str()));
  ZVPluginManager *manager = ZVPluginManager::instance();
  ZVPluginLibrary *module = manager->findLibraryForMimeType(ZVString("application/x-zv-test"), ZVUrl());
  ASSERT_NE(module, nullptr);
  Client *client = new Client();
  ASSERT_NE(manager->createInstance(*client, *module, ZVString("application/x-zv-test"), 0,
                                    nullptr, nullptr),
            nullptr);
  zvceTestClearDebugOutput();
  platform.finalise();
  EXPECT_STREQ(zvceTestDebugOutput(), "Plug-in instances still exist at shut-down\n");
  EXPECT_EQ(ZVPluginManagerInterface::existingInstance(), manager);
  EXPECT_NE(platform.getLibraryLoader(), nullptr);
  // The host's late clean-up still works in order.
  delete client;
  zvceTestAdvance(10);
  ZVTimer::runDueTimers();
  platform.finalise();
  EXPECT_EQ(ZVPluginManagerInterface::existingInstance(), nullptr);
  EXPECT_EQ(platform.getLibraryLoader(), nullptr);
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
}

}  // namespace
}  // namespace zorva

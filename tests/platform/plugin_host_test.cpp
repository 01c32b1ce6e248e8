// The plug-in host on the test platform, with the test plug-in built into
// this program: the record layout, the library registry, module use counts
// and the deferred unload, the host functions, asynchronous calls, timers,
// streams with write-ready flow control and their end rules, POST data,
// the plug-in table, and allocation failures.
#include "platform/plugins/ZVNpapi.h"
#include "platform/plugins/ZVPluginClient.h"
#include "platform/plugins/ZVPluginInstance.h"
#include "platform/plugins/ZVPluginLibrary.h"
#include "platform/plugins/ZVPluginLibraryRegistry.h"
#include "platform/plugins/ZVPluginManager.h"
#include "platform/plugins/internal/ZVPluginPost.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"
#include "tests/support/ZVTestPluginFetch.h"
#include "tests/support/plugins/LinkedTestPlugin.h"
#include "tests/support/plugins/TestPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

using namespace zorva;

namespace {

TestPluginControl &plugin() { return *zvtp_control(); }

class PluginHost : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(platform.initialise());
    plugin().reset();
    ZVTestPluginFetch::install();
  }
  void TearDown() override {
    ZVTestPluginFetch::uninstall();
    delete module;
  }
  // A client with a created instance of the module.
  TestClient *created(const char *type = "application/x-test") {
    TestClient *client = new TestClient();
    ZVPluginInstance *instance = new ZVPluginInstance(*client, *module);
    EXPECT_TRUE(instance && instance->newInstance(ZVString(type), 0, nullptr, nullptr));
    instance->setBaseUrl(ZVUrl("http://example.test/dir/page.svg", false));
    return client;
  }
  NPP npp(TestClient *client) { return client->getInstance()->getNPP(); }
  std::vector<std::string> log() { return plugin().log; }
  void clearLog() { plugin().log.clear(); }

  ZVTestPlatform platform;
  LinkedModule *module = new LinkedModule();
};

// --- Records ---------------------------------------------------------------------

TEST(NpapiRecords, FieldsInThePublishedOrder) {
  // Each entry of the tables follows the previous one, pointer-sized.
  const size_t p = sizeof(void *);
  EXPECT_EQ(offsetof(NPPluginFuncs, newp), p);
  EXPECT_EQ(offsetof(NPPluginFuncs, setwindow), 3 * p);
  EXPECT_EQ(offsetof(NPPluginFuncs, writeready), 7 * p);
  EXPECT_EQ(offsetof(NPPluginFuncs, event), 10 * p);
  EXPECT_EQ(offsetof(NPPluginFuncs, urlnotify), 11 * p);
  EXPECT_EQ(offsetof(NPPluginFuncs, getvalue), 13 * p);
  EXPECT_EQ(sizeof(NPPluginFuncs), 15 * p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, geturl), p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, geturlnotify), 15 * p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, getvalue), 17 * p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, forceredraw), 21 * p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, pluginthreadasynccall), 44 * p);
  EXPECT_EQ(offsetof(NPNetscapeFuncs, unscheduletimer), 50 * p);
  EXPECT_EQ(offsetof(NPStream, url), 2 * p);
  EXPECT_EQ(offsetof(NPStream, end), 3 * p);
  EXPECT_EQ(offsetof(NPStream, notifyData), 4 * p);
  EXPECT_EQ(offsetof(NPWindow, x), p);
  EXPECT_EQ(offsetof(NPWindow, clipRect), p + 16);
  EXPECT_EQ(offsetof(NPWindow, type), p + 24);
  NPNetscapeFuncs browser;
  ZVPluginClient::fillBrowserFuncs(browser);
  EXPECT_EQ(browser.size, sizeof browser);
}

// --- The registry ------------------------------------------------------------------

class CountingRegistry : public ZVPluginLibraryRegistry {
public:
  ~CountingRegistry() override { unloadAll(); }
  void *load(const ZVString &name) override {
    if (name == "missing")
      return nullptr;
    loaded.insert(++next);
    return reinterpret_cast<void *>(next);
  }
  void unload(void *handle) override { loaded.erase(reinterpret_cast<uintptr_t>(handle)); }
  void *symbol(void *handle, const char *name) override {
    return std::string(name) == "entry" ? handle : nullptr;
  }
  std::set<uintptr_t> loaded;
  uintptr_t next = 0;
};

TEST(PluginLibraryRegistry, SharesLoadsByNameAndUnloadsAtTheLastRelease) {
  CountingRegistry registry;
  const int32_t a = registry.acquire(ZVString("a.dll"));
  EXPECT_EQ(a, 1);
  EXPECT_EQ(registry.acquire(ZVString("a.dll")), a);
  EXPECT_EQ(registry.acquire(ZVString("b.dll")), 2);
  EXPECT_EQ(registry.acquire(ZVString("missing")), -1);
  EXPECT_EQ(registry.loaded.size(), 2u);
  int index;
  ASSERT_NE(registry.findById(a, index), nullptr);
  EXPECT_EQ(registry.findById(a, index)->references, 2);
  EXPECT_NE(registry.symbolById(a, "entry"), nullptr);
  EXPECT_EQ(registry.symbolById(7, "entry"), nullptr);
  registry.release(a);
  EXPECT_EQ(registry.loaded.size(), 2u);
  registry.release(a);
  registry.release(a);   // no longer recorded: nothing
  registry.release(99);
  EXPECT_EQ(registry.loaded.size(), 1u);
  EXPECT_EQ(registry.findById(a, index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(PluginLibraryRegistry, AFailedRecordLeavesNothingLoaded) {
  zv_test::sweepAllocations([] {
    CountingRegistry registry;
    const int32_t id = registry.acquire(ZVString("a.dll"));
    EXPECT_EQ(registry.loaded.size(), id < 0 ? 0u : 1u);
    EXPECT_EQ(registry.getCount(), id < 0 ? 0u : 1u);
  });
}

// --- Modules -------------------------------------------------------------------------

TEST_F(PluginHost, TheLastInstanceUnloadsItsModuleAtTheNextTimerPass) {
  TestClient *first = created();
  TestClient *second = created();
  EXPECT_EQ(module->loads, 1);
  EXPECT_EQ(module->getUseCount(), 2u);
  delete first;
  EXPECT_EQ(module->getUseCount(), 1u);
  delete second;
  EXPECT_TRUE(module->isLoaded());
  platform.runFor(1);
  EXPECT_EQ(module->unloads, 1);
  EXPECT_FALSE(module->isLoaded());
  EXPECT_EQ(log().back(), "NP_Shutdown");
}

TEST_F(PluginHost, AnInstanceMadeBeforeTheUnloadKeepsTheModuleLoaded) {
  delete created();
  TestClient *next = created();
  platform.runFor(2);
  EXPECT_EQ(module->loads, 1);
  EXPECT_EQ(module->unloads, 0);
  EXPECT_TRUE(next->getInstance()->setWindow(ZVRect<int>(0, 0, 10, 10)));
  delete next;
  platform.runFor(1);
  EXPECT_EQ(module->unloads, 1);
}

TEST_F(PluginHost, ARefusedInstanceCallsNothingAfterwards) {
  struct Case {
    const char *name;
    void (*prepare)(NPPluginFuncs &);
    bool callsNew;
  } cases[] = {
      {"plug-in refuses", [](NPPluginFuncs &) { plugin().newAnswer = NPERR_GENERIC_ERROR; }, true},
      {"no getvalue", [](NPPluginFuncs &f) { f.getvalue = nullptr; }, false},
      {"no destroy", [](NPPluginFuncs &f) { f.destroy = nullptr; }, false},
      {"no newp", [](NPPluginFuncs &f) { f.newp = nullptr; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    plugin().reset();
    TestClient client;
    ZVPluginInstance *instance = new ZVPluginInstance(client, *module);
    plugin().log.clear();
    c.prepare(module->getFunctions());
    EXPECT_FALSE(instance->newInstance(ZVString("a/b"), 0, nullptr, nullptr));
    EXPECT_FALSE(instance->setWindow(ZVRect<int>(0, 0, 5, 5)));
    NPEvent event = {1, 0, 0};
    EXPECT_FALSE(instance->handleEvent(event));
    EXPECT_EQ(ZVPluginClient::scheduleTimer(instance->getNPP(), 10, false, zvtp_timer), 0u);
    EXPECT_EQ(ZVPluginClient::getUrl(instance->getNPP(), "x", nullptr), NPERR_GENERIC_ERROR);
    std::vector<std::string> expected;
    if (c.callsNew)
      expected.push_back("new a/b mode 1 argc 0");
    EXPECT_EQ(log(), expected);
    // The table whole again for the next case.
    NP_GetEntryPoints(&module->getFunctions());
  }
}

// --- Windows and events ---------------------------------------------------------------

TEST_F(PluginHost, SetWindowGivesTheRectangleAndClip) {
  TestClient *client = created();
  ZVPluginInstance *instance = client->getInstance();
  EXPECT_FALSE(instance->isWindowed());  // the plug-in asked in NPP_New
  clearLog();
  struct Case {
    ZVRect<int> rect;
    bool answer;
    const char *call;  // null: not called
  } cases[] = {
      {{10, 20, 110, 70}, true, "setwindow 10,20 100x50 clip 0,0,100,50 type 2 null"},
      {{5, 5, 5, 40}, true, nullptr},
      {{5, 5, 40, 5}, true, nullptr},
      {{50, 5, 40, 10}, false, nullptr},
      {{-20, -10, 70000, 10}, true, "setwindow -20,-10 70020x20 clip 0,0,65535,20 type 2 null"},
      {{INT32_MIN, 0, INT32_MAX, 1}, true,
       "setwindow -2147483648,0 4294967295x1 clip 0,0,65535,1 type 2 null"},
  };
  for (const Case &c : cases) {
    clearLog();
    EXPECT_EQ(instance->setWindow(c.rect), c.answer);
    EXPECT_EQ(log(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  // Windowed: the base instance has no native window to give.
  instance->setWindowed(true);
  EXPECT_FALSE(instance->setWindow(ZVRect<int>(0, 0, 4, 4)));
  NPEvent event = {7, 0, 0};
  EXPECT_TRUE(instance->handleEvent(event));
  EXPECT_EQ(log().back(), "event 7");
  delete client;
}

// --- Host functions -------------------------------------------------------------------

TEST_F(PluginHost, HostFunctionsRefuseWhatTheyCannotServe) {
  TestClient *client = created();
  NPP p = npp(client);
  NPP_t orphan = {nullptr, nullptr};
  clearLog();
  struct Case {
    const char *name;
    NPError got, expected;
  } cases[] = {
      {"null NPP", ZVPluginClient::getUrl(nullptr, "a", nullptr), NPERR_INVALID_INSTANCE_ERROR},
      {"no client", ZVPluginClient::getUrl(&orphan, "a", nullptr), NPERR_INVALID_INSTANCE_ERROR},
      {"target", ZVPluginClient::getUrl(p, "a", "_blank"), NPERR_INVALID_PARAM},
      {"null URL", ZVPluginClient::getUrlNotify(p, nullptr, nullptr, nullptr), NPERR_INVALID_URL},
      {"file URL", ZVPluginClient::getUrl(p, "file:///etc/passwd", nullptr), NPERR_INVALID_URL},
      {"ftp URL", ZVPluginClient::getUrl(p, "ftp://h/x", nullptr), NPERR_INVALID_URL},
      {"file post", ZVPluginClient::postUrl(p, "a", nullptr, 3, "abc", true), NPERR_INVALID_PARAM},
      {"null buffer", ZVPluginClient::postUrl(p, "a", nullptr, 3, nullptr, false),
       NPERR_INVALID_PARAM},
      {"no blank line", ZVPluginClient::postUrlNotify(p, "a", nullptr, 3, "abc", false, nullptr),
       NPERR_INVALID_PARAM},
      {"bad header", ZVPluginClient::postUrl(p, "a", nullptr, 12, "Bad Name: x\n\n", false),
       NPERR_INVALID_PARAM},
      {"manager not made", ZVPluginClient::getValue(p, NPNVxDisplay, nullptr), NPERR_GENERIC_ERROR},
      {"no client value", ZVPluginClient::getValue(nullptr, NPNVSupportsWindowless, nullptr),
       NPERR_GENERIC_ERROR},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(ZVTestPluginFetch::live().empty());
  EXPECT_EQ(ZVPluginManagerInterface::existingInstance(), nullptr);
  NPBool windowless = 0;
  EXPECT_EQ(ZVPluginClient::getValue(p, NPNVSupportsWindowless, &windowless), NPERR_NO_ERROR);
  EXPECT_EQ(windowless, 1);
  EXPECT_EQ(ZVPluginClient::setValue(p, NPPVpluginWindowBool, p), NPERR_NO_ERROR);
  EXPECT_TRUE(client->getInstance()->isWindowed());
  EXPECT_EQ(ZVPluginClient::setValue(p, NPPVpluginTransparentBool, nullptr), NPERR_NO_ERROR);
  delete client;
}

TEST_F(PluginHost, RequestsAreResolvedAgainstTheBaseUrl) {
  TestClient *client = created();
  struct Case {
    const char *base, *url, *expected;
  } cases[] = {
      {"http://h/dir/page.svg", "data.bin", "http://h/dir/data.bin"},
      {"http://h/dir/", "data.bin", "http://h/dir/data.bin"},
      {"http://h/dir", "data.bin", "http://h/data.bin"},
      {"http://h/a/b", "../c?q#f", "http://h/c?q#f"},
      {"http://h/a/b", "https://other/x", "https://other/x"},
      {"http://h/a/b", "//other/y", "http://other/y"},
      {"", "data:,abc", "data:,abc"},
  };
  for (const Case &c : cases) {
    client->getInstance()->setBaseUrl(ZVUrl(c.base, false));
    EXPECT_EQ(ZVPluginClient::getUrl(npp(client), c.url, nullptr), NPERR_NO_ERROR);
    ASSERT_FALSE(ZVTestPluginFetch::live().empty());
    EXPECT_EQ(ZVTestPluginFetch::live().back()->url, c.expected);
  }
  delete client;
}

// --- Asynchronous calls -----------------------------------------------------------------

TEST_F(PluginHost, AsyncCallsFromAWorkerRunInOrderInOneCallback) {
  TestClient *client = created();
  clearLog();
  zvtp_queueAsyncFromWorker(npp(client), 3);
  EXPECT_TRUE(log().empty());
  platform.runFor(1);
  EXPECT_EQ(log(), (std::vector<std::string>{"async 1", "async 2", "async 3"}));
  delete client;
}

TEST_F(PluginHost, AnAsyncCallQueuedByOneRunsInTheSameCallback) {
  TestClient *client = created();
  clearLog();
  static NPP target;
  target = npp(client);
  plugin().browser->pluginthreadasynccall(
      target, [](void *) { zvtp_queueAsync(target, 2); }, nullptr);
  platform.runFor(1);
  EXPECT_EQ(log(), (std::vector<std::string>{"async 1", "async 2"}));
  // Calls still queued when the client goes are dropped.
  zvtp_queueAsync(target, 1);
  delete client;
  platform.runFor(2);
  EXPECT_EQ(log(), (std::vector<std::string>{"async 1", "async 2", "destroy", "NP_Shutdown"}));
}

// --- Timers -------------------------------------------------------------------------------

TEST_F(PluginHost, TimersFireByTenMillisecondTicksAndCancelledOnesNeverAgain) {
  TestClient *client = created();
  NPP p = npp(client);
  clearLog();
  EXPECT_EQ(ZVPluginClient::scheduleTimer(p, 25, true, zvtp_timer), 1u);
  EXPECT_EQ(ZVPluginClient::scheduleTimer(p, 30, true, zvtp_timer), 2u);
  EXPECT_EQ(ZVPluginClient::scheduleTimer(p, 5, false, zvtp_timer), 3u);
  ZVPluginClient::unscheduleTimer(p, 2);
  platform.runFor(1);
  EXPECT_EQ(log(), (std::vector<std::string>{"timer 3"}));
  platform.runFor(1);
  EXPECT_EQ(log(), (std::vector<std::string>{"timer 3", "timer 1"}));
  platform.runFor(2);
  EXPECT_EQ(log(), (std::vector<std::string>{"timer 3", "timer 1", "timer 1"}));
  // The cancelled one left when it came due, the one-shot after firing.
  EXPECT_EQ(client->getInstance()->getTimerCount(), 1u);
  EXPECT_EQ(ZVPluginClient::scheduleTimer(p, 0, false, zvtp_timer), 4u);
  delete client;
}

TEST_F(PluginHost, DestroyingAnInstanceDeletesEveryLiveTimer) {
  TestClient *client = created();
  for (int i = 0; i < 4; ++i)
    ZVPluginClient::scheduleTimer(npp(client), 100 + i, i % 2 == 0, zvtp_timer);
  EXPECT_EQ(client->getInstance()->getTimerCount(), 4u);
  delete client;
  clearLog();
  platform.runFor(20);
  EXPECT_EQ(log(), (std::vector<std::string>{"NP_Shutdown"}));
}

// --- Streams --------------------------------------------------------------------------------

std::vector<std::string> withoutReady(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const std::string &line : lines)
    if (line.rfind("writeready", 0) != 0)
      out.push_back(line);
  return out;
}

TEST_F(PluginHost, WritesOfferWhatThePluginIsReadyForAtTheOffsetTaken) {
  TestClient *client = created();
  clearLog();
  ASSERT_EQ(ZVPluginClient::getUrlNotify(npp(client), "s", nullptr, reinterpret_cast<void *>(9)),
            NPERR_NO_ERROR);
  ZVTestPluginFetch *fetch = ZVTestPluginFetch::live().back();
  EXPECT_TRUE(fetch->started);
  plugin().readyAnswers = {4, 0};
  plugin().writeAnswers = {3};
  EXPECT_TRUE(fetch->feed("abcdefghij"));
  // Ready 0: the rest waits for the next timer pass, even as more arrives.
  EXPECT_TRUE(fetch->feed("KLM"));
  fetch->finish(ZVPluginFetch::DONE);
  EXPECT_EQ(client->getInstance()->getStreamCount(), 1u);
  platform.runFor(1);
  EXPECT_EQ(plugin().sinks["http://example.test/dir/s"], "abcdefghijKLM");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "newstream http://example.test/dir/s type  seekable 0 notify 9",
                       "writeready 4", "write 0 4 took 3", "writeready 0",
                       "writeready 1048576", "write 3 10 took 10",
                       "destroystream http://example.test/dir/s reason 0",
                       "urlnotify http://example.test/dir/s reason 0 notify 9"}));
  EXPECT_EQ(client->getInstance()->getStreamCount(), 0u);
  EXPECT_TRUE(ZVTestPluginFetch::live().empty());
  delete client;
}

TEST_F(PluginHost, TheLibraryFetcherFeedsStreamsAtTheNextTimerPass) {
  zv_setPluginFetchFactory(zv_libraryPluginFetchFactory());
  TestClient *client = created();
  clearLog();
  ASSERT_EQ(ZVPluginClient::getUrlNotify(npp(client), "data:,hello%20plug-in", nullptr,
                                         reinterpret_cast<void *>(7)),
            NPERR_NO_ERROR);
  ASSERT_EQ(ZVPluginClient::getUrl(npp(client), "data:;base64,@@@", nullptr), NPERR_NO_ERROR);
  EXPECT_TRUE(plugin().sinks.empty());
  platform.runFor(2);
  EXPECT_EQ(plugin().sinks["data:,hello%20plug-in"], "hello plug-in");
  const std::vector<std::string> lines = withoutReady(log());
  auto has = [&](const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("destroystream data:,hello%20plug-in reason 0"));
  EXPECT_TRUE(has("urlnotify data:,hello%20plug-in reason 0 notify 7"));
  EXPECT_TRUE(has("destroystream data:;base64,@@@ reason 1"));
  EXPECT_EQ(client->getInstance()->getStreamCount(), 0u);
  delete client;
}

TEST_F(PluginHost, EveryAcceptedStreamIsDestroyedOnceAndEveryNotifyingRequestNotified) {
  struct Case {
    const char *name;
    bool notify;
    void (*act)(ZVTestPluginFetch *);
    std::vector<std::string> tail;  // after newstream, without writeready lines
  } cases[] = {
      {"done", true, [](ZVTestPluginFetch *f) { f->feed("xy"); f->finish(4); },
       {"write 0 2 took 2", "destroystream http://h/u reason 0", "urlnotify http://h/u reason 0 notify 0"}},
      {"plain done", false, [](ZVTestPluginFetch *f) { f->finish(4); },
       {"destroystream http://h/u reason 0"}},
      {"failed fetch", true, [](ZVTestPluginFetch *f) { f->feed("x"); f->finish(5); },
       {"write 0 1 took 1", "destroystream http://h/u reason 1", "urlnotify http://h/u reason 1 notify 0"}},
      {"negative write", true,
       [](ZVTestPluginFetch *f) { plugin().writeAnswers = {-1}; f->feed("xyz"); },
       {"write 0 3 took -1", "destroystream http://h/u reason 2", "urlnotify http://h/u reason 2 notify 0"}},
      {"instance destroyed", true, [](ZVTestPluginFetch *) {},
       {"destroystream http://h/u reason 2", "urlnotify http://h/u reason 2 notify 0", "destroy"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestClient *client = created();
    client->getInstance()->setBaseUrl(ZVUrl("http://h/", false));
    clearLog();
    plugin().sinks.clear();
    if (c.notify)
      ASSERT_EQ(ZVPluginClient::getUrlNotify(npp(client), "u", nullptr, nullptr), NPERR_NO_ERROR);
    else
      ASSERT_EQ(ZVPluginClient::getUrl(npp(client), "u", nullptr), NPERR_NO_ERROR);
    c.act(ZVTestPluginFetch::live().back());
    delete client;
    std::vector<std::string> expected = {"newstream http://h/u type  seekable 0 notify 0"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    if (expected.back() != "destroy")
      expected.push_back("destroy");
    EXPECT_EQ(withoutReady(log()), expected);
    EXPECT_TRUE(ZVTestPluginFetch::live().empty());
  }
}

TEST_F(PluginHost, RefusedStreamsNotifyWithoutADestroy) {
  TestClient *client = created();
  NPP p = npp(client);
  clearLog();
  plugin().newStreamAnswer = NPERR_GENERIC_ERROR;
  EXPECT_EQ(ZVPluginClient::getUrlNotify(p, "a", nullptr, reinterpret_cast<void *>(1)), 0);
  EXPECT_EQ(ZVPluginClient::getUrl(p, "b", nullptr), 0);
  plugin().newStreamAnswer = NPERR_NO_ERROR;
  plugin().streamType = NP_ASFILE;
  EXPECT_EQ(ZVPluginClient::getUrlNotify(p, "c", nullptr, reinterpret_cast<void *>(3)), 0);
  plugin().streamType = NP_NORMAL;
  ZVTestPluginFetch::failNextStart = true;
  EXPECT_EQ(ZVPluginClient::getUrlNotify(p, "d", nullptr, reinterpret_cast<void *>(4)), 0);
  ZVTestPluginFetch::failNextCreate = true;
  EXPECT_EQ(ZVPluginClient::getUrlNotify(p, "e", nullptr, nullptr), NPERR_GENERIC_ERROR);
  const std::string u = "http://example.test/dir/";
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "newstream " + u + "a type  seekable 0 notify 1",
                       "urlnotify " + u + "a reason 1 notify 1",
                       "newstream " + u + "b type  seekable 0 notify 0",
                       "newstream " + u + "c type  seekable 0 notify 3",
                       "destroystream " + u + "c reason 2",
                       "urlnotify " + u + "c reason 2 notify 3",
                       "newstream " + u + "d type  seekable 0 notify 4",
                       "destroystream " + u + "d reason 1",
                       "urlnotify " + u + "d reason 1 notify 4"}));
  EXPECT_EQ(client->getInstance()->getStreamCount(), 0u);
  delete client;
}

TEST_F(PluginHost, PostDataSplitsIntoHeadersAndBody) {
  TestClient *client = created();
  NPP p = npp(client);
  struct Case {
    std::string data;
    bool notify;
    bool post;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"\r\nbody", false, true, "body", {}},
      {"\nbody", true, true, "body", {}},
      {"Content-Type: a/b\r\n\r\nbody", true, true, "body", {{"Content-Type", "a/b"}}},
      {"Content-Type: a/b\r\n\r\nbody", false, true, "body", {{"Content-Type", "a/b"}}},
      {"X-A:1\nX-B: \t two words \r\n\nrest\r\n\r\nx", true, true, "rest\r\n\r\nx",
       {{"X-A", "1"}, {"X-B", "two words"}}},
      {"", true, false, "", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data);
    const NPError error =
        c.notify ? ZVPluginClient::postUrlNotify(p, "post", nullptr, c.data.size(), c.data.data(),
                                                 false, nullptr)
                 : ZVPluginClient::postUrl(p, "post", nullptr, c.data.size(), c.data.data(), false);
    ASSERT_EQ(error, NPERR_NO_ERROR);
    ZVTestPluginFetch *fetch = ZVTestPluginFetch::live().back();
    EXPECT_EQ(fetch->post, c.post);
    EXPECT_EQ(fetch->body, c.body);
    EXPECT_EQ(fetch->headers, c.headers);
  }
  delete client;
}

TEST(PluginPost, RefusedData) {
  const char *cases[] = {
      "no blank line", "a: b\r\nc: d\r\n", "name without colon\n\n", ": empty name\n\n",
      "Bad Name: x\n\n", "X: a\x01" "b\n\n", "X\t: y\n\n",
  };
  for (const char *data : cases) {
    ZVSubString headers, body;
    bool ok = true;
    ZVPluginPostHeader header;
    bool split = zv_splitPluginPost(ZVSubString(data), headers, body);
    while (split && zv_nextPluginPostHeader(headers, header, ok)) {
    }
    EXPECT_FALSE(split && ok) << data;
  }
}

// --- The table ------------------------------------------------------------------------------

TEST_F(PluginHost, TheFirstPluginRegisteredForATypeKeepsIt) {
  ZVPluginManager manager;
  LinkedModule *other = new LinkedModule();
  manager.registerMimeType(*module, "One", "first", "a/x", "ax", false);
  manager.registerMimeType(*other, "Two", "second", "A/X", "bx", true);
  manager.registerMimeType(*other, "Two", "second", "b/y", "by", true);
  EXPECT_EQ(manager.getPluginCount(), 2u);
  EXPECT_EQ(manager.findLibraryForMimeType(ZVString("a/X"), ZVUrl()), module);
  EXPECT_EQ(manager.findLibraryForMimeType(ZVString("b/y"), ZVUrl()), other);
  EXPECT_EQ(manager.findLibraryForMimeType(ZVString("c/z"), ZVUrl()), nullptr);
  ZVString type("unchanged"), extensions("unchanged"), name, description;
  uint32_t count = 0;
  EXPECT_TRUE(manager.getPluginInfo(1, name, description, count));
  EXPECT_TRUE(name == "Two" && description == "second" && count == 1);
  EXPECT_FALSE(manager.getMimeTypeInfo(1, 1, type, extensions));
  EXPECT_FALSE(manager.getMimeTypeInfo(2, 0, type, extensions));
  EXPECT_TRUE(type == "unchanged" && extensions == "unchanged");
  EXPECT_TRUE(manager.getMimeTypeInfo(1, 0, type, extensions));
  EXPECT_TRUE(type == "b/y" && extensions == "by");
  int owner1, owner2;
  EXPECT_TRUE(manager.claim(&owner1));
  EXPECT_FALSE(manager.claim(&owner2));
  manager.unclaim(&owner2);
  EXPECT_EQ(manager.getClaimant(), &owner1);
  module = nullptr;  // the manager owns both now
}

class Creator : public ZVPluginClientCreator {
public:
  ZVPluginClient *createClient() override { return ++made == failAt ? nullptr : new TestClient(); }
  int made = 0, failAt = 0;
};

TEST_F(PluginHost, AutoLoadPluginsStartTheirTypesAndSkipFailures) {
  ZVPluginManager manager;
  manager.registerMimeType(*module, "One", "", "a/x", "", true);
  manager.registerMimeType(*module, "One", "", "a/y", "", false);
  manager.registerMimeType(*module, "One", "", "a/z", "", true);
  Creator creator;
  ZVPluginCollection *clients = manager.loadAutoPlugins(creator);
  ASSERT_NE(clients, nullptr);
  EXPECT_EQ(clients->getCount(), 2u);
  ZVPluginManager::unloadAutoPlugins(clients);
  plugin().newAnswer = NPERR_GENERIC_ERROR;
  clients = manager.loadAutoPlugins(creator);
  ASSERT_NE(clients, nullptr);
  EXPECT_EQ(clients->getCount(), 0u);
  ZVPluginManager::unloadAutoPlugins(clients);
  platform.runFor(1);
  module = nullptr;
}

// --- Allocation failures ------------------------------------------------------------------------

TEST_F(PluginHost, AllocationFailuresRefuseCleanly) {
  // Instance, stream, async call, timer: each either works or reports the
  // failure, and leaks nothing.
  LinkedModule *m = module;
  const long allocations = zv_test::sweepAllocations([this, m] {
    plugin().reset();
    TestClient *client = new TestClient();
    if (!client)
      return;
    ZVPluginInstance *instance = new ZVPluginInstance(*client, *m);
    if (instance && instance->newInstance(ZVString("a/b"), 0, nullptr, nullptr)) {
      NPP p = instance->getNPP();
      instance->setBaseUrl(ZVUrl("http://h/", false));
      if (ZVPluginClient::postUrlNotify(p, "x", nullptr, 9, "A: b\n\nxyz", false, nullptr) == 0 &&
          !ZVTestPluginFetch::live().empty()) {
        ZVTestPluginFetch::live().back()->feed("abc");
      }
      ZVPluginClient::scheduleTimer(p, 10, true, zvtp_timer);
      zvtp_queueAsync(p, 2);
      platform.runFor(1);
    }
    delete client;
    platform.runFor(1);
    EXPECT_EQ(m->getUseCount(), 0u);
    EXPECT_TRUE(ZVTestPluginFetch::live().empty());
  });
  EXPECT_GT(allocations, 10);
}

}  // namespace

// The platform object: the singleton, the user agent, the file-name helpers,
// directory creation, logging levels and truncation, the memory trackers and
// the start-up and shut-down of the shared services.
#include "core/internal/ZVMemoryTestSeam.h"
#include "platform/ZVPlatform.h"

#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "platform/ZVTimer.h"
#include "tests/support/ZVTestPlatform.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <vector>

using namespace zorva;

namespace {

std::string str(const ZVString &s) { return std::string(s.getChars() ? s.getChars() : "", s.getLength()); }

TEST(Platform, TheObjectIsTheInstanceWhileItLives) {
  EXPECT_EQ(ZVPlatform::instance(), nullptr);
  {
    ZVTestPlatform platform;
    EXPECT_EQ(ZVPlatform::instance(), &platform);
    EXPECT_EQ(ZVPlatformPublic::instance(), &platform);
    EXPECT_FALSE(platform.verbose);
  }
  EXPECT_EQ(ZVPlatform::instance(), nullptr);
  ZVPlatform::prettyPrint(LOG_ERROR, "no platform: dropped\n");
}

TEST(Platform, UserAgentExpandsItsTemplateOnce) {
  const std::string builtIn = std::string("Zorva v") + ZVPlatform::getVersion() + " (Dec 26 2026) r" +
                              ZVPlatform::getBuildNumber();
  struct Case {
    const char *configured;  // null: no key
    std::string expected;
  };
  const Case cases[] = {
      {nullptr, builtIn},
      {"a%%b%zc%", "a%bc%"},
      {"%e|%d|%b", std::string(ZVPlatform::getVersion()) + "|Dec 26 2026|" + ZVPlatform::getBuildNumber()},
      {"plain", "plain"},
      {"%", "%"},
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    ZVTestPlatform platform;
    if (c.configured) {
      ASSERT_TRUE(ZVConfigDB::instance()->set("svg.network.useragent", c.configured));
    }
    const char *agent = platform.getUserAgent();
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(std::string(agent), c.expected);
    ASSERT_TRUE(ZVConfigDB::instance()->set("svg.network.useragent", "changed"));
    EXPECT_EQ(platform.getUserAgent(), agent);  // cached: the same pointer
  }
}

TEST(Platform, UserAgentOutOfMemoryIsNullAndRetried) {
  ZVTestPlatform platform;
  ASSERT_NE(ZVConfigDB::instance(), nullptr);
  ZVMemoryTestSeam::failAfter(0);
  EXPECT_EQ(platform.getUserAgent(), nullptr);
  ZVMemoryTestSeam::disarm();
  EXPECT_NE(platform.getUserAgent(), nullptr);
}

TEST(Platform, VersionTextsHaveTheirForms) {
  std::string version = ZVPlatform::getVersion();
  int dots = 0;
  for (char c : version) {
    dots += c == '.';
    EXPECT_TRUE(c == '.' || (c >= '0' && c <= '9'));
  }
  EXPECT_EQ(dots, 3);
  for (const char *p = ZVPlatform::getBuildNumber(); *p; ++p)
    EXPECT_TRUE(*p >= '0' && *p <= '9');
}

TEST(Platform, FileNameHelpers) {
  ZVTestPlatform platform;
  struct Case {
    const char *path, *base, *dir;
  };
  const Case cases[] = {
      {"a/b/c", "c", "a/b"}, {"dir/", "", "dir"}, {"file", "file", ""}, {"x/y", "y", "x"},
      {"/a", "a", ""},       {"a", "a", ""},      {"", "", ""},         {"/", "", ""},
      {"//a", "a", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const ZVString path(c.path);
    EXPECT_EQ(str(platform.basename(path)), c.base);
    EXPECT_EQ(str(platform.dirname(path)), c.dir);
  }
  EXPECT_TRUE(platform.toPlatformPath(ZVString("p/q")) == "p/q");
  EXPECT_EQ(platform.getPathSeparator(), '/');
}

// Records the directories asked for instead of making them.
struct DirectoryRecorder : ZVTestPlatform {
  bool makeDirectory(const ZVSubString &path) override {
    asked.emplace_back(path.data, path.length);
    return false;  // as for an existing directory
  }
  std::vector<std::string> asked;
};

TEST(Platform, MakeDirectoriesAsksForEveryAncestorShortestFirst) {
  struct Case {
    const char *path;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"a/b/", {"a", "a/b"}},
      {"a/b", {"a", "a/b"}},
      {"/r/s", {"/r", "/r/s"}},
      {"one", {"one"}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    DirectoryRecorder platform;
    EXPECT_TRUE(platform.makeDirectories(ZVString(c.path)));
    EXPECT_EQ(platform.asked, c.asked);
  }
}

// A layer that makes no directories: the platform's own makeDirectory.
struct WithoutDirectories : ZVTestPlatform {
  bool makeDirectory(const ZVSubString &path) override { return ZVPlatform::makeDirectory(path); }
};

// Counts the directories asked for and the length of each.
struct DirectoryCounter : ZVTestPlatform {
  bool makeDirectory(const ZVSubString &path) override {
    lengths.push_back(path.length);
    return false;
  }
  std::vector<unsigned int> lengths;
};

TEST(Platform, MakeDirectoriesFailsWhereNoDirectoryCanBeMade) {
  WithoutDirectories none;
  EXPECT_FALSE(none.makeDirectories(ZVString("a/b")));
  EXPECT_FALSE(none.makeDirectories(ZVString("one")));
  EXPECT_TRUE(none.makeDirectories(ZVString("")));  // nothing to make
  // A layer that makes them answers for itself again.
  DirectoryRecorder recorder;
  EXPECT_TRUE(recorder.makeDirectories(ZVString("a/b")));
}

TEST(Platform, MakeDirectoriesWalksADeepPathOnce) {
  // 20000 levels, 40 KB: every ancestor asked for once, shortest first.
  std::string path;
  for (int i = 0; i < 20000; ++i) path += "d/";
  DirectoryCounter platform;
  EXPECT_TRUE(platform.makeDirectories(ZVString(path.c_str())));
  ASSERT_EQ(platform.lengths.size(), 20000u);
  for (unsigned int i = 0; i < 20000; ++i) ASSERT_EQ(platform.lengths[i], 2 * i + 1);
}

// A platform layer with its own separator: the file-name helpers and the
// directory creation follow it, and dirname measures through the layer's
// own basename.
struct BackslashPlatform : DirectoryRecorder {
  char getPathSeparator() override { return '\\'; }
};

struct ExtensionlessBasename : ZVTestPlatform {
  // A basename without its extension ("c.txt" gives "c").
  ZVString basename(const ZVString &path) override {
    ZVString base = ZVTestPlatform::basename(path);
    const int dot = ZVSubString(base).getLastIndexOf('.');
    return dot < 0 ? base : ZVString(base.getChars(), dot);
  }
};

TEST(Platform, HelpersFollowTheLayersSeparatorAndBasename) {
  BackslashPlatform platform;
  EXPECT_EQ(str(platform.basename(ZVString("a\\b/c"))), "b/c");
  EXPECT_EQ(str(platform.dirname(ZVString("a\\b/c"))), "a");
  EXPECT_TRUE(platform.makeDirectories(ZVString("x\\y/z")));
  EXPECT_EQ(platform.asked, (std::vector<std::string>{"x", "x\\y/z"}));

  ExtensionlessBasename layer;
  // The 9 bytes of 'a/b/c.txt' less the 1-byte basename 'c' and one
  // separator: the first 7 bytes.
  EXPECT_EQ(str(layer.dirname(ZVString("a/b/c.txt"))), "a/b/c.t");
}

TEST(Platform, MakeDirectoriesCreatesATreeAndFileExistsSeesFilesOnly) {
  ZVTestPlatform platform;
  const std::string root = ::testing::TempDir() + "zv_platform_tree";
  const std::string leaf = root + "/x/y";
  EXPECT_TRUE(platform.makeDirectories(ZVString(leaf.c_str())));
  EXPECT_TRUE(platform.makeDirectories(ZVString(leaf.c_str())));  // all exist now
  const std::string file = leaf + "/empty";
  ASSERT_TRUE(platform.writeFile(ZVSubString(file.c_str()), "", 0));
  EXPECT_TRUE(platform.fileExists(ZVString(file.c_str())));
  EXPECT_FALSE(platform.fileExists(ZVString((file + "-missing").c_str())));
  EXPECT_FALSE(platform.fileExists(ZVString(leaf.c_str())));
  EXPECT_TRUE(platform.deleteFile(ZVSubString(file.c_str())));
  std::remove(leaf.c_str());
  std::remove((root + "/x").c_str());
  std::remove(root.c_str());
}

TEST(Platform, PrettyPrintKeepsLevelsAndCutsAt1023Bytes) {
  ZVTestPlatform platform;
  ZVPlatform::prettyPrint(LOG_ERROR, "error %d\n", 1);
  ZVPlatform::prettyPrint(LOG_PROGRESS, "progress %s\n", "two");
  ZVPlatform::prettyPrint(LOG_ERROR, "100%%\n");  // the text is not formatted twice
  EXPECT_EQ(platform.output(LOG_ERROR), "error 1\n100%\n");
  EXPECT_EQ(platform.output(LOG_PROGRESS), "progress two\n");

  struct Case {
    size_t length, printed;
  };
  const Case cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
  for (const Case &c : cases) {
    platform.clearOutput();
    const std::string text(c.length, 'x');
    ZVPlatform::prettyPrint(LOG_ERROR, "%s", text.c_str());
    ASSERT_EQ(platform.messages().size(), 1u);
    EXPECT_EQ(platform.messages()[0], text.substr(0, c.printed)) << "length " << c.length;
  }
}

TEST(Platform, MemoryTrackersCountEachTypeAndIgnoreOthers) {
  ZVTestPlatform platform;
  platform.trackerAdd(ZVPlatform::TRACKER_SYSTEM, 100);
  platform.trackerAdd(ZVPlatform::TRACKER_VIDEO, 30);
  platform.trackerRemove(ZVPlatform::TRACKER_SYSTEM, 40);
  const ZVPlatform::TrackerMemoryType other = static_cast<ZVPlatform::TrackerMemoryType>(2);
  platform.trackerAdd(other, 7);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_SYSTEM), 60u);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_VIDEO), 30u);
  EXPECT_EQ(platform.trackerGetMemoryUse(other), 0u);
}

// Counts the pixmap requests that reach the plain creation operation.
struct PixMapCounter : ZVTestPlatform {
  ZVPixMap *createPixMap(uint32_t w, uint32_t h, uint32_t bpp) override {
    ++calls;
    lastArea = w * h * bpp;
    return nullptr;
  }
  int calls = 0;
  uint32_t lastArea = 0;
};

TEST(Platform, DefaultsOfTheVirtualOperations) {
  PixMapCounter platform;
  EXPECT_EQ(platform.createAcceleratedPixMap(3, 5, 32), nullptr);
  EXPECT_EQ(platform.calls, 1);
  EXPECT_EQ(platform.lastArea, 3u * 5u * 32u);
  const ZVNamedColour *table = nullptr;
  uint32_t count = 9;
  EXPECT_FALSE(platform.getSystemColours(table, count));
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(platform.reservedValue(), -1);
  EXPECT_FALSE(platform.reservedQuery1());
  EXPECT_FALSE(platform.reservedQuery12());
  EXPECT_FALSE(platform.canPlayType(ZVString("video/mp4")));
  EXPECT_EQ(platform.getPluginManager(), nullptr);
  EXPECT_EQ(platform.getProxyManager(), nullptr);
  EXPECT_EQ(platform.getLocationServer(), nullptr);
  EXPECT_EQ(platform.ZVPlatform::getTime64(), 0u);  // the test platform has a wall clock
  ZVScreenInfo info{};
  platform.getScreenInfo(nullptr, info);
  EXPECT_EQ(info.colourDepth, 0u);
}

TEST(Platform, FinaliseDeletesTheConfigurationStoreLast) {
  ZVTestPlatform platform;
  ASSERT_TRUE(platform.initialiseGlobals());
  ZVConfigDB *config = ZVConfigDB::instance();
  ASSERT_TRUE(config->set("k", "v"));
  platform.finalise();
  ZVString v;
  EXPECT_FALSE(ZVConfigDB::instance()->get("k", v));  // a new, empty store
}

TEST(Platform, StartAndStopSurviveEveryFailedAllocation) {
  for (long n = 0;; ++n) {
    ZVTestPlatform platform;
    const long live = ZVMemoryTestSeam::liveBlocks();
    ASSERT_NE(ZVConfigDB::instance(), nullptr);
    const unsigned long failuresBefore = ZVMemoryTestSeam::injectedFailures();
    ZVMemoryTestSeam::failAfter(n);
    const bool started = platform.initialiseGlobals();
    const bool failed = ZVMemoryTestSeam::injectedFailures() != failuresBefore;
    ZVMemoryTestSeam::disarm();
    EXPECT_EQ(started, !failed);
    platform.finalise();
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << "allocation " << n;
    if (!failed)
      break;
  }
}

struct FoundFiles : ZVDirectoryScanListener {
  void onFileFound(const ZVSubString &directory, const ZVSubString &path) override {
    found.push_back(std::string(directory.data, directory.length) + " " +
                    std::string(path.data, path.length));
  }
  std::vector<std::string> found;
};

TEST(Platform, TestPlatformFilesGoThroughTheCLibrary) {
  ZVTestPlatform platform;
  const std::string dir = ::testing::TempDir() + "zv_platform_scan";
  ASSERT_TRUE(platform.makeDirectories(ZVString(dir.c_str())));
  const std::string a = dir + "/a.ttf", b = dir + "/b.otf";
  ASSERT_TRUE(platform.writeFile(ZVSubString(a.c_str()), "abc", 3));
  ASSERT_TRUE(platform.writeFile(ZVSubString(b.c_str()), "", 0));

  ZVFlexAnchor<char, ZVMallocFlexImplementor> data;
  ASSERT_TRUE(platform.readFile(ZVSubString(a.c_str()), data));
  EXPECT_EQ(std::string(data.data, data.size), "abc");
  ASSERT_TRUE(platform.readFile(ZVSubString(b.c_str()), data));
  EXPECT_EQ(data.size, 0u);
  EXPECT_FALSE(platform.readFile(ZVSubString((a + "x").c_str()), data));
  uint64_t size = 0;
  ASSERT_TRUE(platform.getFileSize(ZVSubString(a.c_str()), size));
  EXPECT_EQ(size, 3u);

  FoundFiles files;
  const std::string list = ";" + dir + ";" + dir + "-missing;";
  platform.scanDirectories(ZVSubString(list.c_str()), files);
  EXPECT_EQ(files.found, (std::vector<std::string>{dir + " " + a, dir + " " + b}));

  EXPECT_TRUE(platform.deleteFile(ZVSubString(a.c_str())));
  EXPECT_FALSE(platform.deleteFile(ZVSubString(a.c_str())));
  EXPECT_TRUE(platform.deleteFile(ZVSubString(b.c_str())));
  std::remove(dir.c_str());
}

TEST(Platform, TestPlatformRefusesFilesBeyondFourGigabytes) {
  // A sparse file one byte past 2^32: refused before anything is read.
  ZVTestPlatform platform;
  const std::string name = ::testing::TempDir() + "zv_platform_huge";
  FILE *f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::ftruncate(::fileno(f), (off_t(1) << 32) + 1), 0);
  std::fclose(f);
  ZVFlexAnchor<char, ZVMallocFlexImplementor> data;
  ASSERT_TRUE(data.resize(3));
  const unsigned long before = ZVMemoryTestSeam::allocations();
  EXPECT_FALSE(platform.readFile(ZVSubString(name.c_str()), data));
  EXPECT_EQ(data.size, 0u);
  EXPECT_LE(ZVMemoryTestSeam::allocations() - before, 1u);  // no chunk was taken in
  std::remove(name.c_str());
}

struct CountingTimer : ZVTimerListener {
  CountingTimer() : timer(*this) {}
  void timerFired(ZVTimer &, uint32_t) override { ++fired; }
  ZVTimer timer;
  int fired = 0;
};

TEST(Platform, TestPlatformPumpRunsDueTimersWithoutMovingTheClock) {
  ZVTestPlatform platform;
  CountingTimer a;
  a.timer.triggerIn(2);
  const uint32_t t = platform.getTime();
  EXPECT_EQ(platform.pump(), 0u);
  EXPECT_EQ(platform.getTime(), t);
  platform.runFor(2);
  EXPECT_EQ(a.fired, 1);
  a.timer.triggerIn(0);
  ZVPlatform::runTimersAndUpdateViews();
  EXPECT_EQ(a.fired, 2);
  EXPECT_EQ(platform.getTimeMs() % 10, 0u);
}

}  // namespace

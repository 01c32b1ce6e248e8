// The Windows CE platform object over the stand-in.
#include <windows.h>
#include <zvce/test.h>

#include "graphics/ZVPixMap.h"
#include "net/ZVProxyManager.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCEPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zorva {
namespace {

ZVSubString view(const std::string &s) {
  return ZVSubString(s.data(), static_cast<unsigned int>(s.size()));
}

TEST(WinCEPlatform, OnlyTheFirstWindowTakesTheHostsShowCommand) {
  {
    WinCEPlatform owner(nullptr, 3);
    EXPECT_EQ(WinCEPlatform::instance(), &owner);
    EXPECT_TRUE(owner.ownsLoop());
    EXPECT_EQ(owner.takeShowCommand(), 3);
    EXPECT_EQ(owner.takeShowCommand(), 5);
    EXPECT_EQ(owner.takeShowCommand(), 5);
    PostQuitMessage(0);  // ends the owner-mode loop at once
    EXPECT_FALSE(owner.runMessageLoop());
  }
  EXPECT_EQ(WinCEPlatform::instance(), nullptr);
  WinCEPlatform embedded(nullptr, static_cast<HWND>(nullptr));
  EXPECT_FALSE(embedded.ownsLoop());
  EXPECT_EQ(embedded.takeShowCommand(), 1);
  EXPECT_EQ(embedded.takeShowCommand(), 5);
  EXPECT_TRUE(embedded.runMessageLoop());  // the host runs the loop
  EXPECT_TRUE(embedded.initialise());
}

TEST(WinCEPlatform, PrintWritesAtMost255BytesOfUtf16DebugOutput) {
  WinCEPlatform platform(nullptr, 1);
  zvceTestClearDebugOutput();
  platform.print(LOG_ERROR, "%s %d caf\xc3\xa9\n", "x", 42);
  EXPECT_STREQ(zvceTestDebugOutput(), "x 42 caf\xc3\xa9\n");
  zvceTestClearDebugOutput();
  const std::string longText(400, 'a');
  platform.print(LOG_PROGRESS, "%s", longText.c_str());
  EXPECT_EQ(std::string(zvceTestDebugOutput()), std::string(255, 'a'));
  zvceTestClearDebugOutput();
  platform.print(LOG_ERROR, "%s", "");
  EXPECT_STREQ(zvceTestDebugOutput(), "");
}

TEST(WinCEPlatform, TheClocksRunOnAcrossBothWraps) {
  WinCEPlatform platform(nullptr, 1);
  zvceTestUseVirtualClock(TRUE);
  // Just below the 24-bit wrap of 10 ms ticks.
  zvceTestSetTickCount((1u << 24) * 10u - 55u);
  const uint32_t t0 = platform.getTime();
  const uint64_t m0 = platform.getTimeMs();
  EXPECT_EQ(t0, (1u << 24) - 6u);
  EXPECT_EQ(m0, (1ull << 24) * 10u - 55u);
  zvceTestAdvance(100);
  EXPECT_EQ(platform.getTime(), t0 + 10);
  EXPECT_EQ(platform.getTimeMs(), m0 + 100);
  // Now across GetTickCount's own wrap.
  zvceTestAdvance(0xFFFFFFFFu - ((1u << 24) * 10u + 45u) - 30u);
  const uint32_t t1 = platform.getTime();
  const uint64_t m1 = platform.getTimeMs();
  EXPECT_EQ(GetTickCount(), 0xFFFFFFFFu - 30u);
  zvceTestAdvance(100);
  EXPECT_LT(GetTickCount(), 100u);
  EXPECT_EQ(platform.getTime(), t1 + 10);
  EXPECT_EQ(platform.getTimeMs(), m1 + 100);
  EXPECT_GT(platform.getTimeMs(), 0xFFFFFFFFull);
  zvceTestSetCurrentFT((946684800ull + 11644473600ull) * 10000000ull + 1234567);
  EXPECT_EQ(platform.getTime64(), 946684800123ull);
  zvceTestUseVirtualClock(FALSE);
}

TEST(WinCEPlatform, ScreenInformationComesFromTheMonitorAndTheScreensDC) {
  WinCEPlatform platform(nullptr, 1);
  ASSERT_TRUE(zvceTestConfigureScreen(480, 272, 120));
  RECT work = {0, 0, 480, 246};
  zvceTestSetWorkArea(&work);
  ZVScreenInfo info = {};
  const unsigned gdi = zvceTestLiveGdiObjects();
  platform.getScreenInfo(nullptr, info);
  EXPECT_EQ(info.monitor, ZVRect<int>(0, 0, 480, 272));
  EXPECT_EQ(info.workArea, ZVRect<int>(0, 0, 480, 246));
  EXPECT_EQ(info.colourDepth, 16u);  // as Windows CE reported it
  EXPECT_EQ(info.dpi, 120);
  EXPECT_EQ(zvceTestLiveGdiObjects(), gdi);
}

TEST(WinCEPlatform, PixmapsAndTypes) {
  WinCEPlatform platform(nullptr, 1);
  ZVPixMap *pm = platform.createPixMap(10, 10, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->getBitsPerPixel(), 32u);
  EXPECT_FALSE(static_cast<WinCEPixMap *>(pm)->isDIBSection());
  delete pm;
  pm = platform.createWindowPixMap(10, 10, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_TRUE(static_cast<WinCEPixMap *>(pm)->isDIBSection());
  EXPECT_EQ(pm->getBitsPerPixel(), 32u);
  delete pm;
  struct {
    const char *type;
    bool plays;
  } types[] = {{"video/mp4", true}, {"audio/mpeg", true}, {"application/ogg", false},
               {"Video/mp4", false}, {"video", false}, {"", false}};
  for (auto &t : types)
    EXPECT_EQ(platform.canPlayType(ZVString(t.type)), t.plays) << t.type;
  EXPECT_EQ(platform.getPathSeparator(), '/');
  EXPECT_EQ(platform.getProxyManager(), nullptr);
  ProxyManager proxies;
  platform.setProxyManager(&proxies);
  EXPECT_EQ(platform.getProxyManager(), &proxies);
}

TEST(WinCEPlatform, FilesThroughThePlatform) {
  WinCEPlatform platform(nullptr, 1);
  char tmpl[] = "/tmp/zvce-platform-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, file = dir + "/f", empty = dir + "/e", sub = dir + "/sub";
  EXPECT_TRUE(platform.writeFile(view(file), "12345", 5));
  EXPECT_TRUE(platform.writeFile(view(empty), nullptr, 0));
  const unsigned handles = zvceTestLiveHandles();
  struct {
    std::string path;
    bool ok;
    uint64_t size;
  } sizes[] = {{file, true, 5}, {empty, true, 0}, {dir + "/missing", false, 0}, {dir, false, 0},
               {std::string(), false, 0}, {file + std::string(1, '\0'), false, 0}};
  for (auto &c : sizes) {
    uint64_t size = 77;
    EXPECT_EQ(platform.getFileSize(view(c.path), size), c.ok) << c.path;
    EXPECT_EQ(size, c.ok ? c.size : 77u) << c.path;
  }
  EXPECT_EQ(zvceTestLiveHandles(), handles);
  EXPECT_TRUE(platform.fileExists(ZVString(file.c_str())));
  EXPECT_TRUE(platform.makeDirectory(view(sub)));
  EXPECT_FALSE(platform.makeDirectory(view(sub)));
  ZVFlexAnchor<char, ZVMallocFlexImplementor> data;
  EXPECT_TRUE(platform.readFile(view(file), data));
  EXPECT_EQ(std::string(data.data, data.size), "12345");
  struct Names : ZVDirectoryScanListener {
    std::vector<std::string> paths;
    void onFileFound(const ZVSubString &, const ZVSubString &path) override {
      paths.emplace_back(path.data, path.length);
    }
  } names;
  platform.scanDirectories(view(dir), names);
  EXPECT_EQ(names.paths, (std::vector<std::string>{empty, file, sub}));
  EXPECT_TRUE(platform.deleteFile(view(file)));
  EXPECT_FALSE(platform.deleteFile(view(file)));
  EXPECT_FALSE(platform.fileExists(ZVString(file.c_str())));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace zorva

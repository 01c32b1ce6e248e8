// File URLs and local paths through the URL-moniker service, as the port
// converts them for ZVUrl.
#include <windows.h>
#include <zvce/test.h>

#include "tests/support/AllocationSweep.h"
#include "net/ZVUrl.h"
#include "wince/WinCEPlatform.h"
#include "wince/internal/WinCEUrlPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva {
namespace {

std::string text(const ZVString &s) { return std::string(s.getChars() ? s.getChars() : "", s.getLength()); }

ZVSubString view(const std::string &s) {
  return ZVSubString(s.data(), static_cast<unsigned int>(s.size()));
}

TEST(WinCEUrlPaths, PathsAndFileUrlsConvertBothWays) {
  struct {
    std::string path, url;
  } cases[] = {
      {"/a/b.svg", "file:///a/b.svg"},
      {"/dir with space/caf\xc3\xa9#1.svg", "file:///dir%20with%20space/caf%C3%A9%231.svg"},
      {"/", "file:///"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(text(zv_pathToFileUrl(view(c.path))), c.url);
    EXPECT_EQ(text(zv_fileUrlToPath(view(c.url))), c.path);
  }
  EXPECT_EQ(text(zv_pathToFileUrl(view(std::string("\\Windows\\x.svg")))), "file:///Windows/x.svg");
  EXPECT_EQ(text(zv_fileUrlToPath(view(std::string("file://localhost/x")))), "/x");
}

TEST(WinCEUrlPaths, RefusalsAndOverlongResultsGiveTheEmptyString) {
  const std::string refused[] = {
      "file://elsewhere/x", "file:///a%2Fb", "file:///a%00", "file:///%ff", "http://h/x",
      "file:///x#frag", "", std::string("file:///a\0b", 11)};
  for (const std::string &url : refused)
    EXPECT_TRUE(zv_fileUrlToPath(view(url)).isEmpty()) << url;
  EXPECT_TRUE(zv_pathToFileUrl(view(std::string("relative"))).isEmpty());
  // A path of 259 units fits MAX_PATH with its terminator; 260 do not.
  const std::string fits = "/" + std::string(258, 'p'), tooLong = "/" + std::string(259, 'p');
  EXPECT_EQ(text(zv_fileUrlToPath(view("file://" + fits))), fits);
  EXPECT_TRUE(zv_fileUrlToPath(view("file://" + tooLong)).isEmpty());
  // A URL of 2083 units fits its buffer; one more does not.
  const std::string longPath = "/" + std::string(2083 - 8, 'u');
  EXPECT_EQ(zv_pathToFileUrl(view(longPath)).getLength(), 2083u);
  EXPECT_TRUE(zv_pathToFileUrl(view(longPath + "u")).isEmpty());
}

TEST(WinCEUrlPaths, FailuresOfMemoryOrOfTheServiceLeaveNothing) {
  const std::string path = "/a b/c", url = "file:///a%20b/c";
  zv_test::sweepAllocations([&] {
    const ZVString u = zv_pathToFileUrl(view(path));
    EXPECT_TRUE(u.isEmpty() || text(u) == url);
    const ZVString p = zv_fileUrlToPath(view(url));
    EXPECT_TRUE(p.isEmpty() || text(p) == path);
  });
  ASSERT_TRUE(zvceTestFailNext("CoInternetParseUrl", 2));
  EXPECT_TRUE(zv_pathToFileUrl(view(path)).isEmpty());
  EXPECT_TRUE(zv_fileUrlToPath(view(url)).isEmpty());
  EXPECT_EQ(text(zv_fileUrlToPath(view(url))), path);
}

TEST(WinCEUrlPaths, UrlsComeFromPathsAndGiveTheirFilesBack) {
  WinCEPlatform platform(nullptr, 1);
  struct {
    const char *arg;
    const char *url;   // toString(true) of createFromPath
    const char *file;  // toPlatformFilename
  } cases[] = {
      {"\\Windows\\x.svg", "file:///Windows/x.svg", "/Windows/x.svg"},
      {"/a b/c.svg", "file:///a%20b/c.svg", "/a b/c.svg"},
      {"HTTPS://h/p", "HTTPS://h/p", ""},
      {"http://h/p", "http://h/p", ""},
      {"", "", ""},
      {"relative.svg", "", ""},  // no file is named by it
  };
  for (auto &c : cases) {
    const ZVUrl url = ZVUrl::createFromPath(c.arg);
    EXPECT_EQ(text(url.toString(true)), c.url) << c.arg;
    EXPECT_EQ(text(url.toPlatformFilename()), c.file) << c.arg;
  }
  // The fragment is not part of the file's name.
  EXPECT_EQ(text(ZVUrl("file:///doc.svg#part", false).toPlatformFilename()), "/doc.svg");
  EXPECT_EQ(text(ZVUrl("file://elsewhere/doc.svg", false).toPlatformFilename()), "");
  EXPECT_EQ(text(ZVUrl("file:///a%2Fb", false).toPlatformFilename()), "");
}

}  // namespace
}  // namespace zorva

// The port's whole-file reads and writes and its directory scan.
#include <windows.h>
#include <zvce/test.h>

#include "platform/ZVPlatform.h"
#include "tests/support/AllocationSweep.h"
#include "wince/internal/WinCEFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace zorva {
namespace {

using Buffer = ZVFlexAnchor<char, ZVMallocFlexImplementor>;

class WinCEFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvce-port-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  std::string put(const std::string &name, const std::string &bytes) {
    const std::string path = m_dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
  }
  // A path of exactly n bytes under m_dir, its directories made.
  std::string pathOfLength(size_t n) {
    std::string path = m_dir;
    while (path.size() + 1 + 200 < n) {
      path += "/" + std::string(199, 'd');
      mkdir(path.c_str(), 0777);
    }
    path += "/" + std::string(n - path.size() - 1, 'f');
    return path;
  }
  static ZVSubString view(const std::string &s) {
    return ZVSubString(s.data(), static_cast<unsigned int>(s.size()));
  }
  std::string m_dir;
};

TEST_F(WinCEFilesTest, ReadsWholeFilesAndEmptiesTheBufferOnFailure) {
  const std::string bytes(3000, 'z');
  const std::string full = put("full", bytes);
  const std::string empty = put("empty", "");
  struct {
    std::string path;
    bool ok;
    size_t size;
  } cases[] = {
      {full, true, 3000},
      {empty, true, 0},
      {m_dir + "/missing", false, 0},
      {m_dir, false, 0},                             // a directory
      {"/sys/devices/system/cpu/online", false, 0},  // shorter than its size, as a file shrunk
      {full + std::string(1, '\0') + "x", false, 0}, // a NUL names another file
  };
  for (auto &c : cases) {
    Buffer out;
    ASSERT_TRUE(out.resize(5));
    EXPECT_EQ(zv_readFile(view(c.path), out), c.ok) << c.path;
    EXPECT_EQ(out.size, c.size) << c.path;
    EXPECT_EQ(out.data == nullptr, c.size == 0);
    if (c.size) {
      EXPECT_EQ(std::string(out.data, out.size), bytes);
    }
  }
}

TEST_F(WinCEFilesTest, PathsOf1024BytesAreRefused) {
  const std::string fits = pathOfLength(1023), tooLong = pathOfLength(1024);
  ASSERT_EQ(fits.size(), 1023u);
  ASSERT_EQ(tooLong.size(), 1024u);
  EXPECT_TRUE(zv_writeFile(view(fits), "abc", 3));
  EXPECT_FALSE(zv_writeFile(view(tooLong), "abc", 3));
  Buffer out;
  EXPECT_TRUE(zv_readFile(view(fits), out));
  EXPECT_EQ(out.size, 3u);
  ASSERT_TRUE(out.resize(2));
  EXPECT_FALSE(zv_readFile(view(tooLong), out));
  EXPECT_EQ(out.size, 2u);  // untouched
}

TEST_F(WinCEFilesTest, WritesReportEveryFailure) {
  const std::string path = m_dir + "/w";
  EXPECT_TRUE(zv_writeFile(view(path), nullptr, 0));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(zv_writeFile(view(path), "hello", 5));
  Buffer out;
  EXPECT_TRUE(zv_readFile(view(path), out));
  EXPECT_EQ(std::string(out.data, out.size), "hello");
  EXPECT_FALSE(zv_writeFile(view(m_dir), "x", 1));  // not a file: never replaced
  EXPECT_FALSE(zv_writeFile(view(m_dir + "/no/such"), "x", 1));
  EXPECT_NE(access((m_dir + ".new").c_str(), F_OK), 0);
}

TEST_F(WinCEFilesTest, WritesReplaceTheFileWholeAndOwnerOnly) {
  const std::string path = put("whole", "old contents");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(zv_writeFile(view(path), "new", 3));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Buffer out;
  ASSERT_TRUE(zv_readFile(view(path), out));
  EXPECT_EQ(std::string(out.data, out.size), "new");
  EXPECT_NE(access((path + ".new").c_str(), F_OK), 0);
  // A write that cannot finish leaves the old file: here the ".new" name is
  // taken by a directory.
  ASSERT_EQ(mkdir((path + ".new").c_str(), 0700), 0);
  EXPECT_FALSE(zv_writeFile(view(path), "newer", 5));
  ASSERT_TRUE(zv_readFile(view(path), out));
  EXPECT_EQ(std::string(out.data, out.size), "new");
  rmdir((path + ".new").c_str());
}

TEST_F(WinCEFilesTest, ReadsFailCleanlyWhenMemoryRunsOut) {
  const std::string path = put("sweep", std::string(4000, 'q'));
  zv_test::sweepAllocations([&] {
    Buffer out;
    if (zv_readFile(view(path), out)) {
      EXPECT_EQ(out.size, 4000u);
    } else {
      EXPECT_EQ(out.data, nullptr);
    }
  });
}

struct Found : ZVDirectoryScanListener {
  std::vector<std::pair<std::string, std::string>> entries;
  void onFileFound(const ZVSubString &directory, const ZVSubString &path) override {
    entries.emplace_back(std::string(directory.data, directory.length),
                         std::string(path.data, path.length));
  }
};

TEST_F(WinCEFilesTest, ScansEveryListedDirectoryInOrder) {
  const std::string a = m_dir + "/a", b = m_dir + "/b";
  mkdir(a.c_str(), 0777);
  mkdir(b.c_str(), 0777);
  mkdir((a + "/sub").c_str(), 0777);
  put("a/x.dll", "");
  put("a/bad\xfe.dll", "");  // not UTF-8: no Windows name, skipped
  put("b/caf\xc3\xa9.ttf", "");
  Found found;
  const std::string list = a + ";;" + b + ";" + m_dir + "/missing;";
  zv_scanDirectories(view(list), found);
  const std::vector<std::pair<std::string, std::string>> expect = {
      {a, a + "/sub"}, {a, a + "/x.dll"}, {b, b + "/caf\xc3\xa9.ttf"}};
  EXPECT_EQ(found.entries, expect);
  const unsigned handles = zvceTestLiveHandles();
  zv_test::sweepAllocations([&] {
    Found partial;
    zv_scanDirectories(view(list), partial);
    EXPECT_LE(partial.entries.size(), expect.size());
  });
  EXPECT_EQ(zvceTestLiveHandles(), handles);
}

}  // namespace
}  // namespace zorva

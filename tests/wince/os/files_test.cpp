// The stand-in's files and directories over a scratch directory.
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::u16string wide(const std::string &s) {
  std::u16string out;
  for (unsigned char c : s)
    out += static_cast<char16_t>(c);  // the names here are ASCII
  return out;
}

class StandInFiles : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zvce-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  void write(const std::string &name, const std::string &bytes) {
    FILE *f = fopen((m_dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  std::vector<std::u16string> find(const std::string &pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(wide(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
      return names;
    do
      names.push_back(data.cFileName);
    while (FindNextFileW(h, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  }
  std::string m_dir;
};

TEST_F(StandInFiles, SizesOfFilesNotOfDirectories) {
  write("seven", "1234567");
  write("empty", "");
  const unsigned before = zvceTestLiveHandles();
  struct {
    std::string path;
    bool opens;
    DWORD size;
    DWORD error;
  } cases[] = {
      {m_dir + "/seven", true, 7, 0},
      {m_dir + "\\empty", true, 0, 0},  // either separator
      {m_dir + "/missing", false, 0, ERROR_FILE_NOT_FOUND},
      {m_dir + "/missing/x", false, 0, ERROR_PATH_NOT_FOUND},
      {m_dir, false, 0, ERROR_ACCESS_DENIED},  // a directory is not a file
  };
  for (auto &c : cases) {
    HANDLE h = CreateFileW(wide(c.path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.path;
    if (h == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), c.error) << c.path;
      continue;
    }
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), c.size);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(GetFileSize(h, &high), INVALID_FILE_SIZE);  // closed
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(zvceTestLiveHandles(), before);
}

TEST_F(StandInFiles, DirectoriesAreMadeAndFilesDeleted) {
  const std::u16string sub = wide(m_dir + "/sub");
  EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(wide(m_dir + "/no/deeper").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  write("gone", "x");
  EXPECT_TRUE(DeleteFileW(wide(m_dir + "/gone").c_str()));
  EXPECT_FALSE(DeleteFileW(wide(m_dir + "/gone").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(sub.c_str()));  // not a file
  const char16_t unpaired[] = {u'/', 0xD800, u'x', 0};
  EXPECT_FALSE(CreateDirectoryW(unpaired, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(StandInFiles, FindsAreSortedMatchedAndSkipUnrepresentableNames) {
  write("b.dll", "");
  write("a.txt", "");
  write("C.DLL", "");
  write("bad\xff.dll", "");  // not UTF-8: no Windows program could name it
  write("caf\xc3\xa9.dll", "");
  ASSERT_EQ(mkdir((m_dir + "/dir").c_str(), 0777), 0);
  EXPECT_EQ(find(m_dir + "/*"),
            (std::vector<std::u16string>{u"C.DLL", u"a.txt", u"b.dll", u"caf\u00e9.dll", u"dir"}));
  EXPECT_EQ(find(m_dir + "\\*.dll"),
            (std::vector<std::u16string>{u"C.DLL", u"b.dll", u"caf\u00e9.dll"}));
  EXPECT_EQ(find(m_dir + "/?.txt"), (std::vector<std::u16string>{u"a.txt"}));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(wide(m_dir + "/*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(wide(m_dir + "/nodir/*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  HANDLE h = FindFirstFileW(wide(m_dir + "/dir*").c_str(), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_FALSE(CloseHandle(h));  // finds close with FindClose
  EXPECT_TRUE(FindClose(h));
}

}  // namespace

namespace {

std::string slurp(const std::string &path) {
  std::string out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
    return "<missing>";
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  fclose(f);
  return out;
}

TEST_F(StandInFiles, WritesFlushesAndCreatesOwnerOnlyFiles) {
  const std::string path = m_dir + "/w";
  HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 7;
  EXPECT_TRUE(WriteFile(h, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(WriteFile(h, nullptr, 0, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // a stale handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FlushFileBuffers(h));
  EXPECT_EQ(slurp(path), "hello");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  h = CreateFileW(wide("/dev/full").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // the device is full
    EXPECT_EQ(written, 0u);
    CloseHandle(h);
  }
}

TEST_F(StandInFiles, MovesNeverOverwriteAndReplacementsOnlyReplaceFiles) {
  write("a", "A");
  write("b", "B");
  mkdir((m_dir + "/d").c_str(), 0700);
  const std::u16string a = wide(m_dir + "/a"), b = wide(m_dir + "/b"), c = wide(m_dir + "/c"),
                       d = wide(m_dir + "/d");
  EXPECT_FALSE(MoveFileW(a.c_str(), b.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(DeleteAndRenameFile(c.c_str(), a.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteAndRenameFile(d.c_str(), a.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteAndRenameFile(b.c_str(), a.c_str()));
  EXPECT_EQ(slurp(m_dir + "/b"), "A");
  EXPECT_EQ(slurp(m_dir + "/a"), "<missing>");
  EXPECT_TRUE(MoveFileW(b.c_str(), c.c_str()));
  EXPECT_EQ(slurp(m_dir + "/c"), "A");
  EXPECT_FALSE(MoveFileW(b.c_str(), a.c_str()));  // nothing to move
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

// The stand-in's modules and version resources: the generator's block
// equals the resource compiler's byte for byte and reads back its values;
// blocks come from an ELF section or a file's first bytes, hostile ones are
// refused without reading outside them; libraries load once per file with
// every symbol bound, and stale handles are refused.
#include <windows.h>
#include <zvce/test.h>

#include "tests/support/plugins/VersionBlock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kDir = ZV_TEST_PLUGIN_DIR;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

std::vector<uint8_t> readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

zv_test::VersionInfo goodInfo() {
  zv_test::VersionInfo info;
  info.strings = {{"ProductName", "ZV Test"},
                  {"MIMEType", "application/x-zv-test|application/x-zv-other"},
                  {"FileOpenName", "zvt"}};
  return info;
}

// The file's block through the three calls, or empty.
std::vector<uint8_t> versionOf(const std::string &path) {
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeW(wide(path).c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoW(wide(path).c_str(), 0, size, block.data()))
    block.clear();
  return block;
}

// A string value, or "(none)".
std::string query(const std::vector<uint8_t> &block, const char16_t *key) {
  void *value = nullptr;
  UINT units = 0;
  if (!VerQueryValueW(block.data(), key, &value, &units))
    return "(none)";
  const auto *p = static_cast<const uint8_t *>(value);
  EXPECT_GE(p, block.data());
  EXPECT_LE(p + units * 2, block.data() + block.size());
  std::string out;
  for (UINT i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    if (!c)
      break;
    out += static_cast<char>(c);
  }
  return out;
}

#ifdef ZV_WINDRES_RES
// The RT_VERSION resource's data from a .res file.
std::vector<uint8_t> resVersion(const std::vector<uint8_t> &res) {
  size_t at = 0;
  while (at + 8 <= res.size()) {
    uint32_t dataSize, headerSize;
    std::memcpy(&dataSize, &res[at], 4);
    std::memcpy(&headerSize, &res[at + 4], 4);
    uint16_t typeMark, type;
    std::memcpy(&typeMark, &res[at + 8], 2);
    std::memcpy(&type, &res[at + 10], 2);
    if (typeMark == 0xFFFF && type == 16)
      return std::vector<uint8_t>(res.begin() + at + headerSize,
                                  res.begin() + at + headerSize + dataSize);
    at = (at + headerSize + dataSize + 3) & ~size_t(3);
  }
  return {};
}

TEST(VersionBlocks, TheGeneratorWritesWhatTheResourceCompilerWrites) {
  const std::vector<uint8_t> reference = resVersion(readAll(ZV_WINDRES_RES));
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(zv_test::buildVersionBlock(goodInfo()), reference);
  EXPECT_EQ(query(reference, u"\\StringFileInfo\\040904E4\\ProductName"), "ZV Test");
  EXPECT_EQ(query(reference, u"\\StringFileInfo\\040904e4\\mimetype"),
            "application/x-zv-test|application/x-zv-other");
  EXPECT_EQ(query(reference, u"\\StringFileInfo\\040904E4\\FileOpenName"), "zvt");
  EXPECT_EQ(query(reference, u"\\StringFileInfo\\040904E4\\FileDescription"), "(none)");
  void *fixed = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(VerQueryValueW(reference.data(), u"\\", &fixed, &bytes));
  EXPECT_EQ(bytes, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(static_cast<VS_FIXEDFILEINFO *>(fixed)->dwSignature, 0xFEEF04BDu);
}
#endif

TEST(VersionBlocks, ReadFromTheElfSectionOrAFilesFirstBytes) {
  const std::vector<uint8_t> fromElf = versionOf(kDir + "/good.dll");
  ASSERT_FALSE(fromElf.empty());
  EXPECT_EQ(query(fromElf, u"\\StringFileInfo\\040904E4\\FileDescription"), "The test plug-in");
  const std::vector<uint8_t> fromFake = versionOf(kDir + "/fake.dll");
  EXPECT_EQ(query(fromFake, u"\\StringFileInfo\\040904E4\\MIMEType"), "application/x-zv-fake");
  EXPECT_TRUE(versionOf(kDir + "/nowhere.dll").empty());
  // A shorter buffer gets the first bytes, cut to what it holds.
  std::vector<uint8_t> part(40);
  ASSERT_TRUE(GetFileVersionInfoW(wide(kDir + "/fake.dll").c_str(), 0, 40, part.data()));
  EXPECT_EQ(part[0] | part[1] << 8, 40);
  EXPECT_EQ(query(part, u"\\StringFileInfo\\040904E4\\MIMEType"), "(none)");
}

TEST(VersionBlocks, HostileBlocksAreRefusedOrReadInsideThemselves) {
  const std::vector<uint8_t> good = zv_test::buildVersionBlock(goodInfo());
  const std::string path = testing::TempDir() + "zvce-hostile.dll";
  struct Case {
    const char *name;
    void (*mutate)(std::vector<uint8_t> &);
    bool hasBlock;
  } cases[] = {
      {"cut in half", [](std::vector<uint8_t> &b) { b.resize(b.size() / 2); }, false},
      {"root length past the end", [](std::vector<uint8_t> &b) { b[0] = 0xFF; b[1] = 0xFF; }, false},
      {"root length below a header", [](std::vector<uint8_t> &b) { b[0] = 4; b[1] = 0; }, false},
      {"another root key", [](std::vector<uint8_t> &b) { b[6] = 'X'; }, false},
      {"unterminated root key", [](std::vector<uint8_t> &b) { b.resize(30); b[0] = 30; b[1] = 0; }, false},
      {"a child past its parent", [](std::vector<uint8_t> &b) { b[0x5C] = 0xF0; b[0x5D] = 0x0F; }, true},
      {"a value length past its node", [](std::vector<uint8_t> &b) { b[0x9A] = 0xFF; }, true},
      {"empty", [](std::vector<uint8_t> &b) { b.clear(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    c.mutate(bytes);
    writeAll(path, bytes);
    const std::vector<uint8_t> block = versionOf(path);
    EXPECT_EQ(!block.empty(), c.hasBlock);
    if (!block.empty()) {
      for (const char16_t *key : {u"\\StringFileInfo\\040904E4\\ProductName",
                                  u"\\StringFileInfo\\040904E4\\MIMEType"})
        query(block, key);  // checks the answer lies inside the block
      void *value = nullptr;
      UINT bytes = 0;  // a binary value counts bytes
      if (VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &bytes)) {
        EXPECT_LE(static_cast<uint8_t *>(value) + bytes, block.data() + block.size());
      }
    }
  }
  std::remove(path.c_str());
}

TEST(Modules, OneHandlePerLibraryCountedByLoads) {
  const std::u16string good = wide(kDir + "/good.dll");
  ASSERT_EQ(zvceTestLoadedModules(), 0u);
  HMODULE a = LoadLibraryW(good.c_str());
  HMODULE b = LoadLibraryW(good.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(zvceTestLoadedModules(), 1u);
  EXPECT_NE(GetProcAddressW(a, u"NP_Initialize"), nullptr);
  EXPECT_EQ(GetProcAddressW(a, u"NP_Nothing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(zvceTestLoadedModules(), 1u);
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
  EXPECT_FALSE(FreeLibrary(a));  // stale
  EXPECT_EQ(GetProcAddressW(a, u"NP_Initialize"), nullptr);
  for (const char *file : {"missing.dll", "fake.dll", "nowhere.dll"})
    EXPECT_EQ(LoadLibraryW(wide(kDir + "/" + file).c_str()), nullptr) << file;
  ASSERT_TRUE(zvceTestFailNext("LoadLibraryW", 1));
  EXPECT_EQ(LoadLibraryW(good.c_str()), nullptr);
  EXPECT_EQ(zvceTestLoadedModules(), 0u);
}

}  // namespace

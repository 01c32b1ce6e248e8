// Plug-in files of any content: the stand-in reads their version block
// (from an ELF section or the file's first bytes), the queries the plug-in
// manager makes answer values inside the copied block, and the manager's
// examination of the file (the four values and the walk of the '|' lists)
// ends without registering anything, since such a file cannot load.  Files
// that are ELF are never given to the manager: nothing made by the fuzzer
// is ever loaded.
#include <windows.h>

#include "core/ZVMemory.h"
#include "wince/WinCEPlatform.h"
#include "wince/Win32PluginManager.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zorva;

namespace {

std::string gPath;
WinCEPlatform *gPlatform;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gPlatform) {
    char dir[] = "/tmp/zv-verinfo-XXXXXX";
    if (!mkdtemp(dir))
      abort();
    gPath = std::string(dir) + "/plugin.dll";
    gPlatform = new WinCEPlatform(nullptr, 1);
    gPlatform->initialiseGlobals();
  }
  FILE *f = std::fopen(gPath.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    abort();
  const std::u16string path = wide(gPath);
  DWORD handle = 0;
  const DWORD length = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (length) {
    uint8_t *block = static_cast<uint8_t *>(malloc(length));
    if (block && GetFileVersionInfoW(path.c_str(), 0, length, block)) {
      static const char16_t *const keys[] = {
          u"\\", u"\\StringFileInfo\\040904E4\\ProductName",
          u"\\StringFileInfo\\040904E4\\FileDescription", u"\\StringFileInfo\\040904E4\\MIMEType",
          u"\\StringFileInfo\\040904E4\\FileOpenName", u"\\VarFileInfo\\Translation"};
      for (const char16_t *key : keys) {
        void *value = nullptr;
        UINT units = 0;
        if (VerQueryValueW(block, reinterpret_cast<LPCWSTR>(key), &value, &units)) {
          const uint8_t *p = static_cast<const uint8_t *>(value);
          const size_t bytes = key[1] == 'S' ? units * 2u : units;
          if (p < block || p + bytes > block + length)
            abort();
        }
      }
    }
    free(block);
  }
  const bool elf = size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0;
  if (!elf) {
    Win32PluginManager manager{ZVSubString()};
    manager.onFileFound(ZVSubString("/tmp"), ZVSubString(gPath.c_str()));
    if (manager.getPluginCount() != 0)
      abort();
  }
  return 0;
}

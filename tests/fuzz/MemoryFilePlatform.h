// The test platform with its files in memory, for fuzz targets that load
// and save the stores' files: a read hands out an exactly sized heap block,
// so AddressSanitizer sees any read past it; a write replaces the file.
#ifndef ZV_TESTS_FUZZ_MEMORYFILEPLATFORM_H
#define ZV_TESTS_FUZZ_MEMORYFILEPLATFORM_H

#include "core/ZVConfigDB.h"
#include "tests/support/ZVTestPlatform.h"

#include <cstring>
#include <map>
#include <string>

namespace zorva {

class MemoryFilePlatform : public ZVTestPlatform {
public:
  std::map<std::string, std::string> files;

  bool readFile(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) override {
    auto it = files.find(name(path));
    if (it == files.end())
      return false;
    if (!data.resize(static_cast<unsigned int>(it->second.size())))
      return false;
    if (!it->second.empty())
      std::memcpy(data.data, it->second.data(), it->second.size());
    return true;
  }
  bool writeFile(const ZVSubString &path, const void *data, uint32_t size) override {
    files[name(path)] = std::string(static_cast<const char *>(data), size);
    return true;
  }
  bool getFileSize(const ZVSubString &path, uint64_t &size) override {
    auto it = files.find(name(path));
    if (it == files.end())
      return false;
    size = it->second.size();
    return true;
  }
  bool deleteFile(const ZVSubString &path) override { return files.erase(name(path)) == 1; }

private:
  static std::string name(const ZVSubString &p) { return p.length ? std::string(p.data, p.length) : std::string(); }
};

inline void fuzzCheck(bool ok) {
  if (!ok)
    __builtin_trap();
}

}  // namespace zorva

#endif  // ZV_TESTS_FUZZ_MEMORYFILEPLATFORM_H

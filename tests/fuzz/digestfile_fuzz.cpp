// Loads arbitrary bytes as the digest file, saves the store, loads what was
// saved and saves again: the second file must equal the first (the same
// set of credentials: every entry whose line reads back), and loading alone
// must write nothing.
#include "net/ZVHttpAuthDB.h"
#include "tests/fuzz/MemoryFilePlatform.h"

#include <cstdint>
#include <string>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFilePlatform platform;
  ZVConfigDB::instance()->set("network.digest.database", "digest");
  platform.files["digest"] = std::string(reinterpret_cast<const char *>(data), size);
  std::string first;
  unsigned int count = 0;
  {
    ZVHttpAuthDB db;
    fuzzCheck(platform.files["digest"].size() == size);
    fuzzCheck(db.save());
    first = platform.files["digest"];
    for (unsigned int i = 0; i < db.getEntries().getCount(); ++i)
      count += db.getEntries()[i]->isWritable();
  }
  {
    ZVHttpAuthDB db;
    fuzzCheck(db.getEntries().getCount() == count);
    fuzzCheck(db.save());
    fuzzCheck(platform.files["digest"] == first);
  }
  return 0;
}

// Loads arbitrary bytes as the cookie file, saves the store, loads what was
// saved and saves again: the second file must equal the first (the same
// set of cookies), and loading alone must write nothing.
#include "net/ZVHttpCookieDB.h"
#include "tests/fuzz/MemoryFilePlatform.h"

#include <cstdint>
#include <string>

using namespace zorva;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MemoryFilePlatform platform;
  ZVConfigDB::instance()->set("network.cookie.database", "cookies");
  platform.files["cookies"] = std::string(reinterpret_cast<const char *>(data), size);
  std::string first;
  {
    ZVHttpCookieDB db;
    fuzzCheck(platform.files["cookies"].size() == size);  // loading wrote nothing
    fuzzCheck(db.save());
    first = platform.files["cookies"];
  }
  {
    ZVHttpCookieDB db;
    fuzzCheck(db.save());
    fuzzCheck(platform.files["cookies"] == first);
  }
  return 0;
}

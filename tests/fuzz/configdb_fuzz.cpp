// Loads arbitrary bytes as a configuration file and checks the store
// against a plain line-by-line reading of the same bytes: the same success,
// the same error line, and for every key the last value the file gave it.
// The file reaches the store through the platform's readFile, served here
// from an exactly sized heap block so that AddressSanitizer sees any read
// past it.
#include "core/ZVConfigDB.h"
#include "core/ZVFlexAnchor.h"
#include "platform/ZVPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

using namespace zorva;

namespace {

void check(bool ok) {
  if (!ok)
    std::abort();
}

class FuzzPlatform : public ZVPlatform {
public:
  using ZVPlatform::print;
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  std::string errors;

  void print(LogType level, const char *format, va_list args) override {
    char text[1200];
    std::vsnprintf(text, sizeof text, format, args);
    if (level == LOG_ERROR)
      errors += text;
  }
  bool readFile(const ZVSubString &, ZVFlexAnchor<char, ZVMallocFlexImplementor> &data) override {
    if (!data.resize(static_cast<unsigned int>(size)))
      return false;
    if (size)
      std::memcpy(data.data, bytes, size);
    return true;
  }
  uint32_t getTime() override { return 0; }
  uint64_t getTimeMs() override { return 0; }
  ZVPixMap *createPixMap(uint32_t, uint32_t, uint32_t) override { return nullptr; }
  bool initialise() override { return true; }
  ZVPlatformView *createPlatformView(uint32_t, uint32_t) override { return nullptr; }
  bool runMessageLoop() override { return true; }
};

struct Reading {
  bool ok = true;
  int errorLine = 0;
  // For each key its last value; false marks the null string.
  std::map<std::string, std::pair<bool, std::string>> last;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The syntax read a line at a time: CR and LF both end a line (only LF
// counts for the line number); blanks lead; '#' first makes a comment; the
// key runs to a blank or ':'; the first ':' after it starts the value, which
// loses its leading blanks.  A line without a colon is an error unless it is
// the last and unterminated, in which case it is dropped.
Reading readPlainly(const std::string &text) {
  Reading r;
  int line = 1;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    const bool terminated = end != std::string::npos;
    if (!terminated)
      end = text.size();
    const std::string part = text.substr(at, end - at);
    size_t i = 0;
    while (i < part.size() && isBlank(part[i]))
      ++i;
    if (i < part.size() && part[i] != '#') {
      size_t keyEnd = i;
      while (keyEnd < part.size() && !isBlank(part[keyEnd]) && part[keyEnd] != ':')
        ++keyEnd;
      const size_t colon = part.find(':', keyEnd);
      if (colon == std::string::npos) {
        if (terminated) {
          r.ok = false;
          r.errorLine = line;
          return r;
        }
      } else {
        size_t v = colon + 1;
        while (v < part.size() && isBlank(part[v]))
          ++v;
        const std::string key = part.substr(i, keyEnd - i);
        if (v < part.size())
          r.last[key] = {true, part.substr(v)};
        else if (terminated)
          r.last[key] = {false, std::string()};
      }
    }
    if (terminated && text[end] == '\n')
      ++line;
    at = end + 1;
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192)
    return 0;
  FuzzPlatform platform;
  uint8_t *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  if (size)
    std::memcpy(copy, data, size);
  platform.bytes = copy;
  platform.size = size;

  ZVConfigDB *db = ZVConfigDB::instance();
  check(db != nullptr);
  const bool loaded = db->loadConfigFile("f");
  const Reading expected = readPlainly(std::string(reinterpret_cast<const char *>(data), size));

  check(loaded == expected.ok);
  check(platform.errors ==
        (expected.ok ? std::string()
                     : "Error: config file f parse error on line " + std::to_string(expected.errorLine) + "\n"));
  for (const auto &kv : expected.last) {
    if (kv.first.find('\0') != std::string::npos)
      continue;  // unreachable through a C-string key
    ZVString value;
    check(db->get(kv.first.c_str(), value));
    if (!kv.second.first)
      check(value.isNull());
    else
      check(std::string(value.getChars(), value.getLength()) == kv.second.second);
  }
  platform.finalise();
  std::free(copy);
  return 0;
}

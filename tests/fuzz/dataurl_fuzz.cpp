// data: URL payloads on arbitrary text: never more bytes out than in, and a
// plain payload decodes exactly as a strict reading of its escapes does.
#include "net/ZVDataUrl.h"
#include "net/internal/ZVDataPayload.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace zorva;

namespace {

// Strict escapes, or false for a bad one.
bool strictDecode(const std::string &p, std::string &out) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') {
      out += p[i];
      continue;
    }
    if (i + 2 >= p.size() || !isxdigit(static_cast<unsigned char>(p[i + 1])) ||
        !isxdigit(static_cast<unsigned char>(p[i + 2])))
      return false;
    out += static_cast<char>(std::stoi(p.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16)
    return 0;
  const std::string path(reinterpret_cast<const char *>(data), size);
  ZVFlexAnchor<char, ZVMallocFlexImplementor> out;
  const bool ok = zv_decodeDataPayload(ZVSubString(path.data(), static_cast<unsigned int>(size)), out);
  if (ok && out.size > size)
    abort();
  // Without a ';' before the first ',', the payload is plain.
  const size_t comma = path.find(',');
  const size_t semi = path.find(';');
  if (comma != std::string::npos && (semi == std::string::npos || semi > comma)) {
    std::string expected;
    const bool strict = strictDecode(path.substr(comma + 1), expected);
    if (strict != ok || (ok && std::string(out.data ? out.data : "", out.size) != expected))
      abort();
  }
  // The lenient decoder stays inside its one-byte-longer buffer.
  std::string buffer(size + 1, '\0');
  char *p = &buffer[0];
  if (zv_percentDecode(ZVSubString(path.data(), static_cast<unsigned int>(size)), &p) > size)
    abort();
  return 0;
}

// A plug-in's POST data split into its header block and body and the
// header lines walked, against a plain reading of the same rules: the
// header block ends at the first empty line (a line end right at the start
// means no headers); lines end at '\n' with a '\r' before it dropped; a
// header is token characters, ':', blanks, a value without control bytes
// but tab.  Every view stays inside the data.
#include "core/ZVSubString.h"
#include "platform/plugins/internal/ZVPluginPost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace zorva;

namespace {

bool inside(const ZVSubString &v, const uint8_t *data, size_t size) {
  if (v.getLength() == 0)
    return true;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(v.getChars());
  return p >= data && p + v.getLength() <= data + size;
}

bool token(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c && std::strchr("!#$%&'*+-.^_`|~", c));
}

// The plain reading: false when refused.
bool plain(const std::string &s, std::string &body,
           std::vector<std::pair<std::string, std::string>> &headers) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    const size_t nl = s.find('\n', at);
    if (nl == std::string::npos)
      return false;
    std::string line = s.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    at = nl + 1;
    if (line.empty())
      break;
    lines.push_back(line);
  }
  body = s.substr(at);
  for (const std::string &line : lines) {
    size_t colon = 0;
    while (colon < line.size() && token(line[colon]))
      ++colon;
    if (colon == 0 || colon == line.size() || line[colon] != ':')
      return false;
    size_t b = colon + 1, e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t'))
      ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t'))
      --e;
    for (size_t i = b; i < e; ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if ((c < 0x20 && c != '\t') || c == 0x7F)
        return false;
    }
    headers.emplace_back(line.substr(0, colon), line.substr(b, e - b));
  }
  return true;
}

std::string str(const ZVSubString &v) { return std::string(v.getChars() ? v.getChars() : "", v.getLength()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const ZVSubString input(reinterpret_cast<const char *>(data), static_cast<unsigned int>(size));
  ZVSubString headerBlock, body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool ok = zv_splitPluginPost(input, headerBlock, body);
  if (ok) {
    if (!inside(headerBlock, data, size) || !inside(body, data, size))
      abort();
    ZVPluginPostHeader header;
    ZVSubString rest = headerBlock;
    while (zv_nextPluginPostHeader(rest, header, ok)) {
      if (!inside(header.name, data, size) || !inside(header.value, data, size))
        abort();
      headers.emplace_back(str(header.name), str(header.value));
    }
  }
  std::string expectedBody;
  std::vector<std::pair<std::string, std::string>> expectedHeaders;
  const bool expected = plain(std::string(reinterpret_cast<const char *>(data), size), expectedBody,
                              expectedHeaders);
  if (ok != expected || (ok && (str(body) != expectedBody || headers != expectedHeaders)))
    abort();
  return 0;
}

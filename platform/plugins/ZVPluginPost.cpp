// The header block and body of a plug-in's POST data; see
// internal/ZVPluginPost.h.
#include "platform/plugins/internal/ZVPluginPost.h"

#include <cstring>

namespace zorva {

namespace {

// One line of `rest` without its line end; `next` is where the following
// line starts.  False when no '\n' is left.
bool takeLine(const ZVSubString &rest, ZVSubString &line, unsigned int &next) {
  const void *end = rest.getLength() ? std::memchr(rest.getChars(), '\n', rest.getLength()) : nullptr;
  if (!end)
    return false;
  unsigned int length = static_cast<unsigned int>(static_cast<const char *>(end) - rest.getChars());
  next = length + 1;
  if (length > 0 && rest[length - 1] == '\r')
    --length;
  line = ZVSubString(rest.getChars(), length);
  return true;
}

// RFC 9110 token characters.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9')
    return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
    return true;
  return c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool zv_splitPluginPost(const ZVSubString &data, ZVSubString &headers, ZVSubString &body) {
  unsigned int offset = 0;
  for (;;) {
    const ZVSubString rest(data.getChars() + offset, data.getLength() - offset);
    ZVSubString line;
    unsigned int next;
    if (!takeLine(rest, line, next))
      return false;
    if (line.isEmpty()) {
      headers = ZVSubString(data.getChars(), offset);
      body = ZVSubString(data.getChars() + offset + next, data.getLength() - offset - next);
      return true;
    }
    offset += next;
  }
}

bool zv_nextPluginPostHeader(ZVSubString &headers, ZVPluginPostHeader &header, bool &ok) {
  ok = true;
  if (headers.isEmpty())
    return false;
  ok = false;
  ZVSubString line;
  unsigned int next;
  if (!takeLine(headers, line, next))
    return false;
  headers = ZVSubString(headers.getChars() + next, headers.getLength() - next);
  unsigned int colon = 0;
  while (colon < line.getLength() && isTokenChar(static_cast<unsigned char>(line[colon])))
    ++colon;
  if (colon == 0 || colon == line.getLength() || line[colon] != ':')
    return false;
  unsigned int start = colon + 1, end = line.getLength();
  while (start < end && isBlank(line[start]))
    ++start;
  while (end > start && isBlank(line[end - 1]))
    --end;
  for (unsigned int i = start; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return false;
  }
  header.name = ZVSubString(line.getChars(), colon);
  header.value = ZVSubString(line.getChars() + start, end - start);
  ok = true;
  return true;
}

}  // namespace zorva

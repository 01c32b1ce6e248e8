// Drives every number parser and the list and search operations of
// ZVSubString over arbitrary bytes held in an exactly sized heap block, so
// that any read past the view is caught by AddressSanitizer.
#include "core/ZVArray.h"
#include "core/ZVSubString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {
void check(bool ok) {
  if (!ok)
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096)
    return 0;
  char *copy = static_cast<char *>(std::malloc(size ? size : 1));
  if (size)
    std::memcpy(copy, data, size);
  ZVSubString view(size ? copy : nullptr, static_cast<unsigned int>(size));

  unsigned int used = 0;
  view.toInt32(&used);
  check(used <= size);
  view.toUInt32(&used);
  check(used <= size);
  view.toUInt64(&used);
  check(used <= size);
  view.toHexValue(&used);
  check(used <= size);
  view.toByteSize(&used);
  check(used <= size);
  view.toDouble(&used);
  check(used <= size);
  view.toFloat(used);
  check(used <= size);

  ZVSubString trimmed = view;
  trimmed.trimStart();
  trimmed.trimEnd();
  check(trimmed.getLength() <= size);
  view.isOnlyWhitespace();
  check(view.getIndexOf(',') < static_cast<int>(size));
  check(view.getLastIndexOf(';') < static_cast<int>(size));
  view.getIndexOf("ab");
  view.startsWithNoCase("http");
  view.endsWithNoCase(ZVSubString("gz"));
  view.containsSeparatedListNoCase(ZVSubString("deflate"), ',');

  ZVArray<ZVSubString, 1> items;
  if (view.parseCommaList(items)) {
    for (unsigned int i = 0; i < items.getCount(); ++i) {
      const ZVSubString &item = items[i];
      check(item.getLength() <= size);
      check(item.getLength() == 0 ||
            (item.getChars() >= copy && item.getChars() + item.getLength() <= copy + size));
    }
  }

  char *c = view.getCString();
  if (c) {
    check(std::memcmp(c, copy, size) == 0 && c[size] == 0);
    ZVSubString::freeCString(c);
  }
  std::free(copy);
  return 0;
}

// Drives every number parser and the list and search operations of
// ZVSubString over arbitrary bytes held in an exactly sized heap block, so
// that any read past the view is caught by AddressSanitizer; toDouble must
// read exactly what strtod reads in the C locale.
#include "core/ZVArray.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {
void check(bool ok) {
  if (!ok)
    std::abort();
}

void checkDoubleAgainstStrtod(ZVSubString v) {
  // strtod needs a terminated copy.
  char *copy = static_cast<char *>(std::malloc(v.length + 1));
  std::memcpy(copy, v.data, v.length);
  copy[v.length] = '\0';
  char *end = nullptr;
  double expected = std::strtod(copy, &end);
  unsigned int consumed = 0xFFFFFFFFu;
  double got = v.toDouble(&consumed);
  check(consumed == static_cast<unsigned int>(end - copy));
  check(std::isnan(got) ? std::isnan(expected) : std::memcmp(&got, &expected, sizeof got) == 0);
  std::free(copy);
}

// The bytes up to the first ';' as an item, the rest as a list to find it in.
void checkSearches(ZVSubString v) {
  unsigned int split = 0;
  while (split < v.length && v.data[split] != ';')
    ++split;
  ZVSubString item(v.data, split), list;
  if (split < v.length)
    list = ZVSubString(v.data + split + 1, v.length - split - 1);
  list.containsSeparatedList(item, ',');
  list.containsSeparatedListNoCase(item, ' ');
  list.endsWith(item);
  list.endsWithNoCase(item);
  list.startsWith(ZVString(item.data, static_cast<int>(item.length)));
  list.compare("abc");
  list.compareNoCase("");
  list.getIndexOf("::");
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
  if (size && !std::memchr(copy, 0, size))
    checkDoubleAgainstStrtod(view);
  checkSearches(view);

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

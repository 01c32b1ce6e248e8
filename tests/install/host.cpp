// An outside host built against the installed library: it includes only the
// public headers, as a host program would, builds a path and prints it.
#include "core/ZVFormatter.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "graphics/ZVGPath.h"

#include <cstdio>
#include <cstring>

using namespace zorva;

int main() {
  ZVGPath path;
  const ZVRect<ZVUnit32<8>> box(ZVUnit32<8>::fromInt(1), ZVUnit32<8>::fromInt(2),
                                ZVUnit32<8>::fromInt(11), ZVUnit32<8>::fromInt(7));
  if (!path.rectangle(box, ZVUnit32<8>(), ZVUnit32<8>()))
    return 1;
  const ZVString text = path.toString();
  char line[128];
  zv_snprintf(line, sizeof line, "%d operations: %[ZVString]", static_cast<int>(path.getNumOps()),
              &text);
  std::printf("%s\n", line);
  return std::strstr(line, "M1") ? 0 : 1;
}

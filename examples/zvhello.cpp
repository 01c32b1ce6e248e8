// A minimal host: allocates through the library and reports.
#include "core/ZVMemory.h"

#include <cstdio>
#include <cstring>

int main() {
  char *p = static_cast<char *>(zvmalloc(32));
  if (!p)
    return 1;
  std::strcpy(p, "zvlibrary is linked and running");
  std::printf("%s\n", p);
  zvfree(p);
  return 0;
}

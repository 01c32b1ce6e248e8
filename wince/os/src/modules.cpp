// Modules and version resources: LoadLibraryW over dlopen, GetProcAddressW
// over dlsym, FreeLibrary, and the version calls over the VS_VERSIONINFO
// layout.
//
// A module handle stands for one dlopen'd library; loading it again counts
// one more load on the same handle, and the library is closed when the
// last load is freed.  Libraries are opened with RTLD_NOW, so one that
// lacks a symbol fails to load instead of failing later.
//
// Version blocks are read from the file, never by loading it: from the ELF
// section ".zvce.verinfo" (where the test plug-ins carry theirs), or from
// the first bytes of a file that is not ELF.  Every length read from a
// file is checked against what holds it; a block that does not fit, or
// whose root is not "VS_VERSION_INFO", is no block.
#include "zvce_internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvce {

namespace {

struct Module : Object {
  void *library;   // dlopen's handle
  unsigned loads;  // LoadLibraryW calls not yet freed
  void *handle;    // ours
  Module *next;
};

pthread_mutex_t gModuleLock = PTHREAD_MUTEX_INITIALIZER;
Module *gModules = nullptr;  // guarded by gModuleLock

void destroyModule(Object *obj) {
  Module *m = static_cast<Module *>(obj);
  dlclose(m->library);
  free(m);
}

// --- Reading files -------------------------------------------------------------

bool readAt(int fd, uint64_t offset, void *out, size_t n) {
  uint8_t *p = static_cast<uint8_t *>(out);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got <= 0)
      return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

const char kSection[] = ".zvce.verinfo";

// Where the ELF file keeps the section, bounded by the file's size.
bool findElfSection(int fd, uint64_t fileSize, uint64_t &offset, uint64_t &size) {
  Elf64_Ehdr header;
  if (fileSize < sizeof header || !readAt(fd, 0, &header, sizeof header))
    return false;
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
    return false;
  const uint64_t tableBytes = static_cast<uint64_t>(header.e_shnum) * sizeof(Elf64_Shdr);
  if (header.e_shoff > fileSize || tableBytes > fileSize - header.e_shoff)
    return false;
  Elf64_Shdr names;
  if (!readAt(fd, header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr), &names, sizeof names))
    return false;
  if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset)
    return false;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    if (!readAt(fd, header.e_shoff + i * sizeof(Elf64_Shdr), &section, sizeof section))
      return false;
    if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < sizeof kSection)
      continue;
    char name[sizeof kSection];
    if (!readAt(fd, names.sh_offset + section.sh_name, name, sizeof name) ||
        memcmp(name, kSection, sizeof kSection) != 0)
      continue;
    if (section.sh_type == SHT_NOBITS || section.sh_offset > fileSize ||
        section.sh_size > fileSize - section.sh_offset)
      return false;
    offset = section.sh_offset;
    size = section.sh_size;
    return true;
  }
  return false;
}

uint16_t read16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// One node of a version block: {wLength, wValueLength, wType, key, value,
// children}, each part on a 4-byte boundary from the node's start.
struct Node {
  const uint8_t *start;
  size_t length;         // the whole node [bytes]
  const WCHAR *key;      // NUL-terminated inside the node
  size_t keyUnits;       // without the NUL
  const uint8_t *value;
  size_t valueBytes;     // clamped to the node
  bool text;             // wType 1: the value counts WCHARs
  size_t children;       // offset of the first child
};

// The node at p within `avail` bytes; false when it does not fit.
bool readNode(const uint8_t *p, size_t avail, Node &node) {
  if (avail < 6)
    return false;
  const size_t length = read16(p);
  if (length < 6 || length > avail)
    return false;
  size_t units = 0;
  for (;; ++units) {
    if (6 + units * 2 + 2 > length)
      return false;  // an unterminated key
    if (read16(p + 6 + units * 2) == 0)
      break;
  }
  node.start = p;
  node.length = length;
  node.key = reinterpret_cast<const WCHAR *>(p + 6);
  node.keyUnits = units;
  node.text = read16(p + 4) == 1;
  size_t valueAt = align4(6 + (units + 1) * 2);
  if (valueAt > length)
    valueAt = length;
  size_t valueBytes = read16(p + 2) * (node.text ? 2u : 1u);
  if (valueBytes > length - valueAt)
    valueBytes = length - valueAt;
  node.value = p + valueAt;
  node.valueBytes = valueBytes;
  node.children = align4(valueAt + valueBytes);
  return true;
}

bool isRoot(const uint8_t *block, size_t size) {
  static const char kRoot[] = "VS_VERSION_INFO";
  Node root;
  if (!readNode(block, size, root) || root.keyUnits != sizeof kRoot - 1)
    return false;
  for (size_t i = 0; i < root.keyUnits; ++i)
    if (read16(block + 6 + i * 2) != static_cast<unsigned char>(kRoot[i]))
      return false;
  return true;
}

// The file's version block (malloc'd) and its length; null with the last
// error set when it has none.
uint8_t *readVersionBlock(LPCWSTR path, DWORD &size) {
  char *native = toNativePath(path);
  if (!native)
    return nullptr;
  const int fd = open(native, O_RDONLY | O_CLOEXEC);
  free(native);
  if (fd < 0) {
    setLastError(errorFromErrno(errno));
    return nullptr;
  }
  uint8_t *block = nullptr;
  struct stat st;
  uint64_t offset = 0, avail = 0;
  uint8_t magic[SELFMAG] = {0};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const bool elf = fileSize >= SELFMAG && readAt(fd, 0, magic, SELFMAG) &&
                     memcmp(magic, ELFMAG, SELFMAG) == 0;
    if (elf ? findElfSection(fd, fileSize, offset, avail) : (avail = fileSize, true)) {
      uint8_t head[2];
      if (avail >= 6 && readAt(fd, offset, head, 2)) {
        const size_t length = read16(head);
        if (length >= 6 && length <= avail) {
          block = static_cast<uint8_t *>(malloc(length));
          if (block && (!readAt(fd, offset, block, length) || !isRoot(block, length))) {
            free(block);
            block = nullptr;
          } else if (block) {
            size = static_cast<DWORD>(length);
          }
        }
      }
    }
  }
  close(fd);
  if (!block)
    setLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return block;
}

bool sameKey(const Node &node, const WCHAR *name, size_t units) {
  if (node.keyUnits != units)
    return false;
  for (size_t i = 0; i < units; ++i) {
    WCHAR a = read16(node.start + 6 + i * 2), b = name[i];
    if (a >= 'A' && a <= 'Z')
      a = static_cast<WCHAR>(a + 32);
    if (b >= 'A' && b <= 'Z')
      b = static_cast<WCHAR>(b + 32);
    if (a != b)
      return false;
  }
  return true;
}

}  // namespace

}  // namespace zvce

using namespace zvce;

ZVCE_API HMODULE LoadLibraryW(LPCWSTR path) {
  if (shouldFail(FAIL_LOADLIBRARYW)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char *native = toNativePath(path);
  if (!native)
    return nullptr;
  void *library = dlopen(native, RTLD_NOW | RTLD_LOCAL);
  free(native);
  if (!library) {
    setLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  pthread_mutex_lock(&gModuleLock);
  Module *m = gModules;
  while (m && m->library != library)
    m = m->next;
  if (m) {
    ++m->loads;
    dlclose(library);  // the module holds dlopen's first reference
  } else if ((m = create<Module>(KIND_MODULE, destroyModule)) != nullptr) {
    m->library = library;
    m->loads = 1;
    m->handle = addHandle(m);
    if (m->handle) {
      m->next = gModules;
      gModules = m;
    } else {
      m = nullptr;  // destroyed (and closed) by addHandle
    }
  } else {
    dlclose(library);
  }
  void *handle = m ? m->handle : nullptr;
  pthread_mutex_unlock(&gModuleLock);
  if (!handle)
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
  return static_cast<HMODULE>(handle);
}

ZVCE_API BOOL FreeLibrary(HMODULE module) {
  pthread_mutex_lock(&gModuleLock);
  Object *obj = lookup(module, KIND_MODULE);
  if (!obj) {
    pthread_mutex_unlock(&gModuleLock);
    return FALSE;
  }
  Module *m = static_cast<Module *>(obj);
  if (--m->loads == 0) {
    for (Module **link = &gModules; *link; link = &(*link)->next)
      if (*link == m) {
        *link = m->next;
        break;
      }
    removeHandle(module, KIND_MODULE);
  }
  release(obj);
  pthread_mutex_unlock(&gModuleLock);
  return TRUE;
}

ZVCE_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  // Ordinals (names below 0x10000) are not offered.
  if (!name || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    setLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  Object *obj = lookup(module, KIND_MODULE);
  if (!obj)
    return nullptr;
  const size_t units = wideLength(name);
  const size_t bytes = utf16ToUtf8(name, units, nullptr, 0);
  char *narrow = static_cast<char *>(malloc(bytes + 1));
  void *address = nullptr;
  if (narrow) {
    utf16ToUtf8(name, units, narrow, bytes);
    narrow[bytes] = 0;
    address = dlsym(static_cast<Module *>(obj)->library, narrow);
    free(narrow);
  }
  release(obj);
  if (!address)
    setLastError(narrow ? ERROR_PROC_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY);
  FARPROC function;
  static_assert(sizeof function == sizeof address, "code and data pointers have one size");
  memcpy(&function, &address, sizeof function);
  return function;
}

ZVCE_API DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
  if (handle)
    *handle = 0;
  if (shouldFail(FAIL_GETFILEVERSIONINFOSIZEW)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  DWORD size = 0;
  uint8_t *block = readVersionBlock(path, size);
  free(block);
  return block ? size : 0;
}

ZVCE_API BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD length, LPVOID data) {
  if (!data || length < 6) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = 0;
  uint8_t *block = readVersionBlock(path, size);
  if (!block)
    return FALSE;
  // A shorter buffer gets the block's first bytes, its length cut to match,
  // so that queries stay inside what was copied.
  const DWORD copied = size < length ? size : length;
  memcpy(data, block, copied);
  free(block);
  uint8_t *out = static_cast<uint8_t *>(data);
  out[0] = static_cast<uint8_t>(copied);
  out[1] = static_cast<uint8_t>(copied >> 8);
  return TRUE;
}

ZVCE_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID *value, UINT *length) {
  if (!block || !subBlock || !value || !length) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint8_t *p = static_cast<const uint8_t *>(block);
  Node node;
  if (!readNode(p, read16(p), node)) {
    setLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  const WCHAR *part = subBlock;
  for (;;) {
    while (*part == '\\')
      ++part;
    if (!*part)
      break;
    size_t units = 0;
    while (part[units] && part[units] != '\\')
      ++units;
    // The children of the node, each on a 4-byte boundary.
    bool found = false;
    for (size_t at = node.children; at < node.length; ) {
      Node child;
      if (!readNode(node.start + at, node.length - at, child))
        break;
      if (sameKey(child, part, units)) {
        node = child;
        found = true;
        break;
      }
      at = align4(at + child.length);
    }
    if (!found) {
      setLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
      return FALSE;
    }
    part += units;
  }
  *value = const_cast<uint8_t *>(node.value);
  *length = static_cast<UINT>(node.text ? node.valueBytes / 2 : node.valueBytes);
  return TRUE;
}

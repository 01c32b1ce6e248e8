// Whole files, directory scans and wide paths; see WinCEFiles.h.
#include "wince/internal/WinCEFiles.h"

#include <windows.h>

#include "platform/ZVPlatform.h"
#include "wince/internal/WinCEWide.h"

#include <cstdio>
#include <cstring>

namespace zorva {

namespace {

const unsigned int kMaxNarrowPath = 1024;  // bytes, the terminator included

// The path as a C string in `buffer`; false when it is too long or holds a NUL.
bool toNarrowPath(const ZVSubString &path, char (&buffer)[kMaxNarrowPath]) {
  if (path.length >= kMaxNarrowPath || (path.length && memchr(path.data, 0, path.length)))
    return false;
  if (path.length)
    memcpy(buffer, path.data, path.length);
  buffer[path.length] = 0;
  return true;
}

// The size of an open file, or -1 when it cannot be read or exceeds 32 bits.
long long sizeOf(FILE *f) {
  if (fseek(f, 0, SEEK_END) != 0)
    return -1;
  const long size = ftell(f);
  if (size < 0 || static_cast<unsigned long>(size) > 0xFFFFFFFFul)
    return -1;
  return size;
}

}  // namespace

bool zv_readFile(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out) {
  if (path.length >= kMaxNarrowPath)
    return false;
  out.resize(0);
  char name[kMaxNarrowPath];
  if (!toNarrowPath(path, name))
    return false;
  FILE *f = fopen(name, "rb");
  if (!f)
    return false;
  const long long size = sizeOf(f);
  bool ok = size >= 0;
  if (ok && size > 0) {
    char *data = static_cast<char *>(zvmalloc(static_cast<unsigned int>(size)));
    ok = data && fseek(f, 0, SEEK_SET) == 0 && fread(data, static_cast<size_t>(size), 1, f) == 1;
    if (ok) {
      out.data = data;
      out.size = static_cast<unsigned int>(size);
    } else {
      zvfree(data);
    }
  }
  fclose(f);
  return ok;
}

bool zv_writeFile(const ZVSubString &path, const void *data, uint32_t size) {
  char name[kMaxNarrowPath];
  if (!toNarrowPath(path, name))
    return false;
  // The bytes go to "<path>.new", which then replaces the file in one step.
  char besideName[kMaxNarrowPath + 4];
  memcpy(besideName, name, path.length);
  memcpy(besideName + path.length, ".new", 4);
  ZVWString target, beside;
  if (!zv_toWidePath(path, target) ||
      !zv_toWidePath(ZVSubString(besideName, path.length + 4), beside))
    return false;
  HANDLE file = CreateFileW(zv_wide(beside), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  bool ok = size == 0 || (WriteFile(file, data, size, &written, nullptr) && written == size);
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  if (ok && !DeleteAndRenameFile(zv_wide(target), zv_wide(beside)))
    ok = GetLastError() == ERROR_FILE_NOT_FOUND && MoveFileW(zv_wide(beside), zv_wide(target));
  if (!ok)
    DeleteFileW(zv_wide(beside));
  return ok;
}

bool zv_toWidePath(const ZVSubString &path, ZVWString &out) {
  if (path.length == 0 || memchr(path.data, 0, path.length))
    return false;
  out = ZVWString(path);
  return !out.isEmpty();
}

void zv_scanDirectories(const ZVSubString &list, ZVDirectoryScanListener &listener) {
  unsigned int start = 0;
  for (unsigned int i = 0; i <= list.length; ++i) {
    if (i == list.length || list.data[i] == ';') {
      if (i > start)
        zv_scanDirectory(ZVSubString(list.data + start, i - start), listener);
      start = i + 1;
    }
  }
}

void zv_scanDirectory(const ZVSubString &directory, ZVDirectoryScanListener &listener) {
  if (directory.length == 0)
    return;
  const char tail[3] = {kWinCEPathSeparator, '*', 0};
  ZVString pattern = ZVString(directory.data, static_cast<int>(directory.length)) + tail;
  ZVWString widePattern;
  if (pattern.getLength() != directory.length + 2 || !zv_toWidePath(pattern, widePattern))
    return;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(zv_wide(widePattern), &entry);
  if (find == INVALID_HANDLE_VALUE)
    return;
  // A name holds at most MAX_PATH - 1 units, each at most 3 UTF-8 bytes
  // (a surrogate pair is two units and 4 bytes).
  const unsigned int room = directory.length + 1 + 3 * MAX_PATH;
  char *path = static_cast<char *>(zvmalloc(room));
  if (path) {
    memcpy(path, directory.data, directory.length);
    path[directory.length] = kWinCEPathSeparator;
    do {
      const char16_t *name = zv_units(entry.cFileName);
      unsigned int units = 0;
      while (units < MAX_PATH && name[units] != 0)
        ++units;
      const unsigned int bytes =
          ZVWString::toUTF8(name, units, path + directory.length + 1, room - directory.length - 1);
      if (units == 0 || bytes == 0)
        continue;
      listener.onFileFound(directory, ZVSubString(path, directory.length + 1 + bytes));
    } while (FindNextFileW(find, &entry));
    zvfree(path);
  }
  FindClose(find);
}

}  // namespace zorva

// Files and directories over the C library: CreateFileW, GetFileSize,
// WriteFile, FlushFileBuffers, CreateDirectoryW, DeleteFileW, MoveFileW,
// DeleteAndRenameFile and the Find functions.
//
// Files CreateFileW makes are readable and writable by their owner only
// (0600): a device has one user, and the files the port writes (cookies,
// credentials) are that user's alone.
//
// A find lists the whole directory when it starts: the entries that match
// the pattern's last component, sorted by their UTF-8 bytes, so scans are
// deterministic.  Names that are not UTF-8 or do not fit MAX_PATH units
// cannot be given to a Windows program and are left out; so are "." and
// "..", as on Windows CE.
#include "zvce_internal.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvce {

namespace {

struct File : Object {
  int fd;
};

struct Find : Object {
  WIN32_FIND_DATAW *entries;
  size_t count;
  size_t next;
};

void destroyFile(Object *o) {
  close(static_cast<File *>(o)->fd);
  free(o);
}

void destroyFind(Object *o) {
  free(static_cast<Find *>(o)->entries);
  free(o);
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// '*' any run, '?' one byte; letters compared without case, as Windows does.
bool matches(const char *pattern, const char *name) {
  if (*pattern == 0)
    return *name == 0;
  if (*pattern == '*')
    return matches(pattern + 1, name) || (*name != 0 && matches(pattern, name + 1));
  if (*name == 0)
    return false;
  if (*pattern == '?' || lowerAscii(*pattern) == lowerAscii(*name))
    return matches(pattern + 1, name + 1);
  return false;
}

void setFileTime(FILETIME &f, const timespec &t) {
  const ULONGLONG v = t.tv_sec < -11644473600LL
                          ? 0
                          : static_cast<ULONGLONG>(t.tv_sec + 11644473600LL) * 10000000u +
                                static_cast<ULONGLONG>(t.tv_nsec) / 100u;
  f.dwLowDateTime = static_cast<DWORD>(v);
  f.dwHighDateTime = static_cast<DWORD>(v >> 32);
}

int compareEntries(const void *a, const void *b) {
  // Sorted by UTF-16 code units of well-formed names: the order of their
  // UTF-8 bytes except around surrogates, which is all determinism needs.
  const WCHAR *x = static_cast<const WIN32_FIND_DATAW *>(a)->cFileName;
  const WCHAR *y = static_cast<const WIN32_FIND_DATAW *>(b)->cFileName;
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

// Adds the entry `name` of directory fd `dir` to the find; false when out of memory.
bool addEntry(Find *f, size_t &capacity, int dir, const char *name) {
  const size_t len = strlen(name);
  if (!isUtf8(name, len) || utf8ToUtf16(name, len, nullptr, 0) >= MAX_PATH)
    return true;
  if (f->count == capacity) {
    const size_t grown = capacity ? capacity * 2 : 16;
    void *p = realloc(f->entries, grown * sizeof(WIN32_FIND_DATAW));
    if (!p)
      return false;
    f->entries = static_cast<WIN32_FIND_DATAW *>(p);
    capacity = grown;
  }
  WIN32_FIND_DATAW &e = f->entries[f->count++];
  memset(&e, 0, sizeof e);
  const size_t units = utf8ToUtf16(name, len, e.cFileName, MAX_PATH - 1);
  e.cFileName[units] = 0;
  struct stat st;
  if (fstatat(dir, name, &st, 0) == 0) {
    e.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    const ULONGLONG size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    e.nFileSizeLow = static_cast<DWORD>(size);
    e.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    setFileTime(e.ftCreationTime, st.st_mtim);
    setFileTime(e.ftLastAccessTime, st.st_atim);
    setFileTime(e.ftLastWriteTime, st.st_mtim);
  } else {
    e.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  return true;
}

// Lists the directory of `path` (its last component the pattern) into f.
DWORD listDirectory(char *path, Find *f) {
  char *slash = strrchr(path, '/');
  const char *pattern = slash ? slash + 1 : path;
  const char *dirName = ".";
  if (slash) {
    *slash = 0;
    dirName = slash == path ? "/" : path;
  }
  if (*pattern == 0)
    return ERROR_FILE_NOT_FOUND;
  DIR *d = opendir(dirName);
  if (!d)
    return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno);
  size_t capacity = 0;
  DWORD error = NO_ERROR;
  for (dirent *e = readdir(d); e; e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
        !matches(pattern, e->d_name))
      continue;
    if (!addEntry(f, capacity, dirfd(d), e->d_name)) {
      error = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
  }
  closedir(d);
  if (error == NO_ERROR && f->count == 0)
    error = ERROR_FILE_NOT_FOUND;
  if (error == NO_ERROR)
    qsort(f->entries, f->count, sizeof(WIN32_FIND_DATAW), compareEntries);
  return error;
}

// Whether the directory holding `path` exists.
bool parentExists(char *path) {
  char *slash = strrchr(path, '/');
  if (!slash || slash == path)
    return true;
  *slash = 0;
  struct stat st;
  const bool exists = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  *slash = '/';
  return exists;
}

}  // namespace

}  // namespace zvce

using namespace zvce;

ZVCE_API HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                            DWORD disposition, DWORD, HANDLE templateFile) {
  if (templateFile || (access & ~(GENERIC_READ | GENERIC_WRITE)) != 0) {
    setLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  int flags;
  switch (disposition) {
  case CREATE_NEW: flags = O_CREAT | O_EXCL; break;
  case CREATE_ALWAYS: flags = O_CREAT | O_TRUNC; break;
  case OPEN_EXISTING: flags = 0; break;
  case OPEN_ALWAYS: flags = O_CREAT; break;
  case TRUNCATE_EXISTING: flags = O_TRUNC; break;
  default: setLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if (access == 0 && (flags & (O_CREAT | O_TRUNC)) == 0)
    flags |= O_PATH;  // query access: no read or write rights needed
  else if (access == (GENERIC_READ | GENERIC_WRITE))
    flags |= O_RDWR;
  else if (access == GENERIC_WRITE || (flags & O_TRUNC))
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  if (shouldFail(FAIL_CREATEFILEW)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  char *native = toNativePath(path);
  if (!native)
    return INVALID_HANDLE_VALUE;
  const int fd = open(native, flags | O_CLOEXEC, 0600);
  const int openError = errno;
  if (fd < 0) {
    DWORD error = openError == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(openError);
    if (error == ERROR_FILE_NOT_FOUND && !parentExists(native))
      error = ERROR_PATH_NOT_FOUND;  // Windows tells a missing directory apart
    free(native);
    setLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  free(native);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // directories are not files
    close(fd);
    setLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  File *f = create<File>(KIND_FILE, destroyFile);
  if (!f) {
    close(fd);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  f->fd = fd;
  void *h = addHandle(f);
  return h ? h : INVALID_HANDLE_VALUE;
}

ZVCE_API DWORD GetFileSize(HANDLE file, LPDWORD high) {
  File *f = static_cast<File *>(lookup(file, KIND_FILE));
  if (!f)
    return INVALID_FILE_SIZE;
  struct stat st;
  const bool ok = fstat(f->fd, &st) == 0;
  const int statError = errno;
  release(f);
  if (!ok) {
    setLastError(errorFromErrno(statError));
    return INVALID_FILE_SIZE;
  }
  const ULONGLONG size = static_cast<ULONGLONG>(st.st_size);
  if (high)
    *high = static_cast<DWORD>(size >> 32);
  setLastError(NO_ERROR);  // so a low word of 0xFFFFFFFF reads as a size
  return static_cast<DWORD>(size);
}

ZVCE_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  char *native = toNativePath(path);
  if (!native)
    return FALSE;
  const int rc = mkdir(native, 0777);
  const int e = errno;
  free(native);
  if (rc != 0) {
    setLastError(e == ENOENT ? ERROR_PATH_NOT_FOUND : errorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

ZVCE_API BOOL DeleteFileW(LPCWSTR path) {
  char *native = toNativePath(path);
  if (!native)
    return FALSE;
  const int rc = unlink(native);
  const int e = errno;
  free(native);
  if (rc != 0) {
    setLastError(errorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

ZVCE_API BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                        LPOVERLAPPED overlapped) {
  if (written)
    *written = 0;
  if (overlapped || (!data && size)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  File *f = static_cast<File *>(lookup(file, KIND_FILE));
  if (!f)
    return FALSE;
  DWORD done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = write(f->fd, static_cast<const char *>(data) + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<DWORD>(n);
  }
  release(f);
  if (written)
    *written = done;
  if (error) {
    setLastError(errorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

ZVCE_API BOOL FlushFileBuffers(HANDLE file) {
  File *f = static_cast<File *>(lookup(file, KIND_FILE));
  if (!f)
    return FALSE;
  const int rc = fsync(f->fd);
  const int e = errno;
  release(f);
  if (rc != 0) {
    setLastError(errorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Renames `from` to `to`.  With `replace`, `to` must exist and be a file;
// without, it must not exist.
BOOL renameFile(LPCWSTR from, LPCWSTR to, bool replace) {
  char *source = toNativePath(from);
  if (!source)
    return FALSE;
  char *target = toNativePath(to);
  if (!target) {
    free(source);
    return FALSE;
  }
  struct stat st;
  const bool exists = lstat(target, &st) == 0;
  DWORD error = NO_ERROR;
  if (replace && !exists)
    error = ERROR_FILE_NOT_FOUND;
  else if (replace && !S_ISREG(st.st_mode))
    error = ERROR_ACCESS_DENIED;  // only a file is replaced
  else if (!replace && exists)
    error = ERROR_ALREADY_EXISTS;
  else if (rename(source, target) != 0)
    error = errorFromErrno(errno);
  free(source);
  free(target);
  if (error != NO_ERROR) {
    setLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

ZVCE_API BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) {
  return renameFile(existing, newName, false);
}

ZVCE_API BOOL DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source) {
  return renameFile(source, destination, true);
}

ZVCE_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW out) {
  if (!out) {
    setLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (shouldFail(FAIL_FINDFIRSTFILEW)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  char *native = toNativePath(pattern);
  if (!native)
    return INVALID_HANDLE_VALUE;
  Find *f = create<Find>(KIND_FIND, destroyFind);
  if (!f) {
    free(native);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD error = listDirectory(native, f);
  free(native);
  if (error != NO_ERROR) {
    destroyFind(f);
    setLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  *out = f->entries[0];
  f->next = 1;
  void *h = addHandle(f);
  return h ? h : INVALID_HANDLE_VALUE;
}

ZVCE_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW out) {
  Find *f = static_cast<Find *>(lookup(find, KIND_FIND));
  if (!f)
    return FALSE;
  BOOL ok = FALSE;
  if (!out) {
    setLastError(ERROR_INVALID_PARAMETER);
  } else if (f->next < f->count) {
    *out = f->entries[f->next++];
    ok = TRUE;
  } else {
    setLastError(ERROR_NO_MORE_FILES);
  }
  release(f);
  return ok;
}

ZVCE_API BOOL FindClose(HANDLE find) { return removeHandle(find, KIND_FIND) ? TRUE : FALSE; }

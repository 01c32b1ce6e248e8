// Whole files, directory scans and wide paths for the Windows CE platform.
//
// Whole files are read through the C runtime with the narrow (UTF-8) path
// and written through the file calls, paths of at most 1023 bytes either
// way; the directory scan and the other file calls use the wide path
// (ZVWString).  A path holding a NUL byte names no file: the
// operating system would read only the part before it, so such paths fail.
// Every failure answers false and prints nothing.
#ifndef ZV_WINCE_INTERNAL_WINCEFILES_H
#define ZV_WINCE_INTERNAL_WINCEFILES_H

#include "core/ZVFlexAnchor.h"
#include "core/ZVString.h"
#include "core/ZVWString.h"

#include <cstdint>

namespace zorva {

class ZVDirectoryScanListener;

// The port's path separator: '\\' on the device, '/' on the stand-in, so
// that scanned font and plug-in paths open there.
#if defined(_WIN32)
constexpr char kWinCEPathSeparator = '\\';
#else
constexpr char kWinCEPathSeparator = '/';
#endif

// The whole file into out.  A path of 1024 bytes or more fails with out
// untouched; otherwise out is emptied first, and it holds the bytes only on
// success (an empty file succeeds with out empty).  Fails when the file
// cannot be opened, its size cannot be read or exceeds 32 bits, memory
// runs out or the read comes up short (a file shrinking meanwhile); the
// file is closed on every path.
bool zv_readFile(const ZVSubString &path, ZVFlexAnchor<char, ZVMallocFlexImplementor> &out);

// Replaces the file whole with size bytes: they are written to
// "<path>.new" (made readable by its owner only), flushed, and that file
// then takes the target's place in one step (DeleteAndRenameFile, or
// MoveFileW when there was none), so a crash or a full disk leaves the old
// file as it was.  False when the path is 1024 bytes or more, the target is
// not a file, or creating, writing, flushing, closing or renaming fails (the
// ".new" file is then deleted).
bool zv_writeFile(const ZVSubString &path, const void *data, uint32_t size);

// The platform's directory scan: each non-empty piece of the ';'-separated
// list in order is scanned with zv_scanDirectory.
void zv_scanDirectories(const ZVSubString &list, ZVDirectoryScanListener &listener);

// Every entry the find functions report for "<directory><separator>*" is
// given to the listener as (directory, directory + separator + name),
// subdirectories included.  A failed allocation ends the scan.
void zv_scanDirectory(const ZVSubString &directory, ZVDirectoryScanListener &listener);

// The UTF-16 form of a path; false for an empty path, one holding a NUL
// byte, or a failed allocation.
bool zv_toWidePath(const ZVSubString &path, ZVWString &out);

}  // namespace zorva

#endif  // ZV_WINCE_INTERNAL_WINCEFILES_H

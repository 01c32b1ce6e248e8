// SQLite's memory through the library allocator.
//
// zv_sqlConfigureMemory hands SQLite a set of allocation routines over
// zvmalloc / zvrealloc / zvfree (each block carries its size in an 8-byte
// prefix, since the allocator cannot tell a block's size and SQLite asks
// for it), so that SQLite's blocks count with the library's and the
// allocation-failure seam reaches them.
//
// SQLite accepts the routines only before it is initialised: the first call
// configures them once for the process, before any connection is opened,
// and every later call does nothing.  When the host initialised SQLite
// first, SQLite keeps its own allocator.  Not to be called while another
// thread uses SQLite for the first time.
#ifndef ZV_PLATFORM_SQL_INTERNAL_ZVSQLMEMORY_H
#define ZV_PLATFORM_SQL_INTERNAL_ZVSQLMEMORY_H

namespace zorva {

// True when SQLite allocates through the library allocator.
bool zv_sqlConfigureMemory();

}  // namespace zorva

#endif  // ZV_PLATFORM_SQL_INTERNAL_ZVSQLMEMORY_H

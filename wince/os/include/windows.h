// The Windows CE kernel, GDI and user subset that the Windows CE port calls,
// for the stand-in operating system that runs the port on Linux.
//
// Types have their Windows sizes and names (DWORD, UINT and LONG are 32-bit,
// BOOL is int, WCHAR is a 16-bit unit); structure tags match the platform's
// (struct _FILETIME, struct HWND__, ...) so the port's headers can
// forward-declare them.  Constants carry their documented values.  No POSIX
// header is included here, and nothing but what the port calls is declared:
// a call the port does not make is a compile error, never a silent stub.
//
// Handles are opaque values carrying a generation: a stale or foreign handle
// is detected and refused with ERROR_INVALID_HANDLE, never dereferenced.
#ifndef ZVCE_WINDOWS_H
#define ZVCE_WINDOWS_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define ZVCE_API extern "C" __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK
#define VOID void

// --- Basic types -------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int INT;
typedef char CHAR;
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef const WCHAR *LPCWSTR;
typedef WCHAR *LPWSTR;
typedef const CHAR *LPCSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef LONG HRESULT;

#define TRUE 1
#define FALSE 0
#define TEXT(s) u##s

// --- Handles -----------------------------------------------------------------
typedef void *HANDLE;
typedef void *HGDIOBJ;
struct HWND__;
struct HDC__;
struct HBITMAP__;
struct HINSTANCE__;
struct HMONITOR__;
typedef HWND__ *HWND;
typedef HDC__ *HDC;
typedef HBITMAP__ *HBITMAP;
typedef HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HMONITOR__ *HMONITOR;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// --- Errors ------------------------------------------------------------------
#define NO_ERROR 0
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_NO_MORE_FILES 18
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_ALREADY_EXISTS 183
#define ERROR_MOD_NOT_FOUND 126
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_INVALID_WINDOW_HANDLE 1400
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

ZVCE_API DWORD GetLastError(void);

// --- Geometry ------------------------------------------------------------------
typedef struct tagRECT {
  LONG left, top, right, bottom;
} RECT, *LPRECT;

// --- Kernel objects ----------------------------------------------------------
// Waits: WaitForMultipleObjects takes 1 to MAXIMUM_WAIT_OBJECTS handles and,
// as on Windows CE, only bWaitAll = FALSE; the lowest signalled index wins.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;
typedef DWORD(WINAPI *LPTHREAD_START_ROUTINE)(LPVOID);

// Recursive; owned by the thread that entered it.  Leaving one that the
// calling thread does not own aborts in the stand-in's debug builds.
typedef struct _CRITICAL_SECTION {
  alignas(8) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

ZVCE_API HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                             LPCWSTR name);
ZVCE_API BOOL EventModify(HANDLE event, DWORD function);
ZVCE_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
ZVCE_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll,
                                      DWORD milliseconds);
ZVCE_API BOOL CloseHandle(HANDLE object);
ZVCE_API HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD stackSize,
                             LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                             LPDWORD threadId);
ZVCE_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
ZVCE_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
ZVCE_API void EnterCriticalSection(LPCRITICAL_SECTION section);
ZVCE_API void LeaveCriticalSection(LPCRITICAL_SECTION section);

// --- Clocks and time -----------------------------------------------------------
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Bias in minutes: UTC = local time + bias.  A zone with daylight saving
// gives both transition dates in the day-in-month form (wYear 0, wDay the
// week 1..5 of wMonth, 5 meaning the last; wDayOfWeek the weekday; the wall
// time of the change).
typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu
#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u

ZVCE_API DWORD GetTickCount(void);
// The current UTC time [100 ns since 1601-01-01].
ZVCE_API void GetCurrentFT(LPFILETIME time);
ZVCE_API BOOL FileTimeToSystemTime(const FILETIME *time, LPSYSTEMTIME out);
// Converts with the zone's bias now (standard or daylight), whatever the date.
ZVCE_API BOOL FileTimeToLocalFileTime(const FILETIME *time, LPFILETIME out);
ZVCE_API DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION out);

// --- Files and directories ---------------------------------------------------
// Paths are UTF-16; '\\' and '/' both separate; there are no drive letters.
#define MAX_PATH 260

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_FILE_SIZE 0xFFFFFFFFu

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

ZVCE_API HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                            DWORD disposition, DWORD flags, HANDLE templateFile);
ZVCE_API DWORD GetFileSize(HANDLE file, LPDWORD high);
ZVCE_API BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES);
ZVCE_API BOOL DeleteFileW(LPCWSTR path);
// Synchronous writes only: `overlapped` must be null.
typedef struct _OVERLAPPED *LPOVERLAPPED;
ZVCE_API BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written,
                        LPOVERLAPPED overlapped);
ZVCE_API BOOL FlushFileBuffers(HANDLE file);
// Fails with ERROR_ALREADY_EXISTS when the new name exists.
ZVCE_API BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName);
// Windows CE's replacement of an existing file: `source` takes the place of
// `destination`, which must exist (ERROR_FILE_NOT_FOUND) and be a file
// (ERROR_ACCESS_DENIED); in one rename, so the destination is never missing.
ZVCE_API BOOL DeleteAndRenameFile(LPCWSTR destination, LPCWSTR source);
// Entries of one directory matching the pattern's last component ('*' and
// '?'), in byte order of their UTF-8 names, without "." and "..".
ZVCE_API HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW out);
ZVCE_API BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW out);
ZVCE_API BOOL FindClose(HANDLE find);

// --- Debug output and the C runtime's formatting -----------------------------
ZVCE_API void OutputDebugStringW(LPCWSTR text);

// Microsoft's rules: the result is the length written; when the text fills
// the buffer exactly it is not terminated; when it does not fit, the buffer
// is filled and the result is -1.  In the narrow forms %S takes a wide string,
// in the wide form a narrow (UTF-8) one; %C likewise for one character.
ZVCE_API int _snprintf(char *buffer, size_t count, const char *format, ...);
ZVCE_API int _vsnprintf(char *buffer, size_t count, const char *format, va_list args);
ZVCE_API int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);

// --- GDI -------------------------------------------------------------------------
#define BI_RGB 0
#define BI_BITFIELDS 3
#define BI_ALPHABITFIELDS 6
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
} RGBQUAD;

// With BI_BITFIELDS three DWORD masks (red, green, blue) follow the header,
// with BI_ALPHABITFIELDS four (then alpha).
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

ZVCE_API HDC GetDC(HWND window);
ZVCE_API int ReleaseDC(HWND window, HDC dc);
ZVCE_API HDC CreateCompatibleDC(HDC dc);
ZVCE_API BOOL DeleteDC(HDC dc);
ZVCE_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
ZVCE_API BOOL DeleteObject(HGDIOBJ object);
ZVCE_API int GetDeviceCaps(HDC dc, int index);
ZVCE_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO *info, UINT usage, VOID **bits,
                                  HANDLE section, DWORD offset);
// The source rectangle is measured from the bottom-left corner of the whole
// DIB whichever way its rows run; `bits` holds scan lines [first, first +
// lines) of that numbering.  Answers the number of scan lines set, 0 on
// failure.
ZVCE_API int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height,
                               int xSrc, int ySrc, UINT firstScan, UINT lines, const VOID *bits,
                               const BITMAPINFO *info, UINT usage);

// --- Monitors ----------------------------------------------------------------------
#define MONITOR_DEFAULTTONULL 0
#define MONITOR_DEFAULTTOPRIMARY 1
#define MONITOR_DEFAULTTONEAREST 2
#define MONITORINFOF_PRIMARY 1
#define CCHDEVICENAME 32

typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXW {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  WCHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXW, *LPMONITORINFOEXW;

ZVCE_API HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// cbSize must be that of MONITORINFO (40) or MONITORINFOEXW (104).
ZVCE_API BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);

// --- Windows, messages, timers and painting ----------------------------------
#include "winuser.h"

// --- Modules and version resources ---------------------------------------------
// Libraries are ELF shared objects (plug-ins are named "*.dll"), loaded
// with every symbol bound at once; loading a library already loaded
// answers its module and counts one more load.
typedef INT_PTR (*FARPROC)(void);
ZVCE_API HMODULE LoadLibraryW(LPCWSTR path);
ZVCE_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
ZVCE_API BOOL FreeLibrary(HMODULE module);

// A file's version resource is a VS_VERSIONINFO block, read without
// loading the file: from the ELF section ".zvce.verinfo", or, for a file
// that is not ELF, from the file's first bytes.
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

ZVCE_API DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
ZVCE_API BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD length, LPVOID data);
ZVCE_API BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID *value, UINT *length);

#endif  // ZVCE_WINDOWS_H

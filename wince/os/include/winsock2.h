// The Winsock 2 subset of the stand-in (see windows.h for the stand-in's
// conventions): so far the start-up call.
#ifndef ZVCE_WINSOCK2_H
#define ZVCE_WINSOCK2_H

#include "windows.h"

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSAEFAULT 10014

#ifndef MAKEWORD
#define MAKEWORD(low, high) ((WORD)(((BYTE)(low)) | ((WORD)((BYTE)(high))) << 8))
#endif

// The device's 32-bit layout.
typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char *lpVendorInfo;
} WSADATA, *LPWSADATA;

// Version 2.2 is offered (a request for 1.1 or later gets it, or the version
// asked when that is lower); 0 on success, else WSAVERNOTSUPPORTED for a
// request below 1.1, WSAEFAULT for a null record, WSASYSNOTREADY when the
// network cannot start.  Starts are counted.
ZVCE_API int WSAStartup(WORD version, LPWSADATA data);

#endif  // ZVCE_WINSOCK2_H

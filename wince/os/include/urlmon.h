// The URL-moniker subset of the stand-in: CoInternetParseUrl between file:
// URLs and local paths (see windows.h for the stand-in's conventions).
#ifndef ZVCE_URLMON_H
#define ZVCE_URLMON_H

#include "windows.h"

typedef enum _tagPARSEACTION {
  PARSE_CANONICALIZE = 1,
  PARSE_FRIENDLY = 2,
  PARSE_SECURITY_URL = 3,
  PARSE_ROOTDOCUMENT = 4,
  PARSE_DOCUMENT = 5,
  PARSE_ANCHOR = 6,
  PARSE_ENCODE_IS_UNESCAPE = 7,
  PARSE_DECODE_IS_ESCAPE = 8,
  PARSE_PATH_FROM_URL = 9,
  PARSE_URL_FROM_PATH = 10,
} PARSEACTION;

// Only PARSE_PATH_FROM_URL and PARSE_URL_FROM_PATH are offered (any other
// action: E_INVALIDARG).
//   PARSE_URL_FROM_PATH: an absolute path ('/' or '\\' first) becomes
//     "file://" + the path with '\\' turned into '/' and every byte outside
//     the RFC 3986 path characters percent-encoded (upper-case digits).
//   PARSE_PATH_FROM_URL: "file:" followed by "//" and an empty host or
//     "localhost", or directly by the path; the path is percent-decoded.
//     Refused: other hosts, a query or fragment, %00, an encoded separator
//     (%2F, %5C), bad escapes and decoded bytes that are not UTF-8.
// Refusals answer E_INVALIDARG.  The result and its terminator must fit in
// `capacity` units: otherwise S_FALSE with *length the units needed (the
// terminator included) and nothing useful in the buffer.  On S_OK, *length
// is the result's length without the terminator.
ZVCE_API HRESULT CoInternetParseUrl(LPCWSTR url, PARSEACTION action, DWORD flags,
                                    LPWSTR result, DWORD capacity, DWORD *length,
                                    DWORD reserved);

#endif  // ZVCE_URLMON_H

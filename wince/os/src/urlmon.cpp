// CoInternetParseUrl between file: URLs and local paths (see urlmon.h for
// what is accepted).  Both directions work on UTF-8 bytes: percent-escapes
// carry bytes, so a path's UTF-8 survives the trip to a URL and back.
#include "zvce_internal.h"

#include "urlmon.h"

namespace zvce {

namespace {

// RFC 3986 path characters that stay as they are in a file URL: the
// unreserved ones, the sub-delimiters other than ';', ':', '@' and '/'.
bool keepsInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
    return true;
  return c != 0 && strchr("-._~!$&'()*+,=:@/", c) != nullptr;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equalsNoCase(const char *a, size_t n, const char *b) {
  if (strlen(b) != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (x != y) return false;
  }
  return true;
}

// The UTF-8 of a well-formed wide text (malloc'd), or null.
char *narrow(LPCWSTR text, size_t &bytes) {
  const size_t units = wideLength(text);
  if (!isUtf16(text, units))
    return nullptr;
  bytes = utf16ToUtf8(text, units, nullptr, 0);
  char *out = static_cast<char *>(malloc(bytes + 1));
  if (out) {
    utf16ToUtf8(text, units, out, bytes);
    out[bytes] = 0;
  }
  return out;
}

// Writes the UTF-8 text into the caller's buffer by the rules of urlmon.h.
HRESULT deliver(const char *text, size_t bytes, LPWSTR result, DWORD capacity, DWORD *length) {
  const size_t units = utf8ToUtf16(text, bytes, nullptr, 0);
  if (units + 1 > capacity) {
    *length = static_cast<DWORD>(units + 1);
    return S_FALSE;
  }
  utf8ToUtf16(text, bytes, result, units);
  result[units] = 0;
  *length = static_cast<DWORD>(units);
  return S_OK;
}

HRESULT urlFromPath(const char *path, size_t n, LPWSTR result, DWORD capacity, DWORD *length) {
  if (n == 0 || (path[0] != '/' && path[0] != '\\'))
    return E_INVALIDARG;  // only absolute paths name a file
  char *url = static_cast<char *>(malloc(7 + 3 * n + 1));
  if (!url)
    return E_FAIL;
  static const char kHex[] = "0123456789ABCDEF";
  memcpy(url, "file://", 7);
  size_t k = 7;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = path[i] == '\\' ? '/' : static_cast<unsigned char>(path[i]);
    if (keepsInPath(c)) {
      url[k++] = static_cast<char>(c);
    } else {
      url[k++] = '%';
      url[k++] = kHex[c >> 4];
      url[k++] = kHex[c & 15];
    }
  }
  const HRESULT hr = deliver(url, k, result, capacity, length);
  free(url);
  return hr;
}

HRESULT pathFromUrl(const char *url, size_t n, LPWSTR result, DWORD capacity, DWORD *length) {
  if (n < 5 || !equalsNoCase(url, 5, "file:"))
    return E_INVALIDARG;
  const char *p = url + 5, *end = url + n;
  if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
    p += 2;
    const char *slash = static_cast<const char *>(memchr(p, '/', static_cast<size_t>(end - p)));
    const char *hostEnd = slash ? slash : end;
    const size_t hostLength = static_cast<size_t>(hostEnd - p);
    if (hostLength != 0 && !equalsNoCase(p, hostLength, "localhost"))
      return E_INVALIDARG;  // a file on another machine
    p = hostEnd;
  }
  if (p == end || *p != '/')
    return E_INVALIDARG;
  char *path = static_cast<char *>(malloc(static_cast<size_t>(end - p) + 1));
  if (!path)
    return E_FAIL;
  size_t k = 0;
  HRESULT hr = S_OK;
  for (; p < end && hr == S_OK; ++p) {
    if (*p == '?' || *p == '#') {
      hr = E_INVALIDARG;  // a query or fragment names no file
    } else if (*p != '%') {
      path[k++] = *p == '\\' ? '/' : *p;
    } else {
      const int hi = end - p > 2 ? hexValue(p[1]) : -1;
      const int lo = hi >= 0 ? hexValue(p[2]) : -1;
      const int byte = hi * 16 + lo;
      if (lo < 0 || byte == 0 || byte == '/' || byte == '\\')
        hr = E_INVALIDARG;  // a bad escape, a NUL or an escaped separator
      path[k++] = static_cast<char>(byte);
      p += 2;
    }
  }
  if (hr == S_OK && !isUtf8(path, k))
    hr = E_INVALIDARG;
  if (hr == S_OK)
    hr = deliver(path, k, result, capacity, length);
  free(path);
  return hr;
}

}  // namespace

}  // namespace zvce

using namespace zvce;

ZVCE_API HRESULT CoInternetParseUrl(LPCWSTR url, PARSEACTION action, DWORD, LPWSTR result,
                                    DWORD capacity, DWORD *length, DWORD) {
  if (!url || !result || !length)
    return E_POINTER;
  if (action != PARSE_PATH_FROM_URL && action != PARSE_URL_FROM_PATH)
    return E_INVALIDARG;
  if (shouldFail(FAIL_COINTERNETPARSEURL))
    return E_FAIL;
  size_t bytes = 0;
  char *text = narrow(url, bytes);
  if (!text)
    return E_INVALIDARG;
  const HRESULT hr = action == PARSE_URL_FROM_PATH
                         ? urlFromPath(text, bytes, result, capacity, length)
                         : pathFromUrl(text, bytes, result, capacity, length);
  free(text);
  return hr;
}

// URL work as a page load does it: parse a document's URL and a reference
// found in it, resolve the reference and write the result, beside the two
// libraries a caller would pick instead (uriparser and libcurl's URL API).
// Parse_* parses an absolute URL and writes it back; Resolve_* does the
// whole round for a pair.
#include "net/ZVUrl.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef ZV_HAVE_URIPARSER
#include <uriparser/Uri.h>
#endif
#ifdef ZV_HAVE_CURL
#include <curl/curl.h>
#endif

using namespace zorva;

namespace {

const struct Pair {
  const char *base;
  const char *reference;
} kPairs[] = {
    {"https://www.example.com/docs/guide/index.html?lang=en#top", "../images/logo.png"},
    {"https://www.example.com/docs/guide/index.html?lang=en#top", "#section-2"},
    {"http://user:secret@intranet.local:8080/maps/region/north.svg", "/api/v1/items?page=3&sort=desc"},
    {"https://cdn.example.net/assets/v2/", "//static.example.org/lib/viewer.js"},
    {"http://tiles.example.org/12/2048/1361.png?style=dark", "1362.png?style=dark"},
    {"https://news.example.co.uk/2026/12/26/story.html", "../../../index.html#latest"},
    {"https://shop.example.com/catalogue/item?id=42", "?id=43&ref=related"},
    {"http://example.com", "https://accounts.example.com/login?next=%2Fhome"},
};
constexpr int kCount = sizeof kPairs / sizeof kPairs[0];

void Parse_zv(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs) {
      const ZVUrl url(p.base, false);
      benchmark::DoNotOptimize(url.toString(true));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void Resolve_zv(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs) {
      const ZVUrl resolved(ZVUrl(p.base, false), ZVUrl(p.reference, false));
      benchmark::DoNotOptimize(resolved.toString(true));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

#ifdef ZV_HAVE_URIPARSER

char *uriparserText(const UriUriA &uri) {
  int length = 0;
  if (uriToStringCharsRequiredA(&uri, &length) != URI_SUCCESS)
    return nullptr;
  char *text = static_cast<char *>(std::malloc(size_t(length) + 1));
  if (text && uriToStringA(text, &uri, length + 1, nullptr) != URI_SUCCESS) {
    std::free(text);
    return nullptr;
  }
  return text;
}

void Parse_uriparser(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs) {
      UriUriA uri;
      if (uriParseSingleUriA(&uri, p.base, nullptr) != URI_SUCCESS)
        state.SkipWithError("uriparser refused a URL");
      char *text = uriparserText(uri);
      benchmark::DoNotOptimize(text);
      std::free(text);
      uriFreeUriMembersA(&uri);
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void Resolve_uriparser(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs) {
      UriUriA base, reference, resolved;
      if (uriParseSingleUriA(&base, p.base, nullptr) != URI_SUCCESS ||
          uriParseSingleUriA(&reference, p.reference, nullptr) != URI_SUCCESS ||
          uriAddBaseUriExA(&resolved, &reference, &base, URI_RESOLVE_STRICTLY) != URI_SUCCESS)
        state.SkipWithError("uriparser refused a URL");
      char *text = uriparserText(resolved);
      benchmark::DoNotOptimize(text);
      std::free(text);
      uriFreeUriMembersA(&resolved);
      uriFreeUriMembersA(&reference);
      uriFreeUriMembersA(&base);
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(Parse_uriparser);
BENCHMARK(Resolve_uriparser);

#endif  // ZV_HAVE_URIPARSER

#ifdef ZV_HAVE_CURL

// One handle: the base, then the reference when there is one (curl resolves
// a URL set on a handle that already holds one), then the text.
bool curlRound(const char *base, const char *reference) {
  CURLU *url = curl_url();
  char *text = nullptr;
  bool ok = curl_url_set(url, CURLUPART_URL, base, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            (!reference ||
             curl_url_set(url, CURLUPART_URL, reference, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) &&
            curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK;
  benchmark::DoNotOptimize(text);
  curl_free(text);
  curl_url_cleanup(url);
  return ok;
}

void Parse_curl(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs)
      if (!curlRound(p.base, nullptr))
        state.SkipWithError("curl refused a URL");
  state.SetItemsProcessed(state.iterations() * kCount);
}

void Resolve_curl(benchmark::State &state) {
  for (auto _ : state)
    for (const Pair &p : kPairs)
      if (!curlRound(p.base, p.reference))
        state.SkipWithError("curl refused a URL");
  state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(Parse_curl);
BENCHMARK(Resolve_curl);

#endif  // ZV_HAVE_CURL

BENCHMARK(Parse_zv);
BENCHMARK(Resolve_zv);

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "URL"); }

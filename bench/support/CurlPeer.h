// libcurl as the peer of the HTTP benchmarks: one easy handle reused for
// every GET of a run (so it keeps its connection alive as this library's
// pool does), asking for gzip and deflate as the library does.  A body is
// counted and dropped, or kept in memory (as the fetcher keeps its buffer).
// The connects the handle made are shown as the counter "connects"; a run
// whose transfer failed or whose body had another length is marked failed.
#ifndef ZV_BENCH_SUPPORT_CURLPEER_H
#define ZV_BENCH_SUPPORT_CURLPEER_H

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

namespace zv_bench {

struct CurlOptions {
  bool keepBody = false;  // append each body to a string instead of counting it
  std::string caFile;     // CURLOPT_CAINFO, when not empty
  std::string resolve;    // one CURLOPT_RESOLVE entry ("host:port:address"), when not empty
};

// `count` GETs of `url` (with "?<i>" appended when count > 1), each body
// `expected` bytes long; items (count > 1) or bytes processed are set.
inline void curlGets(benchmark::State &state, const std::string &url, int count, size_t expected,
                     const CurlOptions &options = CurlOptions()) {
  struct Body {
    size_t bytes = 0;
    std::string kept;
    bool keep = false;
  } body;
  body.keep = options.keepBody;
  auto write = [](char *bytes, size_t size, size_t n, void *to) -> size_t {
    Body &b = *static_cast<Body *>(to);
    b.bytes += size * n;
    if (b.keep)
      b.kept.append(bytes, size * n);
    return size * n;
  };
  CURL *curl = curl_easy_init();
  curl_slist *resolve =
      options.resolve.empty() ? nullptr : curl_slist_append(nullptr, options.resolve.c_str());
  if (resolve)
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  if (!options.caFile.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(write));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  long connects = 0;
  for (auto _ : state)
    for (int i = 0; i < count; ++i) {
      body.bytes = 0;
      body.kept = std::string();
      const std::string one = url + (count > 1 ? "?" + std::to_string(i) : "");
      curl_easy_setopt(curl, CURLOPT_URL, one.c_str());
      if (curl_easy_perform(curl) != CURLE_OK || body.bytes != expected)
        state.SkipWithError("curl failed");
      long n = 0;
      curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &n);
      connects += n;
    }
  curl_easy_cleanup(curl);
  curl_slist_free_all(resolve);
  state.counters["connects"] = static_cast<double>(connects);
  if (count > 1)
    state.SetItemsProcessed(state.iterations() * count);
  else
    state.SetBytesProcessed(state.iterations() * expected);
}

}  // namespace zv_bench

#endif  // ZV_BENCH_SUPPORT_CURLPEER_H

// The gzip reader beside zlib's inflate into a caller block, and the data:
// base64 decoder beside OpenSSL's EVP_DecodeBlock.  Peers' blocks come from
// the library's allocator too, so that the ratios compare the decoders and
// not jemalloc with glibc (jemalloc hands blocks of 8 MiB and more back to the
// system at once, so each one costs its page faults again).
#include "RatioReporter.h"

#include "core/ZVFlexAnchor.h"
#include "net/ZVGUnzip.h"
#include "net/internal/ZVDataPayload.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <string>

using namespace zorva;

namespace {

// 64 MiB of text-like bytes, gzip-compressed once with zlib (level 6).
const std::string &compressedText() {
  static const std::string z = [] {
    static const char *words[] = {"<path d=\"M", "10 20", " L", "stroke-width", "fill=\"none\"",
                                  "/>\n", "<g>", "</g>\n", " "};
    std::mt19937 rng(5);
    std::string text;
    text.reserve(64u << 20);
    while (text.size() < (64u << 20))
      text += words[rng() % 9];
    text.resize(64u << 20);
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, text.size()), '\0');
    s.next_in = reinterpret_cast<Bytef *>(&text[0]);
    s.avail_in = static_cast<uInt>(text.size());
    s.next_out = reinterpret_cast<Bytef *>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
  }();
  return z;
}

void Gunzip16KBlocks_zv(benchmark::State &state) {
  const std::string &z = compressedText();
  for (auto _ : state) {
    ZVGUnzip reader;
    size_t total = 0;
    for (size_t at = 0; at < z.size(); at += 16384) {
      const size_t n = std::min<size_t>(16384, z.size() - at);
      reader.setInput(z.data() + at, static_cast<unsigned int>(n));
      const char *chunk;
      unsigned int produced;
      while (reader.readChunk(chunk, produced) == ZVGUnzip::DataProduced)
        total += produced;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

void Gunzip16KBlocks_zlib(benchmark::State &state) {
  const std::string &z = compressedText();
  static char block[16384];
  for (auto _ : state) {
    z_stream s{};
    inflateInit2(&s, 47);
    size_t total = 0;
    for (size_t at = 0; at < z.size(); at += 16384) {
      s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(z.data() + at));
      s.avail_in = static_cast<uInt>(std::min<size_t>(16384, z.size() - at));
      int rc;
      do {
        s.next_out = reinterpret_cast<Bytef *>(block);
        s.avail_out = sizeof block;
        rc = inflate(&s, Z_NO_FLUSH);
        total += sizeof block - s.avail_out;
      } while (rc == Z_OK && s.avail_out == 0);
    }
    inflateEnd(&s);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

void GunzipWhole_zv(benchmark::State &state) {
  const std::string &z = compressedText();
  for (auto _ : state) {
    ZVGUnzip reader(z.data(), static_cast<unsigned int>(z.size()));
    ZVFlexAnchor<char, ZVMallocFlexImplementor> out;
    benchmark::DoNotOptimize(reader.readIntoFlexAnchor(out, 1u << 14));
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

void GunzipWhole_zlib(benchmark::State &state) {
  const std::string &z = compressedText();
  for (auto _ : state) {
    // The caller's block grows as the reader's does, by its own size.
    z_stream s{};
    inflateInit2(&s, 47);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    char *out = nullptr;
    size_t size = 0, written = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
      if (written == size) {
        size += size > (1u << 14) ? size : (1u << 14);
        out = static_cast<char *>(zvrealloc(out, static_cast<unsigned int>(size)));
      }
      s.next_out = reinterpret_cast<Bytef *>(out + written);
      s.avail_out = static_cast<uInt>(size - written);
      rc = inflate(&s, Z_NO_FLUSH);
      written = size - s.avail_out;
    }
    inflateEnd(&s);
    out = static_cast<char *>(zvrealloc(out, static_cast<unsigned int>(written)));
    benchmark::DoNotOptimize(out);
    zvfree(out);
  }
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}

// "data:;base64,<10 MiB of base64>" without its scheme, and the bare text.
const std::string &base64Url() {
  static const std::string url = [] {
    std::string raw(10u << 20, '\0');
    std::mt19937 rng(9);
    for (char &c : raw)
      c = static_cast<char>(rng());
    std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&text[0]),
                                  reinterpret_cast<const unsigned char *>(raw.data()),
                                  static_cast<int>(raw.size()));
    text.resize(static_cast<size_t>(n));
    return ";base64," + text;
  }();
  return url;
}

void DataUrlBase64_zv(benchmark::State &state) {
  const std::string &url = base64Url();
  for (auto _ : state) {
    ZVFlexAnchor<char, ZVMallocFlexImplementor> out;
    benchmark::DoNotOptimize(
        zv_decodeDataPayload(ZVSubString(url.data(), static_cast<unsigned int>(url.size())), out));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(url.size()));
}

void DataUrlBase64_openssl(benchmark::State &state) {
  const std::string &url = base64Url();
  const size_t at = url.find(',') + 1;
  for (auto _ : state) {
    const size_t n = url.size() - at;
    // The output block comes from the same allocator as the library's.
    unsigned char *out = static_cast<unsigned char *>(zvmalloc(static_cast<unsigned int>(n / 4 * 3 + 3)));
    benchmark::DoNotOptimize(EVP_DecodeBlock(out, reinterpret_cast<const unsigned char *>(url.data() + at),
                                             static_cast<int>(n)));
    zvfree(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(url.size()));
}

}  // namespace

BENCHMARK(Gunzip16KBlocks_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(Gunzip16KBlocks_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipWhole_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(GunzipWhole_zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(DataUrlBase64_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(DataUrlBase64_openssl)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "stream"); }

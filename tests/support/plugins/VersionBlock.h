// Builds VS_VERSIONINFO blocks as the resource compiler lays them out: the
// root "VS_VERSION_INFO" with a VS_FIXEDFILEINFO, one "StringFileInfo" with
// one string table, and a "VarFileInfo" naming the table's language and code
// page.  Every node starts on a 4-byte boundary; a node's length excludes
// the padding after it.  For the test plug-ins, the stand-in's tests and the
// fuzz target's seeds.
#ifndef ZV_TESTS_SUPPORT_PLUGINS_VERSIONBLOCK_H
#define ZV_TESTS_SUPPORT_PLUGINS_VERSIONBLOCK_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zv_test {

struct VersionInfo {
  uint16_t fileVersion[4] = {1, 0, 0, 0};
  uint16_t productVersion[4] = {1, 0, 0, 0};
  std::string table = "040904E4";  // language and code page
  std::vector<std::pair<std::string, std::string>> strings;  // UTF-8, ASCII keys
};

namespace version_detail {

inline void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void pad(std::vector<uint8_t> &out) {
  while (out.size() % 4)
    out.push_back(0);
}
// UTF-8 to UTF-16 units (no checks: the tests give well-formed text).
inline std::vector<uint16_t> units(const std::string &s) {
  std::vector<uint16_t> u;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<uint8_t>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
      c = c << 6 | (static_cast<uint8_t>(s[i]) & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      u.push_back(static_cast<uint16_t>(0xD800 | c >> 10));
      u.push_back(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      u.push_back(static_cast<uint16_t>(c));
    }
  }
  return u;
}
// A node whose value and children `body` writes; answers it whole.
template <class Body>
void node(std::vector<uint8_t> &out, const std::string &key, uint16_t valueLength, uint16_t type,
          Body body) {
  pad(out);
  const size_t start = out.size();
  put16(out, 0);  // length, patched below
  put16(out, valueLength);
  put16(out, type);
  for (uint16_t unit : units(key))
    put16(out, unit);
  put16(out, 0);
  pad(out);
  body(out);
  const size_t length = out.size() - start;
  out[start] = static_cast<uint8_t>(length);
  out[start + 1] = static_cast<uint8_t>(length >> 8);
}

}  // namespace version_detail

inline std::vector<uint8_t> buildVersionBlock(const VersionInfo &info) {
  using namespace version_detail;
  std::vector<uint8_t> out;
  node(out, "VS_VERSION_INFO", 52, 0, [&](std::vector<uint8_t> &o) {
    put32(o, 0xFEEF04BDu);
    put32(o, 0x00010000u);
    put32(o, uint32_t(info.fileVersion[0]) << 16 | info.fileVersion[1]);
    put32(o, uint32_t(info.fileVersion[2]) << 16 | info.fileVersion[3]);
    put32(o, uint32_t(info.productVersion[0]) << 16 | info.productVersion[1]);
    put32(o, uint32_t(info.productVersion[2]) << 16 | info.productVersion[3]);
    put32(o, 0x3F);     // flags mask
    put32(o, 0);        // flags
    put32(o, 0x40004);  // VOS_NT_WINDOWS32
    put32(o, 2);        // VFT_DLL
    put32(o, 0);
    put32(o, 0);
    put32(o, 0);
    node(o, "StringFileInfo", 0, 1, [&](std::vector<uint8_t> &sfi) {
      node(sfi, info.table, 0, 1, [&](std::vector<uint8_t> &table) {
        for (const auto &kv : info.strings) {
          const std::vector<uint16_t> value = units(kv.second);
          node(table, kv.first, static_cast<uint16_t>(value.size() + 1), 1,
               [&](std::vector<uint8_t> &s) {
                 for (uint16_t unit : value)
                   put16(s, unit);
                 put16(s, 0);
               });
        }
      });
    });
    node(o, "VarFileInfo", 0, 1, [&](std::vector<uint8_t> &vfi) {
      node(vfi, "Translation", 4, 0, [&](std::vector<uint8_t> &t) {
        const uint32_t language = std::stoul(info.table.substr(0, 4), nullptr, 16);
        const uint32_t codePage = std::stoul(info.table.substr(4, 4), nullptr, 16);
        put16(t, language);
        put16(t, codePage);
      });
    });
  });
  return out;
}

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_PLUGINS_VERSIONBLOCK_H

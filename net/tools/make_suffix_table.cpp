// Build-time tool: turns the public suffix list (net/data/public_suffix_list.dat)
// into the sorted rule table that net/internal/ZVPublicSuffix.cpp searches.
//
//   make_suffix_table <list.dat> <output.inc>
//
// Each rule is the first blank-free token of a line that is neither empty
// nor a "//" comment.  A rule "*.x" marks x as having a wildcard below it,
// "!x" marks x as an exception, anything else marks x as a suffix; ASCII
// letters are lowered.  A rule with non-ASCII labels is entered twice: as
// written (UTF-8) and with those labels in their A-label form ("xn--" and
// the RFC 3492 Punycode), since hosts reach the cookie store in either.
// The output lists one { name, flags } row per distinct name, sorted by
// bytes (memcmp order), so the library can bisect it.
//
// A tool, not library code: it uses the standard library freely.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

enum : unsigned { kSuffix = 1, kWildcard = 2, kException = 4 };

// UTF-8 to code points; false on a malformed sequence.
bool decodeUtf8(const std::string &s, std::u32string &out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const unsigned n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (n == 9)
      return false;
    char32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (unsigned k = 1; k <= n; ++k) {
      if (i + k >= s.size())
        return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80)
        return false;
      cp = cp << 6 | (d & 0x3F);
    }
    out.push_back(cp);
    i += n + 1;
  }
  return true;
}

// RFC 3492 section 6.1.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / 700 : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return k + (36 * delta) / (delta + 38);
}

char digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// RFC 3492 section 6.3, for one label of code points.
std::string punycode(const std::u32string &label) {
  std::string out;
  for (char32_t c : label)
    if (c < 0x80)
      out.push_back(static_cast<char>(c));
  const uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0)
    out.push_back('-');
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < label.size()) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : label)
      if (c >= n && c < m)
        m = c;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      if (c < n)
        ++delta;
      if (c != n)
        continue;
      uint32_t q = delta;
      for (uint32_t k = 36;; k += 36) {
        const uint32_t t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
        if (q < t)
          break;
        out.push_back(digit(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      out.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// The rule with every non-ASCII label in A-label form; empty when the rule
// is ASCII already or not valid UTF-8.
std::string toAscii(const std::string &rule) {
  bool ascii = true;
  for (char c : rule)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii)
    return std::string();
  std::string out;
  size_t start = 0;
  while (start <= rule.size()) {
    size_t end = rule.find('.', start);
    if (end == std::string::npos)
      end = rule.size();
    const std::string label = rule.substr(start, end - start);
    std::u32string points;
    if (!decodeUtf8(label, points))
      return std::string();
    bool labelAscii = true;
    for (char32_t c : points)
      labelAscii = labelAscii && c < 0x80;
    if (!out.empty())
      out.push_back('.');
    out += labelAscii ? label : "xn--" + punycode(points);
    start = end + 1;
  }
  return out;
}

std::string lowerAscii(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The bytes as a C string literal, non-ASCII bytes in octal.
std::string literal(const std::string &s) {
  std::string out = "\"";
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: make_suffix_table <list.dat> <output.inc>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<std::string, unsigned> rules;  // ordered by bytes, as memcmp orders them
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line.compare(first, 2, "//") == 0)
      continue;
    std::string rule = lowerAscii(line.substr(first, line.find_first_of(" \t\r", first) - first));
    unsigned flag = kSuffix;
    if (rule.compare(0, 2, "*.") == 0) {
      flag = kWildcard;
      rule.erase(0, 2);
    } else if (rule[0] == '!') {
      flag = kException;
      rule.erase(0, 1);
    }
    rules[rule] |= flag;
    const std::string ascii = toAscii(rule);
    if (!ascii.empty())
      rules[ascii] |= flag;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from public_suffix_list.dat by make_suffix_table; do not edit.\n";
  for (const auto &rule : rules)
    out << "{" << literal(rule.first) << ", " << rule.first.size() << ", " << rule.second << "},\n";
  return out ? 0 : 1;
}

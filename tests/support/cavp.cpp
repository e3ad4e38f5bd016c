#include "support/cavp.h"

#include <cstdio>

const std::string &CavpRecord::at(const std::string &name) const {
  static const std::string empty;
  auto it = fields.find(name);
  return it == fields.end() ? empty : it->second;
}

std::vector<std::uint8_t> CavpRecord::bytes(const std::string &name) const {
  return hex_bytes(at(name));
}

std::string vector_path(const std::string &relative) {
  return std::string(HB_VECTORS_DIR) + "/" + relative;
}

namespace {

std::string trim(const std::string &s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return s.substr(b, e - b);
}

}  // namespace

bool cavp_load(const std::string &path, std::vector<CavpRecord> *records) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  records->clear();
  std::string section;
  CavpRecord current;
  auto flush = [&] {
    if (!current.fields.empty()) records->push_back(current);
    current = CavpRecord{section, {}};
  };
  current.section = section;
  char buf[1 << 16];
  std::string line;
  while (std::fgets(buf, sizeof buf, f)) {
    line = buf;
    // Lines longer than the buffer (long messages) arrive in pieces.
    while (!line.empty() && line.back() != '\n' && std::fgets(buf, sizeof buf, f)) line += buf;
    line = trim(line);
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '[') {
      flush();
      section = trim(line.substr(1, line.find(']') - 1));
      current.section = section;
      continue;
    }
    auto eq = line.find('=');
    if (eq == std::string::npos) {
      current.fields[line] = "";
      continue;
    }
    current.fields[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  flush();
  std::fclose(f);
  return true;
}

std::vector<std::uint8_t> hex_bytes(const std::string &hex) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int high = -1;
  for (char c : hex) {
    int v = nibble(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

std::string to_hex(const std::uint8_t *data, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

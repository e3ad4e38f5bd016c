#include "support/cavp.h"

#include <cstdio>

#include "hex_text.h"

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
  // Vector files and test tables may break long values: only the digits count.
  std::string digits;
  for (const char c : hex)
    if (hex_text_digit(c) >= 0) digits += c;
  if (digits.size() % 2 != 0) digits.pop_back();  // an odd digit at the end is dropped
  std::vector<std::uint8_t> out;
  (void)hex_decode_text(digits, &out);
  return out;
}

std::string to_hex(const std::uint8_t *data, std::size_t n) {
  return hex_encode_text(data, n, HexCase::lower);
}

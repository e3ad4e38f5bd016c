#include "rsa/key_material.h"

#include <cstdio>
#include <cstring>

#include "hostbridge.h"
#include "rsa_key_slots.h"
#include "support/cavp.h"

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void place(ByteString *block, std::size_t offset, std::size_t size, const ByteString &v) {
  std::memcpy(block->data() + offset + size - v.size(), v.data(), v.size());
}

}  // namespace

bool parse_key_text(const std::string &text, std::map<std::string, ByteString> *fields) {
  fields->clear();
  std::size_t i = 0;
  if (text.empty() || text[i++] != '{') return false;
  for (;;) {
    const std::size_t colon = text.find(':', i);
    if (colon == std::string::npos || colon + 1 >= text.size() || text[colon + 1] != '"')
      return false;
    const std::string name = text.substr(i, colon - i);
    const std::size_t close = text.find('"', colon + 2);
    if (close == std::string::npos) return false;
    const std::string hex = text.substr(colon + 2, close - colon - 2);
    if (hex.size() % 2 != 0) return false;
    for (char c : hex)
      if (!is_hex(c)) return false;
    (*fields)[name] = hex_bytes(hex);
    i = close + 1;
    if (i >= text.size()) return false;
    if (text[i] == '}') return i + 1 == text.size();
    if (text[i++] != ',') return false;
  }
}

bool key_block_from_fields(const std::map<std::string, ByteString> &fields, ByteString *block) {
  block->assign(HB_RSA_KEY_BLOCK_SIZE, 0);
  for (const auto &[name, value] : fields) {
    const HbRsaKeySlot *slot = hb_rsa_key_slot(name.c_str());
    if (slot != nullptr && !hb_rsa_key_slot_place(*slot, block->data(), value.data(), value.size()))
      return false;
  }
  return true;
}

ByteString right_aligned(const ByteString &value, std::size_t width) {
  ByteString out(width, 0);
  std::memcpy(out.data() + width - value.size(), value.data(), value.size());
  return out;
}

ByteString key_block_of(const VectorKey &key, std::uint8_t selector) {
  ByteString block(HB_RSA_KEY_BLOCK_SIZE, 0);
  place(&block, HB_RSA_KEY_N_OFFSET, HB_RSA_KEY_N_SIZE, key.n);
  block[HB_RSA_KEY_E_OFFSET] = selector;
  place(&block, HB_RSA_KEY_D_OFFSET, HB_RSA_KEY_D_SIZE, key.d);
  place(&block, HB_RSA_KEY_P_OFFSET, HB_RSA_KEY_P_SIZE, key.p);
  place(&block, HB_RSA_KEY_Q_OFFSET, HB_RSA_KEY_Q_SIZE, key.q);
  place(&block, HB_RSA_KEY_DP_OFFSET, HB_RSA_KEY_DP_SIZE, key.dp);
  place(&block, HB_RSA_KEY_DQ_OFFSET, HB_RSA_KEY_DQ_SIZE, key.dq);
  place(&block, HB_RSA_KEY_INVERSE_Q_OFFSET, HB_RSA_KEY_INVERSE_Q_SIZE, key.qinv);
  return block;
}

bool load_signature_vectors(std::vector<VectorKey> *keys) {
  std::FILE *f = std::fopen(vector_path("asymmetric/RSA/pkcs1v15sign-vectors.txt").c_str(), "rb");
  if (f == nullptr) return false;
  keys->clear();
  std::string label, hex;
  int moduli = 0, exponents = 0;
  auto flush = [&] {
    if (label.empty() || hex.empty() || keys->empty()) {
      hex.clear();
      return;
    }
    VectorKey &k = keys->back();
    const ByteString v = hex_bytes(hex);
    if (label == "Modulus") {
      if (moduli++ == 0) k.n = v;
    } else if (label == "Exponent") {
      if (exponents++ == 1) k.d = v;
    } else if (label == "Public exponent") {
      k.e = v;
    } else if (label == "Prime 1") {
      k.p = v;
    } else if (label == "Prime 2") {
      k.q = v;
    } else if (label == "Prime exponent 1") {
      k.dp = v;
    } else if (label == "Prime exponent 2") {
      k.dq = v;
    } else if (label == "Coefficient") {
      k.qinv = v;
    } else if (label == "Message to be signed") {
      k.messages.push_back(v);
    } else if (label == "Signature") {
      k.signatures.push_back(v);
    }
    hex.clear();
  };
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (line.rfind("# Example", 0) == 0) {
      flush();
      label.clear();
      keys->push_back(VectorKey{});
      int bits = 0;
      const std::size_t dash = line.find("A ");
      if (dash != std::string::npos) std::sscanf(line.c_str() + dash + 2, "%d", &bits);
      keys->back().bits = bits;
      moduli = exponents = 0;
    } else if (line.rfind("# ", 0) == 0 && !line.empty() && line.back() == ':') {
      flush();
      label = line.substr(2, line.size() - 3);
    } else if (!line.empty() && !label.empty()) {
      bool hex_line = true;
      for (char c : line) hex_line = hex_line && (is_hex(c) || c == ' ');
      if (hex_line)
        for (char c : line)
          if (c != ' ') hex += c;
    }
  }
  flush();
  std::fclose(f);
  return !keys->empty();
}

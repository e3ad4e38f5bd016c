// hb_objgen OUTPUT: the build-step tool that writes the library's embedded
// objects B and C, enciphered with the library's own DES, as C++ arrays.
// It runs on the build host; the library deciphers the arrays at every
// call. The plain content and the stored values are in
// src/host/object_store.h.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cipher/des.h"
#include "host/object_store.h"

namespace {

bool encipher(ObjectId id, int size, std::vector<std::uint8_t> *out) {
  std::uint8_t key[8];
  const std::uint8_t *value = id == ObjectId::b ? object_b_key_value : object_c_key_value;
  if (des_crypt_block(value, key, object_shared_key_value, 8, 'e') != 0) return false;
  std::vector<std::uint8_t> plain(static_cast<std::size_t>(size));
  for (int n = 0; n < size / 8; ++n) object_plain_block(id, n, plain.data() + 8 * n);
  out->assign(plain.size(), 0);
  if (des_ecb_crypt(out->data(), plain.data(), size, key, 8, 'e') != 0) return false;
  // Deciphering must give the plain content back, as the library will do.
  std::vector<std::uint8_t> check(plain.size());
  if (des_ecb_crypt(check.data(), out->data(), size, key, 8, 'd') != 0) return false;
  return check == plain;
}

bool write_array(std::FILE *f, const char *name, const std::vector<std::uint8_t> &data) {
  std::fprintf(f, "\nconst std::uint8_t %s[%zu] = {", name, data.size());
  for (std::size_t i = 0; i < data.size(); ++i)
    std::fprintf(f, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", data[i]);
  return std::fprintf(f, "\n};\n") > 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hb_objgen OUTPUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> b, c;
  if (!encipher(ObjectId::b, object_b_size, &b) || !encipher(ObjectId::c, object_c_size, &c)) {
    std::fprintf(stderr, "hb_objgen: enciphering failed\n");
    return 1;
  }
  std::FILE *f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "hb_objgen: cannot create %s\n", argv[1]);
    return 1;
  }
  std::fprintf(f,
               "// Generated at build time by hb_objgen (tools/objgen): the objects B and C\n"
               "// enciphered with single DES in ECB mode. Do not edit.\n"
               "#include \"host/object_store.h\"\n");
  bool ok = write_array(f, "object_b_stored", b) && write_array(f, "object_c_stored", c);
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "hb_objgen: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}

#include "digest/sm3.h"

#include <array>
#include <cstring>

#include "digest/digest.h"
#include "digest/digest_engine.h"
#include "frame/result.h"
#include "frame/scratch.h"
#include "platform/target.h"

namespace {

// T(j) <<< (j mod 32): 79CC4519 for steps 0-15, 7A879D8A from 16 on.
constexpr std::array<std::uint32_t, 64> sm3_t = [] {
  std::array<std::uint32_t, 64> t{};
  for (int j = 0; j < 64; ++j) t[j] = std::rotl(j < 16 ? 0x79cc4519u : 0x7a879d8au, j % 32);
  return t;
}();

inline std::uint32_t sm3_p0(std::uint32_t x) { return x ^ std::rotl(x, 9) ^ std::rotl(x, 17); }
inline std::uint32_t sm3_p1(std::uint32_t x) { return x ^ std::rotl(x, 15) ^ std::rotl(x, 23); }

// The block function, compiled twice: portable, and with BMI2.
[[gnu::always_inline]] inline void sm3_block(std::uint32_t state[8], const std::uint8_t *block) {
  // The message expansion runs four words ahead of the steps, inside them:
  // step j needs W(j) and W(j + 4).
  std::uint32_t w[68];
  for (int j = 0; j < 16; ++j) w[j] = digest_load_be32(block + 4 * j);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

  // One step, written so that the variables rotate by renaming: d receives
  // TT1 (the new A) and h receives P0(TT2) (the new E).
#define HB_SM3_STEP(j, ff, gg, a, b, c, d, e, f, g, h)                        \
  {                                                                           \
    if ((j) + 4 >= 16)                                                        \
      w[(j) + 4] = sm3_p1(w[(j)-12] ^ w[(j)-5] ^ std::rotl(w[(j) + 1], 15)) ^ \
                   std::rotl(w[(j)-9], 7) ^ w[(j)-2];                         \
    const std::uint32_t a12 = std::rotl(a, 12);                               \
    const std::uint32_t ss1 = std::rotl(a12 + (e + sm3_t[j]), 7);             \
    d += w[j] ^ w[j + 4];                                                     \
    h += w[j];                                                                \
    d += ff(a, b, c);                                                         \
    h += gg(e, f, g);                                                         \
    d += ss1 ^ a12;                                                           \
    h += ss1;                                                                 \
    b = std::rotl(b, 9);                                                      \
    f = std::rotl(f, 19);                                                     \
    h = sm3_p0(h);                                                            \
  }
#define HB_SM3_XOR(x, y, z) ((x) ^ (y) ^ (z))
#define HB_SM3_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define HB_SM3_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define HB_SM3_FOUR(j, ff, gg)                       \
  HB_SM3_STEP(j, ff, gg, a, b, c, d, e, f, g, h)     \
  HB_SM3_STEP(j + 1, ff, gg, d, a, b, c, h, e, f, g) \
  HB_SM3_STEP(j + 2, ff, gg, c, d, a, b, g, h, e, f) \
  HB_SM3_STEP(j + 3, ff, gg, b, c, d, a, f, g, h, e)

  HB_SM3_FOUR(0, HB_SM3_XOR, HB_SM3_XOR)
  HB_SM3_FOUR(4, HB_SM3_XOR, HB_SM3_XOR)
  HB_SM3_FOUR(8, HB_SM3_XOR, HB_SM3_XOR)
  HB_SM3_FOUR(12, HB_SM3_XOR, HB_SM3_XOR)
  HB_SM3_FOUR(16, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(20, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(24, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(28, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(32, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(36, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(40, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(44, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(48, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(52, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(56, HB_SM3_MAJ, HB_SM3_CH)
  HB_SM3_FOUR(60, HB_SM3_MAJ, HB_SM3_CH)

#undef HB_SM3_FOUR
#undef HB_SM3_CH
#undef HB_SM3_MAJ
#undef HB_SM3_XOR
#undef HB_SM3_STEP

  state[0] ^= a;
  state[1] ^= b;
  state[2] ^= c;
  state[3] ^= d;
  state[4] ^= e;
  state[5] ^= f;
  state[6] ^= g;
  state[7] ^= h;
}

}  // namespace

void sm3_portable_blocks(std::uint32_t state[8], const std::uint8_t *blocks, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sm3_block(state, blocks + 64 * n);
}

HB_TARGET_BMI2 void sm3_bmi2_blocks(std::uint32_t state[8], const std::uint8_t *blocks,
                                    std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) sm3_block(state, blocks + 64 * n);
}

int sm3_init(Sm3Context *context) {
  if (context == nullptr) return hb_bad_argument;
  // GB/T 32905-2016 section 4.1.
  static constexpr std::uint32_t initial[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                               0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
  context->byte_count[0] = 0;
  context->byte_count[1] = 0;
  std::memcpy(context->state, initial, sizeof initial);
  return hb_ok;
}

int sm3_update(Sm3Context *context, const std::uint8_t *data, std::uint32_t len) {
  if (context == nullptr || data == nullptr) return hb_bad_argument;
  const std::size_t used = digest_count_add(context->byte_count, len);

  digest_absorb<64>(context->buffer, used, data, len,
                    [context](const std::uint8_t *b, std::size_t n) {
                      sm3_blocks(sm3_engine_best(), context->state, b, n);
                    });
  return hb_ok;
}

int sm3_final(Sm3Context *context, std::uint8_t *out) {
  if (context == nullptr || out == nullptr) return hb_bad_argument;
  const std::uint64_t bytes = digest_count_total(context->byte_count);
  digest_pad<64>(context->buffer, bytes & 63, 8, [context](const std::uint8_t *b, std::size_t n) {
    sm3_blocks(sm3_engine_best(), context->state, b, n);
  });
  digest_store_be64(context->buffer + 56, bytes << 3);
  sm3_blocks(sm3_engine_best(), context->state, context->buffer, 1);
  for (int j = 0; j < 8; ++j) digest_store_be32(out + 4 * j, context->state[j]);
  return hb_ok;
}

int sm3_digest(const std::uint8_t *data, std::uint32_t len, std::uint8_t *out) {
  if (data == nullptr || out == nullptr) return hb_bad_argument;
  Sm3Context context;
  WipeOnExit<Sm3Context> wipe{context};
  (void)sm3_init(&context);
  (void)sm3_update(&context, data, len);
  return sm3_final(&context, out);
}

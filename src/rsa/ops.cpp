#include "rsa/ops.h"

#include <cstring>
#include <type_traits>

#include "frame/result.h"
#include "frame/scratch.h"
#include "rsa/num.h"

namespace {

// The last len bytes of a field of size bytes.
int read_field(RsaNumber *x, const std::uint8_t *field, std::size_t size, std::size_t len) {
  return rsa_num_read_bytes(x, field + (size - len), len);
}

// The same for a secret value: held in as many digits as its length, so that
// neither the reading nor the work after it follows its leading zeros.
int read_secret_field(RsaNumber *x, const std::uint8_t *field, std::size_t size, std::size_t len) {
  return rsa_num_read_bytes_fixed(x, field + (size - len), len);
}

const std::uint8_t *selected_exponent(std::uint8_t selector) {
  return selector == HB_RSA_E3_SELECTOR ? rsa_exponent_3 : rsa_exponent_65537;
}

}  // namespace

int rsa_public_op(std::uint8_t *output, const std::uint8_t *input,
                  const RsaPublicKeyRecord *record) {
  if (output == nullptr || input == nullptr || record == nullptr) return hb_bad_argument;
  if (record->bits > rsa_max_bits) return hb_failed;
  const std::size_t l = rsa_modulus_bytes(record->bits);

  RsaNumber n, e, c;
  ReleaseOnExit<rsa_num_free> gn{n}, ge{e}, gc{c};
  if (read_field(&n, record->n, sizeof record->n, l) != 0) return hb_failed;
  if (rsa_num_read_bytes(&e, record->e, sizeof record->e) != 0) return hb_failed;
  if (rsa_num_read_bytes(&c, input, l) != 0) return hb_failed;
  if (rsa_num_cmp(&c, &n) >= 0) return hb_failed;
  if (rsa_num_exp_mod(&c, &c, &e, &n) != 0) return hb_failed;
  if (rsa_num_write_bytes(&c, output, l) != 0) return hb_failed;
  return hb_ok;
}

int rsa_private_op(std::uint8_t *output, const std::uint8_t *input,
                   const RsaPrivateKeyRecord *record) {
  if (output == nullptr || input == nullptr || record == nullptr) return hb_bad_argument;
  if (record->bits > rsa_max_bits) return hb_failed;
  const std::size_t l = rsa_modulus_bytes(record->bits);
  const std::size_t h = rsa_prime_bytes(record->bits);

  // N serves the range check only; neither D nor e enters the computation,
  // so a record without D still works.
  RsaNumber n, p, q, dp, dq, qinv, c, m1, m2, t;
  ReleaseOnExit<rsa_num_free> gn{n}, gp{p}, gq{q}, gdp{dp}, gdq{dq}, gqinv{qinv}, gc{c}, gm1{m1},
      gm2{m2}, gt{t};
  // DP and DQ keep h bytes' digits whatever their top: the fixed window
  // runs over as many digits as P and Q are read in.
  if (read_field(&n, record->n, sizeof record->n, l) != 0 ||
      read_secret_field(&p, record->p, sizeof record->p, h) != 0 ||
      read_secret_field(&q, record->q, sizeof record->q, h) != 0 ||
      read_secret_field(&dp, record->dp, sizeof record->dp, h) != 0 ||
      read_secret_field(&dq, record->dq, sizeof record->dq, h) != 0 ||
      read_secret_field(&qinv, record->inverse_q, sizeof record->inverse_q, h) != 0)
    return hb_failed;
  if (rsa_num_read_bytes(&c, input, l) != 0) return hb_failed;
  if (rsa_num_cmp(&c, &n) >= 0) return hb_failed;

  // m = m2 + Q x (((m1 - m2) x InverseQ) mod P)
  // DP and DQ are secret: the fixed-window exponentiation.
  if (rsa_num_exp_mod_secret(&m1, &c, &dp, &p) != 0 ||
      rsa_num_exp_mod_secret(&m2, &c, &dq, &q) != 0 || rsa_num_sub(&t, &m1, &m2) != 0 ||
      rsa_num_mul(&t, &t, &qinv) != 0 || rsa_num_mod(&t, &t, &p) != 0 ||
      rsa_num_mul(&t, &t, &q) != 0 || rsa_num_add(&t, &m2, &t) != 0)
    return hb_failed;
  if (rsa_num_write_bytes(&t, output, l) != 0) return hb_failed;
  return hb_ok;
}

template <class Record>
void rsa_record_from_block(Record *record, std::uint32_t bits, const std::uint8_t *block) {
  std::memset(record, 0, sizeof *record);
  record->bits = static_cast<std::uint16_t>(bits);
  std::memcpy(record->n, block + rsa_block_n, sizeof record->n);
  std::memcpy(record->e, selected_exponent(block[rsa_block_e]), sizeof record->e);
  if constexpr (std::is_same_v<Record, RsaPrivateKeyRecord>) {
    std::memcpy(record->d, block + rsa_block_d, sizeof record->d);
    std::memcpy(record->p, block + rsa_block_p, sizeof record->p);
    std::memcpy(record->q, block + rsa_block_q, sizeof record->q);
    std::memcpy(record->dp, block + rsa_block_dp, sizeof record->dp);
    std::memcpy(record->dq, block + rsa_block_dq, sizeof record->dq);
    std::memcpy(record->inverse_q, block + rsa_block_inverse_q, sizeof record->inverse_q);
  }
}

template void rsa_record_from_block(RsaPublicKeyRecord *, std::uint32_t, const std::uint8_t *);
template void rsa_record_from_block(RsaPrivateKeyRecord *, std::uint32_t, const std::uint8_t *);

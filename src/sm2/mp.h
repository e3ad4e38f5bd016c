// Signed multiprecision integers for the SM2 arithmetic: 32-bit words, least
// significant first, in sign-and-magnitude form, and the per-call arithmetic
// context that every operation reaches through the calling thread.
//
// Every operation returns at once, changing nothing, while the context holds
// an error: the first error stays, so a failed step leaves the rest of the
// computation inert instead of wrong in a new way.
//
// mp_context.cpp holds the context, its scratch block and the memory of
// numbers; mp_arith.cpp bytes, comparison, sums, word operations and
// products; mp_divide.cpp long division; mp_inverse.cpp the extended
// Euclidean algorithm. mp_steps.h is what those files share.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::int32_t MP_ERR_DIV_ZERO = 2;
inline constexpr std::int32_t MP_ERR_OVERFLOW = 3;
inline constexpr std::int32_t MP_ERR_NEGATIVE = 4;
inline constexpr std::int32_t MP_ERR_BAD_PARAMS = 7;
inline constexpr std::int32_t MP_ERR_NO_MEMORY = 8;
inline constexpr std::int32_t MP_ERR_TOO_BIG = 14;
inline constexpr std::int32_t MP_ERR_NO_CONTEXT = 18;
inline constexpr std::int32_t MP_ERR_BAD_MODULUS = 19;
inline constexpr std::int32_t MP_ERR_NO_MODULUS = 20;
inline constexpr std::int32_t MP_ERR_NOT_INVERTIBLE = 28;

inline constexpr std::uint32_t mp_sign_bit = 0x80000000u;
inline constexpr std::uint32_t mp_count_mask = 0x7FFFFFFFu;
// mp_small_value's marker for a value that does not fit below 2^30.
inline constexpr std::int32_t mp_large = 1 << 30;
// Capacity of numbers made by mp_new (672 bits) and the bound of the overflow check.
inline constexpr std::int32_t mp_default_words = 21;

struct MpNumber {
  std::uint32_t length = 0;  // bit 31: negative; bits 0..30: significant words
  std::uint32_t capacity = 0;
  std::uint32_t *words = nullptr;  // capacity words; those from the length up are zero
};

inline std::uint32_t mp_count(const MpNumber *x) { return x->length & mp_count_mask; }
inline bool mp_negative(const MpNumber *x) { return (x->length & mp_sign_bit) != 0; }
inline bool mp_is_zero(const MpNumber *x) { return mp_count(x) == 0; }

enum EcForm : std::int32_t { EC_FORM_NONE = 0, EC_FORM_PROJECTIVE = 1 };

// The scratch numbers of the context, allocated together in one block at
// creation. Each layer owns its slots, and no operation holds a slot while
// it calls another operation that uses the same one: where several
// operations share a slot, each names it below under its own name.
enum MpScratchSlot : int {
  // Integer layer.
  MP_S_ACC,     // product accumulator and working remainder of long division
  MP_S_DIV_Y,   // long division: the normalised divisor
  MP_S_DIV_Q,   // long division: the quotient
  MP_S_INV_R0,  // extended Euclid: the two remainders,
  MP_S_INV_R1,
  MP_S_INV_S0,  // the two cofactors of x,
  MP_S_INV_S1,
  MP_S_INV_Q,   // a quotient or the next remainder,
  MP_S_INV_T1,  // and two products
  MP_S_INV_T2,
  // Montgomery layer: four slots, named for their users below.
  MP_S_MONT_A,
  MP_S_MONT_B,
  MP_S_MONT_C,
  MP_S_MONT_D,
  // Curve layer. Doubling: Z^2, M, a product that ends as Y^2, S, X + Z^2,
  // T.
  MP_S_DBL_ZZ,
  MP_S_DBL_M,
  MP_S_DBL_V,
  MP_S_DBL_S,
  MP_S_DBL_U,
  MP_S_DBL_T,
  // Addition (which calls doubling): H, r, A, B, U2, Z^2 and Z^3, S2, V, H^2.
  MP_S_ADD_H,
  MP_S_ADD_R,
  MP_S_ADD_A,
  MP_S_ADD_B,
  MP_S_ADD_U2,
  MP_S_ADD_T,
  MP_S_ADD_S2,
  MP_S_ADD_V,
  MP_S_ADD_H2,
  // The other point operations and the curve set-up: four slots, named for
  // their users below.
  MP_S_EC_A,
  MP_S_EC_B,
  MP_S_EC_C,
  MP_S_EC_D,
  MP_S_COUNT,

  // mont_prepare: the inverse of the modulus' low word.
  MP_S_PREPARE_INVERSE = MP_S_MONT_A,
  // mont_enter: the value reduced and shifted; mont_half: x + p.
  MP_S_ENTER_VALUE = MP_S_MONT_B,
  MP_S_HALF_SUM = MP_S_MONT_B,
  // mont_mul_small: the multiple before its reduction.
  MP_S_MUL_SMALL_PRODUCT = MP_S_MONT_C,
  // mont_div (which calls mont_enter): 1 / y.
  MP_S_DIV_RECIPROCAL = MP_S_MONT_D,
  // mont_inverse8: the product of all eight, then its inverse; the running
  // product of the suffix.
  MP_S_INV8_TOTAL = MP_S_MONT_D,
  MP_S_INV8_SUFFIX = MP_S_MONT_B,

  // The curve set-up: a coefficient reduced modulo p.
  MP_S_CURVE_COEFFICIENT = MP_S_EC_A,
  // ec_point_set: the curve's right-hand side at x and y^2; the right-hand
  // side's a x term (computed inside ec_point_set).
  MP_S_SET_RHS = MP_S_EC_A,
  MP_S_SET_YY = MP_S_EC_C,
  MP_S_RHS_AX = MP_S_EC_B,
  // ec_normalise: 1 / Z, then its square and cube.
  MP_S_NORMALISE_INVERSE = MP_S_EC_A,
  MP_S_NORMALISE_POWER = MP_S_EC_B,
  // ec_add_sub: 1 / (x_P - x_Q), the slopes of P + Q and P - Q, x_P + x_Q.
  MP_S_ADD_SUB_INVERSE = MP_S_EC_A,
  MP_S_ADD_SUB_LAMBDA = MP_S_EC_B,
  MP_S_ADD_SUB_MU = MP_S_EC_C,
  MP_S_ADD_SUB_SUM = MP_S_EC_D,
  // ec_mul: the square and cube of an inverse that normalise the table.
  MP_S_MUL_ZZ = MP_S_EC_A,
};
// The slots that are held while another user of the same group runs.
static_assert(MP_S_DIV_RECIPROCAL != MP_S_ENTER_VALUE, "mont_div holds it across mont_enter");
static_assert(MP_S_INV8_TOTAL != MP_S_INV8_SUFFIX, "mont_inverse8 holds both");
static_assert(MP_S_RHS_AX != MP_S_SET_RHS && MP_S_RHS_AX != MP_S_SET_YY,
              "ec_point_set holds its two across the right-hand side");
// Scratch numbers are wide enough for any intermediate the layers form:
// products of two full numbers and the normalised dividend of long division.
inline constexpr std::uint32_t mp_scratch_words = 2 * mp_default_words + 2;

// The operation's numbers and points come from slots of the context's own
// block while slots are free (the heap serves the rest): an SM2 operation
// takes one allocation for its whole arithmetic.
inline constexpr std::uint32_t mp_arena_slots = 64;
inline constexpr std::size_t mp_arena_slot_bytes =
    (sizeof(MpNumber) + mp_default_words * sizeof(std::uint32_t) + 15) / 16 * 16;

struct MpContext {
  std::int32_t error = 0;
  std::int32_t word_count = mp_default_words;
  bool overflow_check = true;
  bool active = false;
  MpNumber scratch[MP_S_COUNT];
  std::uint32_t *scratch_words = nullptr;  // one block for every scratch number
  void *pool = nullptr;                    // a pooled block of numbers, if any
  std::uint32_t pool_bytes = 0;
  unsigned char *arena = nullptr;  // mp_arena_slots slots in the context's block
  std::uint64_t arena_free = 0;    // bit i: slot i is free (and all zero)
  // Montgomery set-up (mont.h)
  MpNumber modulus;
  MpNumber one;
  std::uint32_t k = 0;
  std::uint32_t ndash = 0;
  bool montgomery = false;
  // Curve (ec.h)
  std::int32_t curve_a_small = 0;
  std::int32_t curve_b_small = 0;
  MpNumber curve_a;
  MpNumber curve_b;
  EcForm form = EC_FORM_NONE;
  // Sees a number's or point's memory after it has been wiped, before it
  // is released; the tests watch the free path through it.
  void (*watch_release)(const void *memory, std::size_t bytes) = nullptr;
};

// The calling thread's current context; null outside an SM2 operation.
MpContext *mp_current();
// The current context while it holds no error, else null: every operation
// starts here, and does nothing without one.
inline MpContext *mp_live() {
  MpContext *c = mp_current();
  return (c != nullptr && c->error == 0) ? c : nullptr;
}
// Records err unless an error is already recorded.
void mp_raise(std::int32_t err);
// The current context's error number; MP_ERR_NO_CONTEXT when there is none.
std::int32_t mp_error();

// Makes a fresh context current for the calling thread, its scratch numbers
// and slots in one block. 0; -1 when memory is lacking (then there is no
// current context).
[[nodiscard]] int mp_context_create();
// Releases the current context, its block and any pooled numbers.
void mp_context_destroy();

MpNumber *mp_new();
// A number of the given capacity, for callers that bound their values.
MpNumber *mp_new_words(std::uint32_t words);
// count numbers of `words` words each from one allocation, owned by the
// context and wiped and released with it. 0; -1 on failure (error raised).
[[nodiscard]] int mp_pool_create(std::uint32_t count, std::uint32_t words, MpNumber **out);
// Wipes and releases x; a number held for a scope is an
// Owned<MpNumber, mp_free> (frame/scratch.h).
void mp_free(MpNumber *x);
// Zeroed memory for a number or a point: a free slot of the context's block
// when it fits, else the heap. Null when memory is lacking.
void *mp_take(std::size_t bytes);
// Hands wiped memory back to its slot or to the heap.
void mp_release(void *memory, std::size_t bytes);

void mp_zero(MpNumber *x);
void mp_copy(const MpNumber *x, MpNumber *y);
void mp_from_int(std::int32_t n, MpNumber *x);
std::int32_t mp_small_value(const MpNumber *x);
int mp_compare(const MpNumber *x, const MpNumber *y);
// Compares magnitudes.
int mp_compare_abs(const MpNumber *x, const MpNumber *y);
std::uint32_t mp_bits(const MpNumber *x);
// Bit i of abs(x); bits above the length read as 0.
inline int mp_bit(const MpNumber *x, std::uint32_t i) {
  const std::uint32_t w = i >> 5;
  return w < mp_count(x) ? static_cast<int>((x->words[w] >> (i & 31)) & 1u) : 0;
}
void mp_from_bytes(int len, const std::uint8_t *bytes, MpNumber *x);
// abs(x) as exactly 32 big-endian bytes: returns 32; for 0 writes nothing
// and returns 0; more than 32 bytes raise MP_ERR_TOO_BIG and write nothing.
int mp_to_bytes32(const MpNumber *x, std::uint8_t *out);

void mp_add(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mp_sub(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mp_add_int(const MpNumber *x, std::int32_t n, MpNumber *z);
void mp_sub_int(const MpNumber *x, std::int32_t n, MpNumber *z);
void mp_mul_word(const MpNumber *x, std::uint32_t n, MpNumber *z);
// Returns the remainder with the sign of x.
std::int64_t mp_div_word(const MpNumber *x, std::uint32_t n, MpNumber *z);
void mp_shift_words(const MpNumber *x, int n, MpNumber *z);
void mp_mul(const MpNumber *x, const MpNumber *y, MpNumber *z);
// q = trunc(x / y), and x becomes the remainder (x's sign). x and y must
// differ. Two aliased forms stay for callers that use them: q == y gives
// what mp_remainder gives, q == x leaves the quotient in x.
void mp_divide(MpNumber *x, const MpNumber *y, MpNumber *q);
// x = x - y trunc(x / y), with x's sign; y is not changed and no quotient
// is formed.
void mp_remainder(MpNumber *x, const MpNumber *y);
// q = trunc((x y + z) / w), r = the remainder; w and r must differ. Two
// aliased forms stay for callers that use them: z == x or z == y adds
// nothing, q == w forms no quotient.
void mp_mul_add_div(const MpNumber *x, const MpNumber *y, const MpNumber *z, const MpNumber *w,
                    MpNumber *q, MpNumber *r);
// r = x y - w trunc(x y / w); w and r must differ.
void mp_mul_remainder(const MpNumber *x, const MpNumber *y, const MpNumber *w, MpNumber *r);
std::int32_t mp_inverse(const MpNumber *x, const MpNumber *m, MpNumber *out);

// Unsigned helpers for the layers above: z = |x| + |y|, z = |x| - |y|
// (|x| >= |y| required), z = |x| >> 1.
void mp_add_abs(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mp_sub_abs(const MpNumber *x, const MpNumber *y, MpNumber *z);
void mp_half_abs(const MpNumber *x, MpNumber *z);
// The second half of squaring over words: r[0..2n) holds the cross products
// a[i]*a[j] (i < j) summed once; doubles them and adds each a[i]^2 at 2i.
inline void mp_square_diagonal(const std::uint32_t *a, std::uint32_t n, std::uint32_t *r) {
  std::uint32_t top = 0;
  for (std::uint32_t i = 0; i < 2 * n; ++i) {
    const std::uint32_t w = r[i];
    r[i] = (w << 1) | top;
    top = w >> 31;
  }
  std::uint64_t carry = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t sq = static_cast<std::uint64_t>(a[i]) * a[i];
    carry += static_cast<std::uint64_t>(r[2 * i]) + static_cast<std::uint32_t>(sq);
    r[2 * i] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
    carry += static_cast<std::uint64_t>(r[2 * i + 1]) + (sq >> 32);
    r[2 * i + 1] = static_cast<std::uint32_t>(carry);
    carry >>= 32;
  }
}
// Sets bit i of x (x non-negative).
void mp_set_bit(MpNumber *x, std::uint32_t i);
// Flips the sign of a non-zero x.
inline void mp_negate(MpNumber *x) {
  if (mp_count(x) != 0) x->length ^= mp_sign_bit;
}
// A scratch number of the current context.
inline MpNumber *mp_scratch(MpContext *c, MpScratchSlot slot) { return &c->scratch[slot]; }

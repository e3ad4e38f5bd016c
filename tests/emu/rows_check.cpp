// The RSA row loops compared with the portable one on a CPU this machine may
// not have, run as the first process of a small emulated system: every row
// loop the CPU facts report usable must give the portable loop's columns,
// Montgomery steps and exponentiations exactly. It prints one verdict line,
// "rows check: PASS ..." or "rows check: FAIL ...", and, run as process 1,
// starts the 32-bit build beside it (/rows_check32) when present, then
// powers the system off.
//
// The AVX-512 loop must be among those checked: without AVX-512BW in the CPU
// facts the verdict is FAIL, so that the check cannot pass without testing it.
#include <sys/reboot.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cpu.h"
#include "rsa/num.h"
#include "rsa/num_mont.h"

namespace {

using u32 = std::uint32_t;

struct Random {
  u32 state;
  u32 next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

struct Loop {
  const char *name;
  RsaNumRowLoop rows;
  decltype(RsaMontModulus::steps) steps;
};

int failures = 0;

void fail(const char *what, const char *loop, u32 n, u32 detail) {
  if (failures < 20) std::printf("mismatch: %s, %s loop, %u digits (%u)\n", what, loop, n, detail);
  ++failures;
}

// Shapes of a factor's digits: random, all ones, all zeros but the ends,
// alternating halves, and random with the top half-digits set.
enum class Shape { random, ones, sparse, halves, high };
constexpr Shape shapes[] = {Shape::random, Shape::ones, Shape::sparse, Shape::halves, Shape::high};

void fill(u32 *d, u32 n, Shape shape, Random &r) {
  for (u32 j = 0; j < n; ++j) {
    switch (shape) {
      case Shape::random:
        d[j] = r.next();
        break;
      case Shape::ones:
        d[j] = 0xFFFFFFFFu;
        break;
      case Shape::sparse:
        d[j] = j == 0 || j + 1 == n ? 0xFFFF0001u : 0;
        break;
      case Shape::halves:
        d[j] = j % 2 ? 0xFFFF0000u : 0x0000FFFFu;
        break;
      case Shape::high:
        d[j] = r.next() | 0x80008000u;
        break;
    }
  }
}

// -x0^-1 modulo 2^32 for an odd x0.
u32 negated_inverse(u32 x0) {
  u32 m = 1;
  for (int i = 0; i < 5; ++i) m *= 2 - x0 * m;
  return 0u - m;
}

// One padded factor slot of n + 1 digits (the top one zero).
struct Slot {
  std::vector<u32> words;
  explicit Slot(u32 n) : words(rsa_num_mont_slot_digits(n) + 1, 0) {}
  u32 *digits() { return words.data() + rsa_num_row_padding; }
};

// The upper half of a product from the columns, carries resolved, and the
// carry out: what the product makes of the steps' columns.
std::vector<u32> resolve(const u32 *sums, const u32 *odd, u32 n, u32 carry) {
  std::vector<u32> a(n + 1);
  for (u32 j = 0; j < n; ++j) {
    const u32 lo = rsa_num_mont_even_column(sums, odd, n + j) + carry;
    const u32 hi = odd[n + j] + (lo >> 16);
    carry = hi >> 16;
    a[j] = (lo & 0xFFFFu) | (hi << 16);
  }
  a[n] = carry;
  return a;
}

// The Montgomery steps of every loop on the same factors, over columns that
// start with the same leftovers (the steps must read none of them): the
// carry and the upper half agree with the portable loop's.
void check_steps(const std::vector<Loop> &loops, u32 n, Shape shape, bool square, Random &r) {
  Slot nd(n), a(n), b(n);
  fill(nd.digits(), n, shape, r);
  nd.digits()[0] |= 1u;
  nd.digits()[n - 1] |= shape == Shape::sparse ? 0u : 0x80000000u;
  fill(a.digits(), n, shape == Shape::ones ? Shape::high : shape, r);
  fill(b.digits(), n, Shape::random, r);
  const u32 *bd = square ? a.digits() : b.digits();
  const u32 positions = rsa_num_mont_positions(n);
  std::vector<u32> leftovers(2 * positions);
  for (u32 &w : leftovers) w = r.next();
  std::vector<u32> want;
  for (const Loop &loop : loops) {
    std::vector<u32> cols = leftovers;
    const u32 carry = loop.steps(cols.data(), cols.data() + positions, a.digits(), bd, nd.digits(),
                                 bd[0], negated_inverse(nd.digits()[0]), n);
    const std::vector<u32> got = resolve(cols.data(), cols.data() + positions, n, carry);
    if (want.empty())
      want = got;
    else if (got != want)
      fail(square ? "square steps" : "product steps", loop.name, n, static_cast<u32>(shape));
  }
}

// One row call of every loop from position first: the row's positions
// agree with the portable loop's, and every other position (in the blocks
// of eight that a vector loop touches, or beyond) is as it was.
void check_row(const std::vector<Loop> &loops, u32 n, u32 first, Random &r) {
  Slot b(n), nd(n);
  fill(b.digits(), n, Shape::random, r);
  fill(nd.digits(), n, Shape::random, r);
  const u32 positions = n + 1, u0 = r.next(), u1 = r.next();
  const u32 size = first + positions + 32;
  std::vector<u32> start(2 * size);
  for (u32 &w : start) w = r.next();
  std::vector<u32> want;
  for (const Loop &loop : loops) {
    std::vector<u32> cols = start;
    loop.rows(cols.data(), cols.data() + size, b.digits(), nd.digits(), first, positions, u0, u1);
    for (u32 k = 0; k < size; ++k) {
      const bool in_row = k >= first && k < first + positions;
      if (!in_row && (cols[k] != start[k] || cols[size + k] != start[size + k]))
        fail("row changed a position outside it", loop.name, n, k);
    }
    std::vector<u32> row;
    for (u32 k = first; k < first + positions; ++k) {
      row.push_back(cols[k]);
      row.push_back(cols[size + k]);
    }
    if (want.empty())
      want = row;
    else if (row != want)
      fail("row", loop.name, n, first);
  }
}

// Whole exponentiations, public and secret, over every loop.
void check_exp(const std::vector<Loop> &loops, u32 n, Random &r) {
  RsaNumber nn{}, a{}, e{};
  if (rsa_num_grow(&nn, n) || rsa_num_grow(&a, n + 1) || rsa_num_grow(&e, 2)) {
    fail("allocation", "any", n, 0);
    return;
  }
  fill(nn.digits, n, Shape::random, r);
  nn.digits[0] |= 1u;
  nn.digits[n - 1] |= 0x80000000u;
  fill(a.digits, n + 1, Shape::random, r);  // above N: reduced first
  fill(e.digits, 2, Shape::random, r);
  std::vector<u32> want;
  for (const Loop &loop : loops) {
    for (bool secret : {false, true}) {
      RsaNumber x{};
      const int rc = secret ? rsa_num_exp_mod_secret_rows(&x, &a, &e, &nn, loop.rows)
                            : rsa_num_exp_mod_rows(&x, &a, &e, &nn, loop.rows);
      std::vector<u32> got(x.digits, x.digits + x.count);
      got.push_back(static_cast<u32>(rc));
      if (want.empty())
        want = got;
      else if (got != want)
        fail(secret ? "secret exponentiation" : "exponentiation", loop.name, n, 0);
      rsa_num_free(&x);
    }
  }
  rsa_num_free(&nn);
  rsa_num_free(&a);
  rsa_num_free(&e);
}

int run() {
  const bool bits64 = sizeof(void *) == 8;
  const CpuFacts &cpu = cpu_facts();
  std::vector<Loop> loops = {{"portable", rsa_num_column_rows, rsa_num_mont_steps}};
  if (rsa_num_wide_rows_usable())
    loops.push_back({"avx2", rsa_num_column_rows_wide, rsa_num_mont_steps_wide});
  if (rsa_num_avx512_rows_usable())
    loops.push_back({"avx512", rsa_num_column_rows_avx512, rsa_num_mont_steps_avx512});
  std::printf("cpu facts: avx2 %d avx512f %d avx512bw %d\n", cpu.avx2, cpu.avx512f, cpu.avx512bw);
  if (!cpu.avx512bw) {
    std::printf("rows check: FAIL (%d-bit): the CPU facts report no AVX-512BW\n", bits64 ? 64 : 32);
    return 1;
  }
  Random r{0x9E3779B9u};
  u32 products = 0, rows = 0, exps = 0;
  // Every length from 1 to 130 digits (blocks of eight and sixteen, both
  // parities of the head block), each shape, products and squares.
  for (u32 n = 1; n <= 130; ++n) {
    const Shape shape = shapes[n % 5];
    check_steps(loops, n, shape, false, r);
    check_steps(loops, n, Shape::random, n % 2 == 0, r);
    products += 2;
  }
  for (const Shape shape : shapes) {
    for (u32 n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 32u, 33u, 64u, 128u}) {
      check_steps(loops, n, shape, true, r);
      ++products;
    }
  }
  // Rows from every offset within two vectors, short and long.
  for (u32 n : {1u, 2u, 7u, 8u, 15u, 16u, 17u, 40u, 64u}) {
    for (u32 first = 0; first < 40; ++first) {
      check_row(loops, n, first, r);
      ++rows;
    }
  }
  for (u32 n : {1u, 2u, 3u, 8u, 9u, 16u, 17u, 33u, 64u}) {
    check_exp(loops, n, r);
    ++exps;
  }
  std::printf("rows check: %s (%d-bit, loops:", failures ? "FAIL" : "PASS", bits64 ? 64 : 32);
  for (const Loop &loop : loops) std::printf(" %s", loop.name);
  std::printf("; %u step products, %u rows, %u exponentiations; %d mismatches)\n", products, rows,
              exps, failures);
  return failures ? 1 : 0;
}

}  // namespace

int main() {
  const int rc = run();
  std::fflush(stdout);
  if (getpid() != 1) return rc;
  // The first process of the emulated system: the 32-bit build, then off.
  if (access("/rows_check32", X_OK) == 0) {
    const pid_t child = fork();
    if (child == 0) {
      execl("/rows_check32", "rows_check32", static_cast<char *>(nullptr));
      std::printf("rows check: FAIL (32-bit): cannot start\n");
      std::fflush(stdout);
      _exit(127);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
  }
  std::printf("rows check: done\n");
  std::fflush(stdout);
  // the console is the serial port: its last lines go out before the power
  tcdrain(STDOUT_FILENO);
  sync();
  reboot(RB_POWER_OFF);
  return rc;
}

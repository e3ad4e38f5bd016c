/*
 * Hands the computation, arguments unchanged, to the implementation that W256_DISPATCH picks for
 * the given engine.
 */
#include "sm2/w256_verify.h"

#include "sm2/w256_engine.h"

bool w256_verify_mul2(Sm2Engine engine, const std::uint32_t *u1, const std::uint32_t *u2,
                      const std::uint32_t *px, const std::uint32_t *py, std::uint32_t *x,
                      std::uint32_t *z) {
  return W256_DISPATCH(engine, w256_verify_mul2, (u1, u2, px, py, x, z));
}

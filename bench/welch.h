// Welch's t over two classes of timings, each cropped at its 90th
// percentile (where interrupts land), as the dudect-style comparisons use
// it: |t| well above 4.5 suggests that the time depends on the class.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

inline double welch_t(std::vector<double> a, std::vector<double> b) {
  auto crop = [](std::vector<double> &v) {
    std::sort(v.begin(), v.end());
    v.resize(v.size() * 9 / 10);
  };
  crop(a);
  crop(b);
  if (a.size() < 2 || b.size() < 2) return 0;
  auto stats = [](const std::vector<double> &v, double *mean, double *var) {
    double s = 0;
    for (double x : v) s += x;
    *mean = s / static_cast<double>(v.size());
    double q = 0;
    for (double x : v) q += (x - *mean) * (x - *mean);
    *var = q / static_cast<double>(v.size() - 1);
  };
  double ma, va, mb, vb;
  stats(a, &ma, &va);
  stats(b, &mb, &vb);
  return (ma - mb) /
         std::sqrt(va / static_cast<double>(a.size()) + vb / static_cast<double>(b.size()));
}

// The key blocks of the RSA_Private comparison, from a full key block:
// class 0 with the top eight bytes of DP and DQ cleared (for a key of
// prime_bytes-byte primes), class 1 the block as it is.
inline std::vector<unsigned char> short_exponent_block(std::vector<unsigned char> block,
                                                       std::size_t dp_offset, std::size_t dq_offset,
                                                       std::size_t slot, std::size_t prime_bytes) {
  for (std::size_t at : {dp_offset, dq_offset})
    std::fill_n(block.begin() + static_cast<std::ptrdiff_t>(at + slot - prime_bytes), 8, 0);
  return block;
}

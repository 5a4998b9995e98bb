#pragma once
// Independent frequency-response helpers for the DSP tests: rational transfer functions in z^-1 and DFTs of
// finite sequences, evaluated at a frequency given in cycles per sample.

#include <cmath>
#include <complex>
#include <vector>

namespace test {
constexpr double kPi = 3.14159265358979323846;

using cplx = std::complex<double>;

// sum_k c[k] z^-k at z = e^(j 2 pi f).
inline cplx polyAt(const std::vector<double>& c, double f)
{
  cplx sum = 0.0;
  for (size_t k = 0; k < c.size(); ++k)
    sum += c[k] * std::polar(1.0, -2.0 * kPi * f * static_cast<double>(k));
  return sum;
}

// H(e^(j 2 pi f)) = B(z) / A(z).
inline cplx responseAt(const std::vector<double>& b, const std::vector<double>& a, double f)
{
  return polyAt(b, f) / polyAt(a, f);
}

inline double toDb(double magnitude) { return 20.0 * std::log10(magnitude); }
} // namespace test

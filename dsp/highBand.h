#pragma once
#include "secondOrderSection.h"

// Passive-style high boost/cut shelf. Bilinear transform (no pre-warp) of the analog model
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// where only N2 and D2 depend on the gain position g (highBandModel below); direct form I:
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) * (1 / A0).
// The network inverts polarity: the DC gain is -0.99998 for every g, and at g = 0.5 the section is
// -0.99998 at every frequency; g = 0 cuts the top by about 16.2 dB, g = 1 boosts it by as much.
// Arguments: k = frequency position (10 .. 1) times the host sample rate in Hz (1/s), also when the section
// runs at twice that rate; g = gain position 0 (full cut) .. 0.5 (flat) .. 1 (full boost). No latency.
// Every field starts at 0: update or set must run before the first step.

namespace zelvarin::dsp {

namespace highBandModel {
constexpr double kN0 = -0.00351832443758613;
constexpr double kN1 = -2.42315123226797e-06;
constexpr double kN2[3] = {-5.68570106117114e-11, -9.90879243374448e-10, 6.81147611116674e-10}; // 1, g, g^2
constexpr double kD0 = 0.00351839480407488;
constexpr double kD1 = 2.42319969529262e-06;
constexpr double kD2[3] = {3.66592877326021e-10, 3.71429601811122e-10, -6.81161234068896e-10};
} // namespace highBandModel

template <typename T = double> class highBand : public secondOrderSection<T>
{
public:
  // Any thread. The design, for U = double or side by side in the lanes of a vector.
  template <typename U> static sosCoefficients<U> design(U k, U g)
  {
    using namespace highBandModel;
    const U gg = g * g;
    const U n2 = kN2[0] + kN2[1] * g + kN2[2] * gg;
    const U d2 = kD2[0] + kD2[1] * g + kD2[2] * gg;
    return bilinearOf(splat(kN0, k), splat(kN1, k), n2, splat(kD0, k), splat(kD1, k), d2, k);
  }
  // Any thread. The same in two steps, for a sweep of g at a fixed k: the terms without g (kTermsOf), then the
  // design from them. Same bits as design.
  struct kTerms
  {
    double kk, n0Plus, n0Minus, d0Plus, d0Minus; // k^2, N0 +- N1 k, D0 +- D1 k
  };
  static kTerms kTermsOf(double k)
  {
    using namespace highBandModel;
    return {k * k, kN0 + kN1 * k, kN0 - kN1 * k, kD0 + kD1 * k, kD0 - kD1 * k};
  }
  template <typename U> static sosCoefficients<U> designFromTerms(const kTerms& k, U g)
  {
    using namespace highBandModel;
    const U gg = g * g;
    const U n2 = kN2[0] + kN2[1] * g + kN2[2] * gg;
    const U d2 = kD2[0] + kD2[1] * g + kD2[2] * gg;
    return {k.n0Plus + n2 * k.kk, 2.0 * (kN0 - n2 * k.kk), k.n0Minus + n2 * k.kk,
            k.d0Plus + d2 * k.kk, 2.0 * (kD0 - d2 * k.kk), k.d0Minus + d2 * k.kk};
  }

  // Audio thread, no allocation. Recomputes the coefficients; the history is kept.
  void update(T k, T g) { this->set(design(k, g)); }
};

} // namespace zelvarin::dsp

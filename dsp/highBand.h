#pragma once
#include "secondOrderSection.h"

// Passive-style high boost/cut shelf. Bilinear transform (no pre-warp) of the analog model
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// where only N2 and D2 depend on the gain position g (see highBand.cpp); direct form I:
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) / A0.
// The network inverts polarity: the DC gain is -0.99998 for every g, and at g = 0.5 the section is
// -0.99998 at every frequency; g = 0 cuts the top by about 16.2 dB, g = 1 boosts it by as much.
// Arguments: k = frequency position (10 .. 1) times the host sample rate in Hz (1/s), also when the section
// runs at twice that rate; g = gain position 0 (full cut) .. 0.5 (flat) .. 1 (full boost). No latency.
// Every field starts at 0: update must run before the first process.
class highBand : public secondOrderSection
{
public:
  // Audio thread, no allocation. Recomputes the coefficients; the history is kept.
  void update(double k, double g);
  // Any thread. The design update makes, for T = double or side by side in the lanes of a vector.
  template <typename T> static coefficients<T> design(T k, T g);
  // Audio thread, no allocation.
  double process(double x);
};

namespace highBandModel {
constexpr double kN0 = -0.00351832443758613;
constexpr double kN1 = -2.42315123226797e-06;
constexpr double kN2[3] = {-5.68570106117114e-11, -9.90879243374448e-10, 6.81147611116674e-10}; // 1, g, g^2
constexpr double kD0 = 0.00351839480407488;
constexpr double kD1 = 2.42319969529262e-06;
constexpr double kD2[3] = {3.66592877326021e-10, 3.71429601811122e-10, -6.81161234068896e-10};
} // namespace highBandModel

template <typename T> secondOrderSection::coefficients<T> highBand::design(T k, T g)
{
  using namespace highBandModel;
  const T gg = g * g;
  const T n2 = kN2[0] + kN2[1] * g + kN2[2] * gg;
  const T d2 = kD2[0] + kD2[1] * g + kD2[2] * gg;
  return bilinearOf(splat(kN0, k), splat(kN1, k), n2, splat(kD0, k), splat(kD1, k), d2, k);
}

// Inline: the chain calls it on every sample.
inline double highBand::process(double x) { return step(x); }

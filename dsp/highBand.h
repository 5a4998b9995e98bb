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
  // Audio thread, no allocation.
  double process(double x);
};

// Inline: the chain calls it on every sample.
inline double highBand::process(double x)
{
  return step(x);
}

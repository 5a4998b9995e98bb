#pragma once
#include "secondOrderSection.h"

// Passive-style low section: low boost and low attenuation at one shared frequency, with the resonant dip
// between them. Bilinear transform (no pre-warp) of the analog model
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// whose coefficients are fixed polynomials in t and g (see lowBand.cpp); direct form I:
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) / A0,   output = y[n] * 10^0.35.
// The history keeps the unscaled y; the factor 10^0.35 (+7 dB) is applied on the way out only.
// Arguments: k = frequency position (10 lowest .. 1 highest) times the host sample rate in Hz (1/s);
// t = 0.999 - attenuation position (0 .. 0.989); g = boost position (0.01 .. 0.9). No latency.
// Every field starts at 0: update must run before the first process (A0 = 0 until then).
class lowBand : public secondOrderSection
{
public:
  // Audio thread, no allocation. Recomputes the coefficients; the history is kept. The analog polynomials are
  // kept from the last update while t and g keep their bits (a frequency sweep redoes the bilinear step only).
  void update(double k, double t, double g);
  // Audio thread, no allocation.
  double process(double x) { return step(x) * kOutputGain; }

  // +7 dB: brings the network's in-band loss back towards unity.
  static constexpr double kOutputGain = 2.2387211385683394; // 10^0.35

private:
  bool analogValid = false;
  double tSeen = 0.0, gSeen = 0.0;
  double analog[6] = {};  // n0, n1, n2, d0, d1, d2 at (tSeen, gSeen)
};

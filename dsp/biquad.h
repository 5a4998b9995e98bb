#pragma once
// General second-order section: seven classic responses from the bilinear transform with tangent pre-warp.

// Response selected by biquad::type.
enum EBiquadType
{
  kBiquadLowpass = 0,
  kBiquadHighpass,
  kBiquadBandpass,
  kBiquadNotch,
  kBiquadPeak,
  kBiquadLowShelf,
  kBiquadHighShelf
};

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), run in transposed direct form II:
//   y = b0 x + s1;  s1 = b1 x + s2 - a1 y;  s2 = b2 x - a2 y.
// Input and output pass through single precision (float); coefficients and states are double.
// fc: frequency in cycles per sample (0 < fc < 0.5); q > 0; gainDb: dB, used by the peak and shelf types,
// whose cut branch (gainDb < 0) is the exact inverse of the boost branch. No latency.
// A new object is the identity until the first configure (which is never run by the constructor, since a
// low-pass at fc = 0.5 would need tan(pi/2)).
class biquad
{
public:
  biquad();

  // Audio thread, no allocation. Stores the design values and recomputes b0..a2; s1 and s2 are kept so a
  // running filter can be re-tuned without a transient. A type outside 0..6 leaves the coefficients as they
  // were.
  void configure(int type, double fc, double q, double gainDb);

  // Audio thread, no allocation. One sample in, one sample out.
  float process(float x);

  int type;
  double b0, b1, b2, a1, a2;
  double fc, q, gainDb;
  double s1, s2;
};

// Inline: the chain calls it on every sample.
inline float biquad::process(float in)
{
  const double x = in;
  const double y = b0 * x + s1;
  s1 = b1 * x + s2 - a1 * y;
  s2 = b2 * x - a2 * y;
  return static_cast<float>(y);
}

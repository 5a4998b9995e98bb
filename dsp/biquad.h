#pragma once
// General second-order section, seven classic responses by the bilinear transform with tangent pre-warp; the
// chain uses two of them (the input clipper's emphasis pair, the equaliser's high-pass).
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), run in transposed direct form II:
//   y = b0 x + s1;  s1 = b1 x + s2 - a1 y;  s2 = b2 x - a2 y.
// process takes its input and gives its output through single precision (float); coefficients and states
// are double. fc: frequency in cycles per sample (0 < fc < 0.5); q > 0; gainDb: dB, used by the peak and the
// shelves, whose cut branch (gainDb < 0) is the exact inverse of the boost branch. No latency.
// A new object is the identity until the first configure or set.

#include "lanes.h"

namespace zelvarin::dsp {

// Response of a design.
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

template <typename T> struct biquadCoefficients
{
  T b0, b1, b2, a1, a2;
};

// Any thread. The pre-warped frequency K = tan(pi fc).
double prewarp(double fc);

// Any thread. The high-pass design from K, for T = double or side by side in the lanes of a vector.
template <typename T> biquadCoefficients<T> highpassOf(T K, double q)
{
  const T K2 = K * K;
  const T norm = 1.0 / (1.0 + K / q + K2);
  return {1.0 * norm, -2.0 * norm, 1.0 * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
}

// Any thread. The low shelf's design. The numerator's middle term is V*K/q (not sqrt(2V)*K): with q = 0.707
// the shelf overshoots slightly in the transition band, the shape the input clipper's emphasis pair is voiced
// with.
biquadCoefficients<double> lowShelfOf(double fc, double q, double gainDb);

// Any thread. The design of any type, with V = 10^(|gainDb| / 20) and K = tan(pi fc); false, leaving c as it
// is, for a type outside 0..6. The high-pass and the low shelf are the designs above, bit for bit.
bool biquadDesign(int type, double fc, double q, double gainDb, biquadCoefficients<double>& c);

template <typename T = double> class biquad
{
public:
  // Audio thread, no allocation. Stores the four values and designs the type at fc, q and gainDb (the same
  // design in every lane); s1 and s2 are kept so a running filter can be re-tuned without a transient. A type
  // outside 0..6 leaves the coefficients as they were.
  void configure(int newType, double newFc, double newQ, double newGainDb)
  {
    type = newType;
    fc = newFc;
    q = newQ;
    gainDb = newGainDb;
    biquadCoefficients<double> c{};
    if (biquadDesign(type, fc, q, gainDb, c))
    {
      const T l{};
      set({splat(c.b0, l), splat(c.b1, l), splat(c.b2, l), splat(c.a1, l), splat(c.a2, l)});
    }
  }

  // Audio thread, no allocation. Takes a design; the states are kept.
  void set(const biquadCoefficients<T>& c)
  {
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
    a1 = c.a1;
    a2 = c.a2;
  }

  // Audio thread, no allocation. One sample in, one out, in double precision.
  T step(T x) { return stepWith(x, {b0, b1, b2, a1, a2}); }
  // Audio thread, no allocation. The step with its input and output rounded to single precision.
  T process(T x) { return throughFloat(step(throughFloat(x))); }
  // The same two with a design for this sample alone, leaving the filter's own as it is.
  T stepWith(T x, const biquadCoefficients<T>& c)
  {
    const T y = c.b0 * x + s1;
    s1 = c.b1 * x + s2 - c.a1 * y;
    s2 = c.b2 * x - c.a2 * y;
    return y;
  }
  T processWith(T x, const biquadCoefficients<T>& c) { return throughFloat(stepWith(throughFloat(x), c)); }

  // The design values of the last configure (set leaves them alone); a new object is a pass-through whose
  // values say a low-pass at fc = 0.5 that was never designed (it would need tan(pi/2)).
  int type = kBiquadLowpass;
  T b0 = T{} + 1.0, b1{}, b2{}, a1{}, a2{};
  double fc = 0.5, q = 0.707, gainDb = 0.0;
  T s1{}, s2{};
};

} // namespace zelvarin::dsp

#pragma once
// The second-order passive sections' common core: the bilinear transform (no pre-warp) of
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// and its direct form I, the sum scaled by the reciprocal of A0 (taken once per design, so that no sample
// waits on a division):
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) * (1 / A0).
// k in 1/s. No latency. Every field starts at 0.

#include "lanes.h"

namespace zelvarin::dsp {

// The six coefficients of a design, of one section (T = double) or of several side by side (T a vector of
// doubles: each lane takes the same operations, so it has the bits of the scalar design).
template <typename T> struct sosCoefficients
{
  T B0, B1, B2, A0, A1, A2;
};

// Any thread. The coefficients from the analog polynomial's.
template <typename T> sosCoefficients<T> bilinearOf(T n0, T n1, T n2, T d0, T d1, T d2, T k)
{
  const T kk = k * k;
  return {n0 + n1 * k + n2 * kk, 2.0 * (n0 - n2 * kk), n0 - n1 * k + n2 * kk,
          d0 + d1 * k + d2 * kk, 2.0 * (d0 - d2 * kk), d0 - d1 * k + d2 * kk};
}

// A section on lanes of type T (double, or stereoLanes).
template <typename T = double> class secondOrderSection
{
public:
  template <typename U> using coefficients = sosCoefficients<U>;

  // Audio thread, no allocation. Takes a design; the history is kept.
  void set(const sosCoefficients<T>& c) { set(c, 1.0 / c.A0); }
  // The same with the reciprocal of A0 already taken (r0 = 1 / c.A0, as set takes it).
  void set(const sosCoefficients<T>& c, T r0)
  {
    B0 = c.B0;
    B1 = c.B1;
    B2 = c.B2;
    A0 = c.A0;
    A1 = c.A1;
    A2 = c.A2;
    R0 = r0;
  }

  // Audio thread, no allocation. One sample in, one out.
  T step(T x) { return stepWith(x, {B0, B1, B2, A0, A1, A2}, R0); }
  // The same step with a design for this sample alone (r0 = 1 / c.A0), leaving the section's own as it is.
  T stepWith(T x, const sosCoefficients<T>& c, T r0)
  {
    const T y = (c.B0 * x + c.B1 * x1 + c.B2 * x2 - c.A1 * y1 - c.A2 * y2) * r0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  T B0{}, B1{}, B2{}, A0{}, A1{}, A2{};
  T R0{}; // 1 / A0
  T x1{}, x2{}, y1{}, y2{};
};

} // namespace zelvarin::dsp

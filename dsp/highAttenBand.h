#pragma once
// Passive-style high attenuation: a first-order low-pass. Bilinear transform (no pre-warp) of
//   H(s) = N0 / (D0 + D1 s),  N0 = D0 = 0.302480338777979 + 0.0302480338777979 t,  D1 = 2.84331518451301e-05 t,
//   s = k (1 - z^-1) / (1 + z^-1);  direct form I:  y[n] = (B0 x[n] + B1 x[n-1] - A1 y[n-1]) * (1 / A0),
// the reciprocal taken once per design.
// B0 = B1 = N0: gain exactly 1 at DC and a zero at the Nyquist frequency of the rate it runs at. A larger t
// or a larger frequency position moves the corner down.
// Arguments: k = frequency position (10 .. 1) times the host sample rate in Hz (1/s), also when the section
// runs at twice that rate; t = attenuation position 0.1 .. 0.99. No latency.
// Every field starts at 0: update or set must run before the first step.

namespace zelvarin::dsp {

template <typename T> struct firstOrderCoefficients
{
  T B0, B1, A0, A1;
};

template <typename T = double> class highAttenBand
{
public:
  template <typename U> using coefficients = firstOrderCoefficients<U>;

  // Any thread. The design, for U = double or side by side in the lanes of a vector.
  template <typename U> static firstOrderCoefficients<U> design(U k, U t)
  {
    const U n0 = 0.302480338777979 + 0.0302480338777979 * t;
    const double n1 = 0.0;
    const U d0 = n0;
    const U d1 = 2.84331518451301e-05 * t;
    return {n0 + n1 * k, n0 - n1 * k, d0 + d1 * k, d0 - d1 * k};
  }

  // Audio thread, no allocation. Takes a design; the history is kept.
  void set(const firstOrderCoefficients<T>& c) { set(c, 1.0 / c.A0); }
  // The same with the reciprocal of A0 already taken (r0 = 1 / c.A0, as set takes it).
  void set(const firstOrderCoefficients<T>& c, T r0)
  {
    B0 = c.B0;
    B1 = c.B1;
    A0 = c.A0;
    A1 = c.A1;
    R0 = r0;
  }
  // Audio thread, no allocation. Recomputes the coefficients; the history is kept.
  void update(T k, T t) { set(design(k, t)); }

  // Audio thread, no allocation. One sample in, one out.
  T step(T x) { return stepWith(x, {B0, B1, A0, A1}, R0); }
  // The same step with a design for this sample alone (r0 = 1 / c.A0), leaving the section's own as it is.
  T stepWith(T x, const firstOrderCoefficients<T>& c, T r0)
  {
    const T y = (c.B0 * x + c.B1 * x1 - c.A1 * y1) * r0;
    x1 = x;
    y1 = y;
    return y;
  }

  T B0{}, B1{}, A0{}, A1{};
  T R0{}; // 1 / A0
  T x1{}, y1{};
};

} // namespace zelvarin::dsp

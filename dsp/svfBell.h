#pragma once
// Mid bell: a peaking filter built as a trapezoidal-integrated state-variable filter, run at twice the host
// rate. Design, with fs the host rate in Hz (the bell is tuned for 2 * fs):
//   A = 10^(gainDb / 40);  w = tan(pi * freqHz / (2 fs));  r = 1 / (A Q);  m1 = r (A^2 - 1);
//   a1 = 1 / (1 + w (w + r));  a2 = a1 w;  a3 = a2 w.
// Per sample: d = x - s2;  y1 = a1 s1 + a2 d;  y2 = s2 + a2 s1 + a3 d;  s1 = 2 y1 - s1;  s2 = 2 y2 - s2;
//   output x + m1 y1  (y1 is the band-pass output of the SVF with damping r).
// The states advance in the expanded form of the same update, whose chain from one sample's states to the
// next's is shorter:  s1 = (2 a1 - 1) s1 + 2 a2 d;  s2 = (1 - 2 a3) s2 + (2 a2 s1 + 2 a3 x)  (old s1 on the right).
// Gain A^2 (= gainDb in dB) at freqHz, 1 at DC and at the Nyquist frequency of 2 fs; 0 dB is the identity.
// Units: gainDb in dB, freqHz in Hz (0 < freqHz < fs), Q > 0. No latency.

#include <cmath>

namespace zelvarin::dsp {

template <typename T> struct svfCoefficients
{
  T A, m1, a1, a2, a3;
};

// What a step takes of a design: a1, a2 and m1 as they are, and the expanded update's factors 2 a1 - 1, 2 a2,
// 2 a3 and 1 - 2 a3.
template <typename T> struct svfFactors
{
  T a1, a2, m1, c1, k2, k3, c2;
};

template <typename T = double> struct svfBell
{
  template <typename U> using coefficients = svfCoefficients<U>;

  T a1{}, a2{}, a3{}, m1{}, A = T{} + 1.0, s1{}, s2{};
  // The expanded update's factors: 2 a1 - 1, 2 a2, 2 a3 and 1 - 2 a3 (the identity's until the first design).
  T c1 = T{} - 1.0, k2{}, k3{}, c2 = T{} + 1.0;

  // Any thread. The design from its two transcendental parts, gainFactor = 10^(gainDb / 40) and
  // w = tan(freqHz / (2 fs) * pi), for U = double or side by side in the lanes of a vector.
  template <typename U> static svfCoefficients<U> designOf(U gainFactor, U w, double Q)
  {
    const U r = 1.0 / (gainFactor * Q);
    const U a1 = 1.0 / (1.0 + w * (w + r));
    const U a2 = a1 * w;
    return {gainFactor, r * (gainFactor * gainFactor - 1.0), a1, a2, a2 * w};
  }

  // Audio thread, no allocation. Takes a design; the states are kept.
  void set(const svfCoefficients<T>& c)
  {
    A = c.A;
    m1 = c.m1;
    a1 = c.a1;
    a2 = c.a2;
    a3 = c.a3;
    const svfFactors<T> f = factorsOf(c);
    c1 = f.c1;
    k2 = f.k2;
    k3 = f.k3;
    c2 = f.c2;
  }
  // Audio thread, no allocation (T = double). Recomputes the coefficients; the states are kept.
  void update(double gainDb, double freqHz, double Q, double fs)
  {
    const double pi = 3.14159265358979323846;
    set(designOf(std::pow(10.0, gainDb / 40.0), std::tan(freqHz / (2.0 * fs) * pi), Q));
  }

  // Any thread. The factors set takes from a design.
  template <typename U> static svfFactors<U> factorsOf(const svfCoefficients<U>& c)
  {
    const U k3 = 2.0 * c.a3;
    return {c.a1, c.a2, c.m1, 2.0 * c.a1 - 1.0, 2.0 * c.a2, k3, 1.0 - k3};
  }

  // Audio thread, no allocation. One double-rate sample in, one out.
  T step(T x) { return stepWith(x, {a1, a2, m1, c1, k2, k3, c2}); }
  // The same step with a design's factors for this sample alone, leaving the bell's own as they are.
  T stepWith(T x, const svfFactors<T>& f)
  {
    const T d = x - s2;
    const T y1 = f.a1 * s1 + f.a2 * d;
    const T next2 = f.c2 * s2 + (f.k2 * s1 + f.k3 * x);
    s1 = f.c1 * s1 + f.k2 * d;
    s2 = next2;
    return x + f.m1 * y1;
  }
};

} // namespace zelvarin::dsp

#pragma once
// Mid bell: a peaking filter built as a trapezoidal-integrated state-variable filter, run at twice the host
// rate. Design, with fs the host rate in Hz (the bell is tuned for 2 * fs):
//   A = 10^(gainDb / 40);  w = tan(pi * freqHz / (2 fs));  r = 1 / (A Q);  m1 = r (A^2 - 1);
//   a1 = 1 / (1 + w (w + r));  a2 = a1 w;  a3 = a2 w.
// Per sample: d = x - s2;  y1 = a1 s1 + a2 d;  y2 = s2 + a2 s1 + a3 d;  s1 = 2 y1 - s1;  s2 = 2 y2 - s2;
//   output x + m1 y1  (y1 is the band-pass output of the SVF with damping r).
// Gain A^2 (= gainDb in dB) at freqHz, 1 at DC and at the Nyquist frequency of 2 fs; 0 dB is the identity.
// Units: gainDb in dB, freqHz in Hz (0 < freqHz < fs), Q > 0. No latency.
struct svfBell
{
  double a1 = 0.0, a2 = 0.0, a3 = 0.0, m1 = 0.0, A = 1.0, s1 = 0.0, s2 = 0.0;

  // Audio thread, no allocation. Recomputes the coefficients; the states are kept.
  void update(double gainDb, double freqHz, double Q, double fs);
  // Audio thread, no allocation. The same design from its two transcendental parts, made elsewhere (a run of
  // them at a time): gainFactor = 10^(gainDb / 40) and w = tan(freqHz / (2 fs) * pi).
  void design(double gainFactor, double w, double Q);

  template <typename T> struct coefficients
  {
    T A, m1, a1, a2, a3;
  };
  // Any thread. The design from its parts, for T = double or side by side in the lanes of a vector.
  template <typename T> static coefficients<T> designOf(T gainFactor, T w, double Q)
  {
    const T r = 1.0 / (gainFactor * Q);
    const T a1 = 1.0 / (1.0 + w * (w + r));
    const T a2 = a1 * w;
    return {gainFactor, r * (gainFactor * gainFactor - 1.0), a1, a2, a2 * w};
  }
  // Audio thread, no allocation. Takes a design made elsewhere; the states are kept.
  void set(const coefficients<double>& c)
  {
    A = c.A;
    m1 = c.m1;
    a1 = c.a1;
    a2 = c.a2;
    a3 = c.a3;
  }

  // Audio thread, no allocation. One double-rate sample in, one out.
  double process(double x);
};

// Inline: the chain calls it on every sample.
inline double svfBell::process(double x)
{
  const double d = x - s2;
  const double y1 = a1 * s1 + a2 * d;
  const double y2 = s2 + a2 * s1 + a3 * d;
  s1 = 2.0 * y1 - s1;
  s2 = 2.0 * y2 - s2;
  return x + m1 * y1;
}

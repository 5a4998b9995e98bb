#pragma once
// Passive-style high attenuation: a first-order low-pass. Bilinear transform (no pre-warp) of
//   H(s) = N0 / (D0 + D1 s),  N0 = D0 = 0.302480338777979 + 0.0302480338777979 t,  D1 = 2.84331518451301e-05 t,
//   s = k (1 - z^-1) / (1 + z^-1);  direct form I:  y[n] = (B0 x[n] + B1 x[n-1] - A1 y[n-1]) / A0.
// B0 = B1 = N0: gain exactly 1 at DC and a zero at the Nyquist frequency of the rate it runs at. A larger t
// or a larger frequency position moves the corner down.
// Arguments: k = frequency position (10 .. 1) times the host sample rate in Hz (1/s), also when the section
// runs at twice that rate; t = attenuation position 0.1 .. 0.99. No latency.
// Every field starts at 0: update must run before the first process.
class highAttenBand
{
public:
  // Audio thread, no allocation. Recomputes the coefficients; the history is kept.
  void update(double k, double t);

  template <typename T> struct coefficients
  {
    T A0, A1, B0, B1;
  };
  // Any thread. The design update makes, for T = double or side by side in the lanes of a vector.
  template <typename T> static coefficients<T> design(T k, T t)
  {
    const T n0 = 0.302480338777979 + 0.0302480338777979 * t;
    const double n1 = 0.0;
    const T d0 = n0;
    const T d1 = 2.84331518451301e-05 * t;
    return {d0 + d1 * k, d0 - d1 * k, n0 + n1 * k, n0 - n1 * k};
  }
  // Audio thread, no allocation. Takes a design made elsewhere; the history is kept.
  void set(const coefficients<double>& c)
  {
    A0 = c.A0;
    A1 = c.A1;
    B0 = c.B0;
    B1 = c.B1;
  }
  // Audio thread, no allocation.
  double process(double x);

  double A0 = 0.0, A1 = 0.0, B0 = 0.0, B1 = 0.0;
  double x1 = 0.0, y1 = 0.0;
};

// Inline: the chain calls it on every sample.
inline double highAttenBand::process(double x)
{
  const double y = (B0 * x + B1 * x1 - A1 * y1) / A0;
  x1 = x;
  y1 = y;
  return y;
}

#pragma once
// The second-order passive sections' common core: the bilinear transform (no pre-warp) of
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// and its direct form I with the division by A0 on every sample:
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) / A0.
// k in 1/s. No latency. Every field starts at 0.
// A scalar as T: itself, or the same value in every lane (0 + x is x exactly).
inline double splat(double x, double) { return x; }
template <typename T> T splat(double x, T) { return T{} + x; }

class secondOrderSection
{
public:
  // The six coefficients of a design, of one section (T = double) or of several side by side (T a vector of
  // doubles: each lane takes the same operations, so it has the bits of the scalar design).
  template <typename T> struct coefficients
  {
    T B0, B1, B2, A0, A1, A2;
  };

  // Any thread. The coefficients from the analog polynomial's.
  template <typename T> static coefficients<T> bilinearOf(T n0, T n1, T n2, T d0, T d1, T d2, T k)
  {
    const T kk = k * k;
    return {n0 + n1 * k + n2 * kk, 2.0 * (n0 - n2 * kk), n0 - n1 * k + n2 * kk,
            d0 + d1 * k + d2 * kk, 2.0 * (d0 - d2 * kk), d0 - d1 * k + d2 * kk};
  }

  // Audio thread, no allocation. The coefficients from the analog polynomial's; the history is kept.
  void bilinear(double n0, double n1, double n2, double d0, double d1, double d2, double k)
  {
    set(bilinearOf(n0, n1, n2, d0, d1, d2, k));
  }

  // Audio thread, no allocation. Takes a design made elsewhere; the history is kept.
  void set(const coefficients<double>& c)
  {
    B0 = c.B0;
    B1 = c.B1;
    B2 = c.B2;
    A0 = c.A0;
    A1 = c.A1;
    A2 = c.A2;
  }

  // Audio thread, no allocation.
  double step(double x)
  {
    const double y = (B0 * x + B1 * x1 + B2 * x2 - A1 * y1 - A2 * y2) / A0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }

  double A0 = 0.0, A1 = 0.0, A2 = 0.0, B0 = 0.0, B1 = 0.0, B2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

#pragma once
#include "secondOrderSection.h"

// Passive-style low section: low boost and low attenuation at one shared frequency, with the resonant dip
// between them. Bilinear transform (no pre-warp) of the analog model
//   H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2),  s = k (1 - z^-1) / (1 + z^-1),
// whose coefficients are fixed polynomials in t and g (lowBandModel below); direct form I:
//   y[n] = (B0 x[n] + B1 x[n-1] + B2 x[n-2] - A1 y[n-1] - A2 y[n-2]) * (1 / A0),   output = y[n] * 10^0.35.
// The history keeps the unscaled y; the factor 10^0.35 (+7 dB) is applied on the way out only.
// Arguments: k = frequency position (10 lowest .. 1 highest) times the host sample rate in Hz (1/s);
// t = 0.999 - attenuation position (0 .. 0.989); g = boost position (0.01 .. 0.9). No latency.
// Every field starts at 0: update or set must run before the first process (A0 = 0 until then).

namespace zelvarin::dsp {

namespace lowBandModel {
// Analog coefficient = c1 + ct*t + cg*g + ctg*t*g + cgg*g^2 + ctgg*t*g^2.
struct polyTG
{
  double c1, ct, cg, ctg, cgg, ctgg;

  template <typename T> T at(T t, T g) const
  {
    const T gg = g * g;
    return c1 + ct * t + cg * g + ctg * t * g + cgg * gg + ctgg * t * gg;
  }
};

constexpr polyTG kN0 = {1.16103126444245e-05, 0.0, 0.0013204606795354, -0.00118934910016056, -0.00126863904017126,
                        0.00113271342872434};
constexpr polyTG kN1 = {3.48309379332735e-08,  -3.48309379332735e-08, 4.69962801577729e-07,
                        -3.93334738124528e-07, -4.8253592063657e-07,  4.07776834340763e-07};
constexpr polyTG kN2 = {
  0.0, 0.0, 2.29884190359605e-10, -2.29884190359605e-10, -2.2427725888742e-10, 2.2427725888742e-10};
constexpr polyTG kD0 = {0.00146066228417576,  -0.0013054522266048,  -6.25824169370199e-05,
                        5.66356714362171e-05, -0.00126863904017126, 0.00113271342872434};
constexpr polyTG kD1 = {4.65630172712859e-07, -4.65630172712859e-07, 9.62253083905759e-06,
                        -8.5981444590893e-06, -9.61062035735455e-06, 8.63127632687948e-06};
constexpr polyTG kD2 = {
  0.0, 0.0, 3.07315913990487e-09, -3.07315913990487e-09, -2.9380320914252e-09, 2.9380320914252e-09};
} // namespace lowBandModel

template <typename T = double> class lowBand : public secondOrderSection<T>
{
public:
  // Any thread. The design, for U = double or side by side in the lanes of a vector.
  template <typename U> static sosCoefficients<U> design(U k, U t, U g)
  {
    using namespace lowBandModel;
    return bilinearOf(kN0.at(t, g), kN1.at(t, g), kN2.at(t, g), kD0.at(t, g), kD1.at(t, g), kD2.at(t, g), k);
  }
  // Any thread. The same in two steps, for a sweep of k at fixed t and g: the analog polynomials' values
  // (n0, n1, n2, d0, d1, d2), then the bilinear step. Same bits as design.
  static void analogOf(double t, double g, double analog[6])
  {
    using namespace lowBandModel;
    analog[0] = kN0.at(t, g);
    analog[1] = kN1.at(t, g);
    analog[2] = kN2.at(t, g);
    analog[3] = kD0.at(t, g);
    analog[4] = kD1.at(t, g);
    analog[5] = kD2.at(t, g);
  }
  template <typename U> static sosCoefficients<U> designFromAnalog(const double analog[6], U k)
  {
    return bilinearOf(splat(analog[0], k), splat(analog[1], k), splat(analog[2], k), splat(analog[3], k),
                      splat(analog[4], k), splat(analog[5], k), k);
  }

  // Audio thread, no allocation. Recomputes the coefficients; the history is kept.
  void update(T k, T t, T g) { this->set(design(k, t, g)); }
  // Audio thread, no allocation.
  T process(T x) { return this->step(x) * kOutputGain; }

  // +7 dB: brings the network's in-band loss back towards unity.
  static constexpr double kOutputGain = 2.2387211385683394; // 10^0.35
};

} // namespace zelvarin::dsp

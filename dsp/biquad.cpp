#include "biquad.h"

#include <cmath>

namespace zelvarin::dsp {

namespace {
constexpr double kPi = 3.14159265358979323846;
} // namespace

double prewarp(double fc) { return std::tan(kPi * fc); }

biquadCoefficients<double> lowShelfOf(double fc, double q, double gainDb)
{
  const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
  const double K = prewarp(fc);
  const double K2 = K * K;
  if (gainDb >= 0.0)
  {
    const double norm = 1.0 / (1.0 + K / q + K2);
    return {(1.0 + V * K / q + V * K2) * norm, 2.0 * (V * K2 - 1.0) * norm, (1.0 - V * K / q + V * K2) * norm,
            2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
  }
  const double norm = 1.0 / (1.0 + V * K / q + V * K2);
  return {(1.0 + K / q + K2) * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm, 2.0 * (V * K2 - 1.0) * norm,
          (1.0 - V * K / q + V * K2) * norm};
}

} // namespace zelvarin::dsp

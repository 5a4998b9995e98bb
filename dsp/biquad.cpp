/*
 * Turns a response type, frequency, q and gain into second-order coefficients already divided by
 * a0, as the biquad class's step expects. biquadDesign is the entry point: it hands the high-pass
 * and low shelf to functions of their own and builds the other five responses itself from tan(pi
 * fc) and a linear gain. Nothing here keeps state between calls.
 */
#include "biquad.h"

#include <cmath>

namespace zelvarin::dsp {

namespace {
constexpr double kPi = 3.14159265358979323846;
} // namespace

double prewarp(double fc) { return std::tan(kPi * fc); }

biquadCoefficients<double> lowShelfOf(double fc, double q, double gainDb)
{
  // The magnitude is taken, so V is at least 1: +20 dB and -20 dB both give 10, and the sign only
  // picks the branch.
  const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
  const double K = prewarp(fc);
  const double K2 = K * K;
  if (gainDb >= 0.0)
  {
    const double norm = 1.0 / (1.0 + K / q + K2);
    return {(1.0 + V * K / q + V * K2) * norm, 2.0 * (V * K2 - 1.0) * norm, (1.0 - V * K / q + V * K2) * norm,
            2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
  }
  // The cut swaps the boost's numerator and denominator, so the divisor carries V: the gain at DC
  // is 1/V, and at Nyquist still 1.
  const double norm = 1.0 / (1.0 + V * K / q + V * K2);
  return {(1.0 + K / q + K2) * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm, 2.0 * (V * K2 - 1.0) * norm,
          (1.0 - V * K / q + V * K2) * norm};
}

bool biquadDesign(int type, double fc, double q, double gainDb, biquadCoefficients<double>& c)
{
  if (type == kBiquadHighpass)
  {
    c = highpassOf(prewarp(fc), q);
    return true;
  }
  if (type == kBiquadLowShelf)
  {
    c = lowShelfOf(fc, q, gainDb);
    return true;
  }
  const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
  const double K = prewarp(fc);
  const double K2 = K * K;
  const bool boost = gainDb >= 0.0;
  // Serves the responses whose poles do not depend on V; the two cut branches below form their own
  // divisor.
  const double norm = 1.0 / (1.0 + K / q + K2);
  switch (type)
  {
  case kBiquadLowpass:
    c = {K2 * norm, 2.0 * K2 * norm, K2 * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
    return true;
  case kBiquadBandpass:
    // b0 and b2 cancel, which gives zeros at DC and Nyquist; at fc the gain is 1.
    c = {K / q * norm, 0.0, -K / q * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
    return true;
  case kBiquadNotch:
    c = {(1.0 + K2) * norm, 2.0 * (K2 - 1.0) * norm, (1.0 + K2) * norm, 2.0 * (K2 - 1.0) * norm,
         (1.0 - K / q + K2) * norm};
    return true;
  case kBiquadPeak:
    if (boost)
      c = {(1.0 + V * K / q + K2) * norm, 2.0 * (K2 - 1.0) * norm, (1.0 - V * K / q + K2) * norm,
           2.0 * (K2 - 1.0) * norm, (1.0 - K / q + K2) * norm};
    else
    {
      const double cut = 1.0 / (1.0 + V * K / q + K2);
      c = {(1.0 + K / q + K2) * cut, 2.0 * (K2 - 1.0) * cut, (1.0 - K / q + K2) * cut, 2.0 * (K2 - 1.0) * cut,
           (1.0 - V * K / q + K2) * cut};
    }
    return true;
  case kBiquadHighShelf:
    // V weighs the terms without K2, so a boost leaves DC at 1 and raises Nyquist to V.
    if (boost)
      c = {(V + V * K / q + K2) * norm, 2.0 * (K2 - V) * norm, (V - V * K / q + K2) * norm, 2.0 * (K2 - 1.0) * norm,
           (1.0 - K / q + K2) * norm};
    else
    {
      const double cut = 1.0 / (V + V * K / q + K2);
      c = {(1.0 + K / q + K2) * cut, 2.0 * (K2 - 1.0) * cut, (1.0 - K / q + K2) * cut, 2.0 * (K2 - V) * cut,
           (V - V * K / q + K2) * cut};
    }
    return true;
  default: return false;
  }
}

} // namespace zelvarin::dsp

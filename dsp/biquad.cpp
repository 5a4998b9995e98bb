#include "biquad.h"

#include <cmath>

biquad::biquad()
  : type(kBiquadLowpass), b0(1.0), b1(0.0), b2(0.0), a1(0.0), a2(0.0), fc(0.5), q(0.707), gainDb(0.0), s1(0.0), s2(0.0)
{
}

void biquad::configure(int newType, double newFc, double newQ, double newGainDb)
{
  type = newType;
  fc = newFc;
  q = newQ;
  gainDb = newGainDb;

  const double pi = 3.14159265358979323846;
  const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
  const double K = std::tan(pi * fc);
  const double K2 = K * K;
  const bool boost = gainDb >= 0.0;
  double norm;

  switch (type)
  {
  case kBiquadLowpass:
    norm = 1.0 / (1.0 + K / q + K2);
    b0 = K2 * norm;
    b1 = 2.0 * K2 * norm;
    b2 = K2 * norm;
    a1 = 2.0 * (K2 - 1.0) * norm;
    a2 = (1.0 - K / q + K2) * norm;
    break;
  case kBiquadHighpass:
    norm = 1.0 / (1.0 + K / q + K2);
    b0 = 1.0 * norm;
    b1 = -2.0 * norm;
    b2 = 1.0 * norm;
    a1 = 2.0 * (K2 - 1.0) * norm;
    a2 = (1.0 - K / q + K2) * norm;
    break;
  case kBiquadBandpass:
    norm = 1.0 / (1.0 + K / q + K2);
    b0 = K / q * norm;
    b1 = 0.0;
    b2 = -K / q * norm;
    a1 = 2.0 * (K2 - 1.0) * norm;
    a2 = (1.0 - K / q + K2) * norm;
    break;
  case kBiquadNotch:
    norm = 1.0 / (1.0 + K / q + K2);
    b0 = (1.0 + K2) * norm;
    b1 = 2.0 * (K2 - 1.0) * norm;
    b2 = (1.0 + K2) * norm;
    a1 = 2.0 * (K2 - 1.0) * norm;
    a2 = (1.0 - K / q + K2) * norm;
    break;
  case kBiquadPeak:
    if (boost)
    {
      norm = 1.0 / (1.0 + K / q + K2);
      b0 = (1.0 + V * K / q + K2) * norm;
      b1 = 2.0 * (K2 - 1.0) * norm;
      b2 = (1.0 - V * K / q + K2) * norm;
      a1 = 2.0 * (K2 - 1.0) * norm;
      a2 = (1.0 - K / q + K2) * norm;
    }
    else
    {
      norm = 1.0 / (1.0 + V * K / q + K2);
      b0 = (1.0 + K / q + K2) * norm;
      b1 = 2.0 * (K2 - 1.0) * norm;
      b2 = (1.0 - K / q + K2) * norm;
      a1 = 2.0 * (K2 - 1.0) * norm;
      a2 = (1.0 - V * K / q + K2) * norm;
    }
    break;
  case kBiquadLowShelf:
    // The numerator's middle term is V*K/q (not sqrt(2V)*K): with q = 0.707 the shelf overshoots slightly in
    // the transition band, the shape the input clipper's emphasis pair is voiced with.
    if (boost)
    {
      norm = 1.0 / (1.0 + K / q + K2);
      b0 = (1.0 + V * K / q + V * K2) * norm;
      b1 = 2.0 * (V * K2 - 1.0) * norm;
      b2 = (1.0 - V * K / q + V * K2) * norm;
      a1 = 2.0 * (K2 - 1.0) * norm;
      a2 = (1.0 - K / q + K2) * norm;
    }
    else
    {
      norm = 1.0 / (1.0 + V * K / q + V * K2);
      b0 = (1.0 + K / q + K2) * norm;
      b1 = 2.0 * (K2 - 1.0) * norm;
      b2 = (1.0 - K / q + K2) * norm;
      a1 = 2.0 * (V * K2 - 1.0) * norm;
      a2 = (1.0 - V * K / q + V * K2) * norm;
    }
    break;
  case kBiquadHighShelf:
    if (boost)
    {
      norm = 1.0 / (1.0 + K / q + K2);
      b0 = (V + V * K / q + K2) * norm;
      b1 = 2.0 * (K2 - V) * norm;
      b2 = (V - V * K / q + K2) * norm;
      a1 = 2.0 * (K2 - 1.0) * norm;
      a2 = (1.0 - K / q + K2) * norm;
    }
    else
    {
      norm = 1.0 / (V + V * K / q + K2);
      b0 = (1.0 + K / q + K2) * norm;
      b1 = 2.0 * (K2 - 1.0) * norm;
      b2 = (1.0 - K / q + K2) * norm;
      a1 = 2.0 * (K2 - V) * norm;
      a2 = (V - V * K / q + K2) * norm;
    }
    break;
  default: break;
  }
}

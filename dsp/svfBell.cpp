#include "svfBell.h"

#include <cmath>

void svfBell::update(double gainDb, double freqHz, double Q, double fs)
{
  const double pi = 3.14159265358979323846;
  design(std::pow(10.0, gainDb / 40.0), std::tan(freqHz / (2.0 * fs) * pi), Q);
}

void svfBell::design(double gainFactor, double w, double Q)
{
  A = gainFactor;
  const double r = 1.0 / (A * Q);
  m1 = r * (A * A - 1.0);
  a1 = 1.0 / (1.0 + w * (w + r));
  a2 = a1 * w;
  a3 = a2 * w;
}

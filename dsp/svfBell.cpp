#include "svfBell.h"

#include <cmath>

void svfBell::update(double gainDb, double freqHz, double Q, double fs)
{
  const double pi = 3.14159265358979323846;
  A = std::pow(10.0, gainDb / 40.0);
  const double w = std::tan(freqHz / (2.0 * fs) * pi);
  const double r = 1.0 / (A * Q);
  m1 = r * (A * A - 1.0);
  a1 = 1.0 / (1.0 + w * (w + r));
  a2 = a1 * w;
  a3 = a2 * w;
}

double svfBell::process(double x)
{
  const double d = x - s2;
  const double y1 = a1 * s1 + a2 * d;
  const double y2 = s2 + a2 * s1 + a3 * d;
  s1 = 2.0 * y1 - s1;
  s2 = 2.0 * y2 - s2;
  return x + m1 * y1;
}

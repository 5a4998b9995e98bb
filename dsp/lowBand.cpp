/*
 * Redesigns the low section, reusing the six analog polynomial values while t and g stay
 * unchanged, so a sweep of k repeats only the bilinear step.
 */
#include "lowBand.h"

#include <cstring>

void lowBand::update(double k, double t, double g)
{
  // Compares bit patterns, so a NaN matches itself and -0.0 against 0.0 merely recomputes.
  if (!(analogValid && std::memcmp(&t, &tSeen, sizeof t) == 0 && std::memcmp(&g, &gSeen, sizeof g) == 0))
  {
    analogValid = true;
    tSeen = t;
    gSeen = g;
    analogOf(t, g, analog);
  }
  set(designFromAnalog(analog, k));
}

void lowBand::analogOf(double t, double g, double analog[6])
{
  using namespace lowBandModel;
  analog[0] = kN0.at(t, g);
  analog[1] = kN1.at(t, g);
  analog[2] = kN2.at(t, g);
  analog[3] = kD0.at(t, g);
  analog[4] = kD1.at(t, g);
  analog[5] = kD2.at(t, g);
}

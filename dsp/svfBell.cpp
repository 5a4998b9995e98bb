/*
 * Turns gain, frequency and Q into the bell's coefficients, keeping its states.
 */
#include "svfBell.h"

#include <cmath>

void svfBell::update(double gainDb, double freqHz, double Q, double fs)
{
  const double pi = 3.14159265358979323846;
  // At 12 dB the factor is 10^0.3 = 1.995, whose square is the peak gain, 3.98.
  design(std::pow(10.0, gainDb / 40.0), std::tan(freqHz / (2.0 * fs) * pi), Q);
}

void svfBell::design(double gainFactor, double w, double Q) { set(designOf(gainFactor, w, Q)); }

#include "highAttenBand.h"

void highAttenBand::update(double k, double t)
{
  const double n0 = 0.302480338777979 + 0.0302480338777979 * t;
  const double n1 = 0.0;
  const double d0 = n0;
  const double d1 = 2.84331518451301e-05 * t;

  B0 = n0 + n1 * k;
  B1 = n0 - n1 * k;
  A0 = d0 + d1 * k;
  A1 = d0 - d1 * k;
}


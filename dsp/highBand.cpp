#include "highBand.h"

namespace
{
constexpr double kN0 = -0.00351832443758613;
constexpr double kN1 = -2.42315123226797e-06;
constexpr double kN2[3] = {-5.68570106117114e-11, -9.90879243374448e-10, 6.81147611116674e-10}; // 1, g, g^2
constexpr double kD0 = 0.00351839480407488;
constexpr double kD1 = 2.42319969529262e-06;
constexpr double kD2[3] = {3.66592877326021e-10, 3.71429601811122e-10, -6.81161234068896e-10};
} // namespace

void highBand::update(double k, double g)
{
  const double gg = g * g;
  const double n2 = kN2[0] + kN2[1] * g + kN2[2] * gg;
  const double d2 = kD2[0] + kD2[1] * g + kD2[2] * gg;
  bilinear(kN0, kN1, n2, kD0, kD1, d2, k);
}


#include "lowBand.h"

#include <cstring>

namespace
{
// Analog coefficient = c1 + ct*t + cg*g + ctg*t*g + cgg*g^2 + ctgg*t*g^2.
struct polyTG
{
  double c1, ct, cg, ctg, cgg, ctgg;

  double at(double t, double g) const
  {
    const double gg = g * g;
    return c1 + ct * t + cg * g + ctg * t * g + cgg * gg + ctgg * t * gg;
  }
};

constexpr polyTG kN0 = {1.16103126444245e-05, 0.0, 0.0013204606795354, -0.00118934910016056,
                        -0.00126863904017126, 0.00113271342872434};
constexpr polyTG kN1 = {3.48309379332735e-08, -3.48309379332735e-08, 4.69962801577729e-07,
                        -3.93334738124528e-07, -4.8253592063657e-07, 4.07776834340763e-07};
constexpr polyTG kN2 = {0.0, 0.0, 2.29884190359605e-10, -2.29884190359605e-10, -2.2427725888742e-10,
                        2.2427725888742e-10};
constexpr polyTG kD0 = {0.00146066228417576, -0.0013054522266048, -6.25824169370199e-05, 5.66356714362171e-05,
                        -0.00126863904017126, 0.00113271342872434};
constexpr polyTG kD1 = {4.65630172712859e-07, -4.65630172712859e-07, 9.62253083905759e-06,
                        -8.5981444590893e-06, -9.61062035735455e-06, 8.63127632687948e-06};
constexpr polyTG kD2 = {0.0, 0.0, 3.07315913990487e-09, -3.07315913990487e-09, -2.9380320914252e-09,
                        2.9380320914252e-09};
} // namespace

void lowBand::update(double k, double t, double g)
{
  if (!(analogValid && std::memcmp(&t, &tSeen, sizeof t) == 0 && std::memcmp(&g, &gSeen, sizeof g) == 0))
  {
    analogValid = true;
    tSeen = t;
    gSeen = g;
    analog[0] = kN0.at(t, g);
    analog[1] = kN1.at(t, g);
    analog[2] = kN2.at(t, g);
    analog[3] = kD0.at(t, g);
    analog[4] = kD1.at(t, g);
    analog[5] = kD2.at(t, g);
  }
  bilinear(analog[0], analog[1], analog[2], analog[3], analog[4], analog[5], k);
}

#include "halfbandDecimator.h"

#include <cstring>

namespace zelvarin::dsp {

const double halfbandDecimator::kCoefs[16] = {0.316897, -0.101933, 0.056928, -0.036479, 0.0245,   -0.016631,
                                              0.011189, -0.007364, 0.00469,  -0.002862, 0.001653, -0.000891,
                                              0.000438, -0.000189, 0.000067, -0.000016};

halfbandDecimator::halfbandDecimator() : line{}, head(kSlack) {}

double halfbandDecimator::process(double older, double newer)
{
  const double* p = line + head;
  double sum = 0.5 * p[kCentre];
  for (int i = 0; i < 16; ++i)
    sum += kCoefs[i] * (p[30 - 2 * i] + p[32 + 2 * i]);
  const double y = 2.0 * sum;

  if (head < 2)
  {
    std::memmove(line + kSlack, line + head, (kLength - 2) * sizeof(double));
    head = kSlack;
  }
  head -= 2;
  line[head + 1] = older;
  line[head] = newer;
  return y;
}

void halfbandDecimator::clear()
{
  for (double& v : line)
    v = 0.0;
  head = kSlack;
}

} // namespace zelvarin::dsp

#include "halfbandFilter.h"

#include <cstring>

// Tap 64 is 0.5; taps 64 +- d carry, for odd d = 1, 3, ..., 63 in order, 0.317956, -0.105047, ...,
// -0.000005; every tap at an even distance from the centre is 0.
const double halfbandFilter::kTaps[halfbandFilter::kLength] = {
  0.0, -0.000005, 0.0, 0.000012, 0.0, -0.000025, 0.0, 0.000045, 0.0, -0.000075, 0.0, 0.000118, 0.0, -0.00018,
  0.0, 0.000264, 0.0, -0.000377, 0.0, 0.000524, 0.0, -0.000713, 0.0, 0.000954, 0.0, -0.001255, 0.0, 0.001627,
  0.0, -0.002082, 0.0, 0.002635, 0.0, -0.003301, 0.0, 0.004099, 0.0, -0.005051, 0.0, 0.006187, 0.0,
  -0.007542, 0.0, 0.009163, 0.0, -0.011119, 0.0, 0.013505, 0.0, -0.01647, 0.0, 0.020254, 0.0, -0.025272, 0.0,
  0.032309, 0.0, -0.043056, 0.0, 0.061915, 0.0, -0.105047, 0.0, 0.317956,
  0.5,
  0.317956, 0.0, -0.105047, 0.0, 0.061915, 0.0, -0.043056, 0.0, 0.032309, 0.0, -0.025272, 0.0, 0.020254, 0.0,
  -0.01647, 0.0, 0.013505, 0.0, -0.011119, 0.0, 0.009163, 0.0, -0.007542, 0.0, 0.006187, 0.0, -0.005051, 0.0,
  0.004099, 0.0, -0.003301, 0.0, 0.002635, 0.0, -0.002082, 0.0, 0.001627, 0.0, -0.001255, 0.0, 0.000954, 0.0,
  -0.000713, 0.0, 0.000524, 0.0, -0.000377, 0.0, 0.000264, 0.0, -0.00018, 0.0, 0.000118, 0.0, -0.000075, 0.0,
  0.000045, 0.0, -0.000025, 0.0, 0.000012, 0.0, -0.000005, 0.0};

halfbandFilter::halfbandFilter() : offset(1e-15), line{}, head(kSlack)
{
}

void halfbandFilter::shiftIn(double u)
{
  if (head == 0)
  {
    std::memmove(line + kSlack, line, (kLength - 1) * sizeof(double));
    head = kSlack;
  }
  line[--head] = u;
}

double halfbandFilter::process(double x)
{
  offset = -offset;
  shiftIn(x + offset);

  const double* p = line + head;
  double y = 0.5 * p[kCentre];
  for (int d = 1; d < kCentre; d += 2)
    y += kTaps[kCentre + d] * (p[kCentre - d] + p[kCentre + d]);
  return y - offset;
}

void halfbandFilter::push(double x)
{
  offset = -offset;
  shiftIn(x + offset);
}

void halfbandFilter::clear()
{
  for (double& v : line)
    v = 0.0;
  head = kSlack;
}

#include "halfbandFilter.h"

#include <cstring>

namespace zelvarin::dsp {

namespace {
// Outputs side by side, two to a register of the x86-64 baseline: each lane takes its own sum in the
// scalar order, so the bits are the same.
typedef double lanes __attribute__((vector_size(2 * sizeof(double))));

lanes load(const double* p)
{
  lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
} // namespace

// Tap 64 is 0.5; taps 64 +- d carry, for odd d = 1, 3, ..., 63 in order, 0.317956, -0.105047, ...,
// -0.000005; every tap at an even distance from the centre is 0.
const double halfbandFilter::kTaps[halfbandFilter::kLength] = {
  0.0, -0.000005, 0.0, 0.000012,  0.0, -0.000025, 0.0, 0.000045,  0.0, -0.000075, 0.0, 0.000118,  0.0, -0.00018,
  0.0, 0.000264,  0.0, -0.000377, 0.0, 0.000524,  0.0, -0.000713, 0.0, 0.000954,  0.0, -0.001255, 0.0, 0.001627,
  0.0, -0.002082, 0.0, 0.002635,  0.0, -0.003301, 0.0, 0.004099,  0.0, -0.005051, 0.0, 0.006187,  0.0, -0.007542,
  0.0, 0.009163,  0.0, -0.011119, 0.0, 0.013505,  0.0, -0.01647,  0.0, 0.020254,  0.0, -0.025272, 0.0, 0.032309,
  0.0, -0.043056, 0.0, 0.061915,  0.0, -0.105047, 0.0, 0.317956,  0.5, 0.317956,  0.0, -0.105047, 0.0, 0.061915,
  0.0, -0.043056, 0.0, 0.032309,  0.0, -0.025272, 0.0, 0.020254,  0.0, -0.01647,  0.0, 0.013505,  0.0, -0.011119,
  0.0, 0.009163,  0.0, -0.007542, 0.0, 0.006187,  0.0, -0.005051, 0.0, 0.004099,  0.0, -0.003301, 0.0, 0.002635,
  0.0, -0.002082, 0.0, 0.001627,  0.0, -0.001255, 0.0, 0.000954,  0.0, -0.000713, 0.0, 0.000524,  0.0, -0.000377,
  0.0, 0.000264,  0.0, -0.00018,  0.0, 0.000118,  0.0, -0.000075, 0.0, 0.000045,  0.0, -0.000025, 0.0, 0.000012,
  0.0, -0.000005, 0.0};

halfbandFilter::halfbandFilter() : offset(1e-15), line{}, head(kSlack) {}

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

void halfbandFilter::shiftInRun(const double* x, int n, double* offsets)
{
  if (head < n)
  {
    std::memmove(line + kSlack, line + head, (kLength - 1) * sizeof(double));
    head = kSlack;
  }
  // Locals, so that the stores into the line do not make the compiler reload them.
  double o = offset;
  double* out = line + head;
  for (int t = 0; t < n; ++t)
  {
    o = -o;
    offsets[t] = o;
    out[-1 - t] = x[t] + o;
  }
  offset = o;
  head -= n;
}

void halfbandFilter::processRunDecimated(const double* x, double* y, int n)
{
  double offsets[kSlack];
  shiftInRun(x, n, offsets);

  // Output i (for x[2i]) reads the line from s = n - 1 - 2i = 2q + 1 above the newest, q = n/2 - 1 - i: its
  // centre p[64] at an odd position, all its other taps at even ones. Split into the two phases, the values
  // of neighbouring outputs lie side by side.
  const double* base = line + head;
  const int half = n / 2;
  double even[kSlack / 2 + kCentre + 1], odd[kSlack / 2 + kCentre / 2 + 1];
  for (int m = 0; m < half + kCentre; ++m)
    even[m] = base[2 * m];
  for (int m = 0; m < half + kCentre / 2; ++m)
    odd[m] = base[2 * m + 1];

  int q = 0;
  for (; q + 8 <= half; q += 8)
  {
    const double* e = even + q + (kCentre + 1) / 2;
    const double* o = odd + q + kCentre / 2;
    lanes a0 = 0.5 * load(o), a1 = 0.5 * load(o + 2), a2 = 0.5 * load(o + 4), a3 = 0.5 * load(o + 6);
    for (int d = 1; d < kCentre; d += 2)
    {
      const double h = kTaps[kCentre + d];
      const int r = (d + 1) / 2; // p[64 - d] = e[-r + 1], p[64 + d] = e[r]
      a0 += h * (load(e - r + 1) + load(e + r));
      a1 += h * (load(e + 2 - r + 1) + load(e + 2 + r));
      a2 += h * (load(e + 4 - r + 1) + load(e + 4 + r));
      a3 += h * (load(e + 6 - r + 1) + load(e + 6 + r));
    }
    const lanes sums[4] = {a0, a1, a2, a3};
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < 2; ++l)
      {
        const int i = half - 1 - (q + 2 * k + l);
        y[i] = sums[k][l] - offsets[2 * i];
      }
  }
  for (; q < half; ++q)
  {
    const double* e = even + q + (kCentre + 1) / 2;
    double sum = 0.5 * odd[q + kCentre / 2];
    for (int d = 1; d < kCentre; d += 2)
    {
      const int r = (d + 1) / 2;
      sum += kTaps[kCentre + d] * (e[-r + 1] + e[r]);
    }
    const int i = half - 1 - q;
    y[i] = sum - offsets[2 * i];
  }
}

void halfbandFilter::processRun(const double* x, double* y, int n)
{
  double offsets[kSlack];
  shiftInRun(x, n, offsets);

  // The line for output t starts s = n - 1 - t values above the newest.
  const double* base = line + head;
  int s = 0;
  for (; s + 8 <= n; s += 8)
  {
    const double* p = base + s + kCentre;
    lanes a0 = 0.5 * load(p), a1 = 0.5 * load(p + 2), a2 = 0.5 * load(p + 4), a3 = 0.5 * load(p + 6);
    for (int d = 1; d < kCentre; d += 2)
    {
      const double h = kTaps[kCentre + d];
      a0 += h * (load(p - d) + load(p + d));
      a1 += h * (load(p + 2 - d) + load(p + 2 + d));
      a2 += h * (load(p + 4 - d) + load(p + 4 + d));
      a3 += h * (load(p + 6 - d) + load(p + 6 + d));
    }
    const lanes sums[4] = {a0, a1, a2, a3};
    for (int k = 0; k < 4; ++k)
      for (int l = 0; l < 2; ++l)
      {
        const int t = n - 1 - (s + 2 * k + l);
        y[t] = sums[k][l] - offsets[t];
      }
  }
  for (; s < n; ++s)
  {
    const double* p = base + s;
    double sum = 0.5 * p[kCentre];
    for (int d = 1; d < kCentre; d += 2)
      sum += kTaps[kCentre + d] * (p[kCentre - d] + p[kCentre + d]);
    y[n - 1 - s] = sum - offsets[n - 1 - s];
  }
}

void halfbandFilter::clear()
{
  for (double& v : line)
    v = 0.0;
  head = kSlack;
}

} // namespace zelvarin::dsp

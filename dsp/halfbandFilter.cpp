#include "halfbandFilter.h"

#include "lanes.h"

#include <cstring>

namespace zelvarin::dsp {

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

namespace {
// The sums of several outputs advance side by side, a tap pair at a time, each in the scalar order, so that the
// vectoriser takes several outputs at once with the same bits.
constexpr int kCentre = halfbandFilter::kCentre;

// Output s reads the line from p = base + s on.
ZELVARIN_CLONES void sumRun(const double* __restrict base, double* __restrict sums, int n)
{
  for (int s = 0; s < n; ++s)
    sums[s] = 0.5 * base[s + kCentre];
  for (int d = 1; d < kCentre; d += 2)
  {
    const double h = halfbandFilter::kTaps[kCentre + d];
    const double* before = base + kCentre - d;
    const double* after = base + kCentre + d;
    for (int s = 0; s < n; ++s)
      sums[s] += h * (before[s] + after[s]);
  }
}

// Output q of the decimated run: its centre odd[q + 32], its taps p[64 - d] = e[1 - r], p[64 + d] = e[r] with
// e = even + q + 32 and r = (d + 1) / 2.
ZELVARIN_CLONES void sumDecimated(const double* __restrict even, const double* __restrict odd, double* __restrict sums,
                                  int half)
{
  for (int q = 0; q < half; ++q)
    sums[q] = 0.5 * odd[q + kCentre / 2];
  for (int d = 1; d < kCentre; d += 2)
  {
    const double h = halfbandFilter::kTaps[kCentre + d];
    const int r = (d + 1) / 2;
    const double* before = even + (kCentre + 1) / 2 - r + 1;
    const double* after = even + (kCentre + 1) / 2 + r;
    for (int q = 0; q < half; ++q)
      sums[q] += h * (before[q] + after[q]);
  }
}
} // namespace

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

  double sums[kSlack / 2];
  sumDecimated(even, odd, sums, half);
  for (int q = 0; q < half; ++q)
  {
    const int i = half - 1 - q;
    y[i] = sums[q] - offsets[2 * i];
  }
}

void halfbandFilter::processRun(const double* x, double* y, int n)
{
  double offsets[kSlack];
  shiftInRun(x, n, offsets);

  // The line for output t starts s = n - 1 - t values above the newest.
  double sums[kSlack];
  sumRun(line + head, sums, n);
  for (int s = 0; s < n; ++s)
    y[n - 1 - s] = sums[s] - offsets[n - 1 - s];
}

void halfbandFilter::clear()
{
  for (double& v : line)
    v = 0.0;
  head = kSlack;
}

} // namespace zelvarin::dsp

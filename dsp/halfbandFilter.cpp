#include "halfbandFilter.h"

#include "lanes.h"
#include "symmetricSums.h"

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

halfbandFilter::pairTapTable::pairTapTable()
{
  for (int k = 0; k < kPairs; ++k)
    h[k] = kTaps[kCentre + 2 * k + 1];
}

const halfbandFilter::pairTapTable halfbandFilter::kPairTaps;

namespace {
constexpr int kCentre = halfbandFilter::kCentre;
constexpr int kPairs = halfbandFilter::kPairs;
const double* const kPairTap = halfbandFilter::kPairTaps.h;

// Output s reads the line from p = base + s on: centre p[64], pair k at p[63 - 2k] and p[65 + 2k].
ZELVARIN_CLONES void sumRun(const double* base, double* sums, int n)
{
  symmetric::sums(base + kCentre, 0.5, base + kCentre - 1, base + kCentre + 1, 2, kPairTap, kPairs, sums, n);
}

// Output q of the decimated run: its centre odd[q + 32], pair k at even[q + 32 - k] and even[q + 33 + k].
ZELVARIN_CLONES void sumDecimated(const double* even, const double* odd, double* sums, int half)
{
  symmetric::sums(odd + kCentre / 2, 0.5, even + kCentre / 2, even + kCentre / 2 + 1, 1, kPairTap, kPairs, sums, half);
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

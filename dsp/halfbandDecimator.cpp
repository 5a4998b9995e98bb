#include "halfbandDecimator.h"

#include <cstring>

namespace zelvarin::dsp {

namespace {
// Outputs side by side, two to a register of the x86-64 baseline: each lane takes its own sum in the scalar
// order, so the bits are the same.
typedef double lanes __attribute__((vector_size(2 * sizeof(double))));

lanes load(const double* p)
{
  lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
} // namespace

const double halfbandDecimator::kCoefs[16] = {0.316897, -0.101933, 0.056928, -0.036479, 0.0245,   -0.016631,
                                              0.011189, -0.007364, 0.00469,  -0.002862, 0.001653, -0.000891,
                                              0.000438, -0.000189, 0.000067, -0.000016};

halfbandDecimator::halfbandDecimator() : mNewer{}, mOlder{} {}

double halfbandDecimator::process(double older, double newer)
{
  double y;
  processRun(&older, &newer, &y, 1);
  return y;
}

void halfbandDecimator::processRun(const double* older, const double* newer, double* y, int n)
{
  std::memcpy(mNewer + kNewerHistory, newer, sizeof(double) * static_cast<unsigned>(n));
  std::memcpy(mOlder + kOlderHistory, older, sizeof(double) * static_cast<unsigned>(n));

  // Call t reads the line as it stood before it: with N = mNewer + t and O = mOlder + t, p[31] = O[0] (the older
  // sample 16 calls back), p[30 - 2i] = N[16 + i] and p[32 + 2i] = N[15 - i].
  int t = 0;
  for (; t + 8 <= n; t += 8)
  {
    const double* N = mNewer + t;
    const double* O = mOlder + t;
    lanes a0 = 0.5 * load(O), a1 = 0.5 * load(O + 2), a2 = 0.5 * load(O + 4), a3 = 0.5 * load(O + 6);
    for (int i = 0; i < 16; ++i)
    {
      const double c = kCoefs[i];
      a0 += c * (load(N + 16 + i) + load(N + 15 - i));
      a1 += c * (load(N + 18 + i) + load(N + 17 - i));
      a2 += c * (load(N + 20 + i) + load(N + 19 - i));
      a3 += c * (load(N + 22 + i) + load(N + 21 - i));
    }
    const lanes sums[4] = {2.0 * a0, 2.0 * a1, 2.0 * a2, 2.0 * a3};
    std::memcpy(y + t, sums, sizeof sums);
  }
  for (; t < n; ++t)
  {
    const double* N = mNewer + t;
    double sum = 0.5 * mOlder[t];
    for (int i = 0; i < 16; ++i)
      sum += kCoefs[i] * (N[16 + i] + N[15 - i]);
    y[t] = 2.0 * sum;
  }

  std::memmove(mNewer, mNewer + n, sizeof(double) * kNewerHistory);
  std::memmove(mOlder, mOlder + n, sizeof(double) * kOlderHistory);
}

void halfbandDecimator::clear()
{
  for (double& v : mNewer)
    v = 0.0;
  for (double& v : mOlder)
    v = 0.0;
}

} // namespace zelvarin::dsp

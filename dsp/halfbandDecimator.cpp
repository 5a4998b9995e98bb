#include "halfbandDecimator.h"

#include "lanes.h"
#include "symmetricSums.h"

#include <cstring>

namespace zelvarin::dsp {

const double halfbandDecimator::kCoefs[16] = {0.316897, -0.101933, 0.056928, -0.036479, 0.0245,   -0.016631,
                                              0.011189, -0.007364, 0.00469,  -0.002862, 0.001653, -0.000891,
                                              0.000438, -0.000189, 0.000067, -0.000016};

halfbandDecimator::halfbandDecimator() : mNewer{}, mOlder{} {}

namespace {
// Call t reads the line as it stood before it: with N = newer + t and O = older + t, p[31] = O[0] (the older
// sample 16 calls back), p[30 - 2i] = N[16 + i] and p[32 + 2i] = N[15 - i].
ZELVARIN_CLONES void decimate(const double* newer, const double* older, double* y, int n)
{
  symmetric::sums(older, 0.5, newer + 15, newer + 16, 1, halfbandDecimator::kCoefs, 16, y, n);
  for (int t = 0; t < n; ++t)
    y[t] = 2.0 * y[t];
}
} // namespace

double halfbandDecimator::process(double older, double newer)
{
  double y;
  processRun(&older, &newer, &y, 1);
  return y;
}

void halfbandDecimator::processRun(const double* older, const double* newer, double* y, int n)
{
  std::memcpy(newerRun(), newer, sizeof(double) * static_cast<unsigned>(n));
  std::memcpy(olderRun(), older, sizeof(double) * static_cast<unsigned>(n));
  processPending(y, n);
}

void halfbandDecimator::processPending(double* y, int n)
{
  decimate(mNewer, mOlder, y, n);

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

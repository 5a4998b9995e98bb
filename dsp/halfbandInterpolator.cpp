#include "halfbandInterpolator.h"

#include "halfbandFilter.h"
#include "lanes.h"
#include "symmetricSums.h"

#include <cstring>

namespace zelvarin::dsp {

namespace {
constexpr int kCentre = halfbandFilter::kCentre;
constexpr int kPairs = halfbandFilter::kPairs;

// The sums of a run (S = samples, Z = zeros, both with the 64 values of history first; j = 0 .. n - 1):
//   onSample[j] = 0.5 S[32 + j] + sum_k h_k (Z[32 + j + k] + Z[31 + j - k])   (the output for x[j]),
//   onZero[j]   = 0.5 Z[32 + j] + sum_k h_k (S[33 + j + k] + S[32 + j - k])   (the output for the zero after it),
// which are halfbandFilter's sums p[64] / 2 + sum over odd d of h(64 + d) (p[64 - d] + p[64 + d]) with the
// stream's values at the taps. With zerosKnown every Z is the same value zero.
ZELVARIN_CLONES void sums(const double* samples, const double* zeros, bool zerosKnown, double zero, double* onSample,
                          double* onZero, int n)
{
  symmetric::sums(zeros + kCentre / 2, 0.5, samples + kCentre / 2, samples + kCentre / 2 + 1, 1,
                  halfbandFilter::kPairTaps.h, kPairs, onZero, n);
  if (zerosKnown)
  {
    double terms[kPairs];
    for (int k = 0; k < kPairs; ++k)
      terms[k] = halfbandFilter::kPairTaps.h[k] * (zero + zero);
    symmetric::constantSums(samples + kCentre / 2, 0.5, terms, kPairs, onSample, n);
  }
  else
    symmetric::sums(samples + kCentre / 2, 0.5, zeros + kCentre / 2 - 1, zeros + kCentre / 2, 1,
                    halfbandFilter::kPairTaps.h, kPairs, onSample, n);
}
} // namespace

halfbandInterpolator::halfbandInterpolator() : mSamples{}, mZeros{} {}

void halfbandInterpolator::processRun(const double* x, double* y, int n)
{
  // Over a pair of values the offset flips twice: the samples take -offset, the zeros +offset, in every run.
  const double sampleOffset = -mOffset, zeroOffset = mOffset;
  for (int i = 0; i < n; ++i)
  {
    mSamples[kHistory + i] = x[i] + sampleOffset;
    mZeros[kHistory + i] = 0.0 + zeroOffset;
  }

  double onSample[kMaxRun], onZero[kMaxRun];
  sums(mSamples, mZeros, mZerosKnown >= kHistory, zeroOffset, onSample, onZero, n);
  for (int i = 0; i < n; ++i)
  {
    y[2 * i] = onSample[i] - sampleOffset;
    y[2 * i + 1] = onZero[i] - zeroOffset;
  }

  std::memmove(mSamples, mSamples + n, sizeof(double) * kHistory);
  std::memmove(mZeros, mZeros + n, sizeof(double) * kHistory);
  mZerosKnown = mZerosKnown + n < kHistory ? mZerosKnown + n : kHistory;
}

void halfbandInterpolator::clear()
{
  for (double& v : mSamples)
    v = 0.0;
  for (double& v : mZeros)
    v = 0.0;
  mZerosKnown = 0;
}

} // namespace zelvarin::dsp

#include "PreampStage.h"

#include "preamp.h"

#include <cmath>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kEmphasisFreqHz = 200.0;
constexpr double kEmphasisQ = 0.707;
constexpr double kEmphasisDb = 20.0;

// A host sample that is not finite, or so large that the single-precision stages would overflow, would
// poison the recursive filters for the instance's life (no reset clears them): it counts as silence, or as
// the largest sample the chain takes, 120 dB above full scale.
constexpr double kLargestSample = 1e6;

double SafeSample(double x)
{
  if (!std::isfinite(x))
    return 0.0;
  return x > kLargestSample ? kLargestSample : (x < -kLargestSample ? -kLargestSample : x);
}

} // namespace

void PreampStage::SetRate(double fs)
{
  for (int ch = 0; ch < 2; ++ch)
  {
    mPreEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, kEmphasisDb);
    mDeEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, -kEmphasisDb);
  }
}

void PreampStage::Reset()
{
  for (int ch = 0; ch < 2; ++ch)
  {
    mUpsampler[ch].clear();
    mDownsampler[ch].clear();
  }
}

template <typename T>
void PreampStage::Run(const T* inL, const T* inR, int n, bool oversampling, bool tube, const double* g,
                      const vectorMath& m)
{
  for (int i = 0; i < n; ++i)
  {
    mOffset = -mOffset;
    offset[i] = mOffset;
    mU[0][i] = SafeSample(static_cast<double>(inL[i])) + mOffset;
    mU[1][i] = (inR ? SafeSample(static_cast<double>(inR[i])) : 0.0) + mOffset;
  }

  // Input clipper: emphasis, sine clip, de-emphasis.
  double* uL = mU[0];
  double* uR = mU[1];
  for (int i = 0; i < n; ++i)
  {
    uL[i] = mPreEmphasis[0].process(uL[i]);
    uR[i] = mPreEmphasis[1].process(uR[i]);
  }
  sineClipRun(uL, n, m);
  sineClipRun(uR, n, m);
  for (int i = 0; i < n; ++i)
  {
    uL[i] = mDeEmphasis[0].process(uL[i]) * kClipTrim;
    uR[i] = mDeEmphasis[1].process(uR[i]) * kClipTrim;
  }

  if (oversampling)
  {
    // Per frame the input-gain smoother takes twelve steps: two per channel for each of the two double-rate
    // samples (first sample: left, right; then the second), then the base-rate path's four, whose result is
    // not used while oversampling is on.
    for (int ch = 0; ch < 2; ++ch)
    {
      double* v = mOver[ch];
      double* K = mShaped[ch];
      for (int i = 0; i < n; ++i)
      {
        v[2 * i] = mU[ch][i];
        v[2 * i + 1] = 0.0;
      }
      mUpsampler[ch].processRun(v, v, 2 * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = kDriveScale * 2.0 * g[12 * i + 4 * j + 2 * ch] * v[2 * i + j];
      if (tube)
        tubeShapeRun(K, v, mScratch, 2 * n, m);
      else
        solidStateShapeRun(K, 2 * n, m);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = K[2 * i + j] * kOutputScale / g[12 * i + 4 * j + 2 * ch + 1];
      if (!tube)
        solidStateHarmonicsRun(K, 2 * n);
      // Only the first output of each pair is kept.
      mDownsampler[ch].processRunDecimated(K, pre[ch], 2 * n);
    }
    return;
  }

  // Per frame four steps: left g1, g2, then right g1, g2.
  for (int ch = 0; ch < 2; ++ch)
  {
    const double* u = mU[ch];
    double* K = pre[ch];
    for (int i = 0; i < n; ++i)
      K[i] = kDriveScale * g[4 * i + 2 * ch] * u[i];
    if (tube)
      tubeShapeRun(K, u, mScratch, n, m);
    else
      solidStateShapeRun(K, n, m);
    for (int i = 0; i < n; ++i)
      K[i] = K[i] * kOutputScale / g[4 * i + 2 * ch + 1];
    if (tube)
      tubeHarmonicsRun(K, n);
    else
      solidStateHarmonicsRun(K, n);
  }
}

template void PreampStage::Run(const float*, const float*, int, bool, bool, const double*, const vectorMath&);
template void PreampStage::Run(const double*, const double*, int, bool, bool, const double*, const vectorMath&);

} // namespace zelvarin

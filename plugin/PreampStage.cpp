#include "PreampStage.h"

#include "preamp.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// Written as selections, so that a run of samples is checked side by side.
double SafeSample(double x)
{
  const double clamped = x > kLargestSample ? kLargestSample : (x < -kLargestSample ? -kLargestSample : x);
  return std::fabs(x) <= std::numeric_limits<double>::max() ? clamped : 0.0; // NaN and infinities fail the test
}

// The preamp's drive around the shapes: value v takes the gain steps 2v and 2v + 1.
ZELVARIN_CLONES void Drive(double* __restrict K, const double* __restrict u, const double* __restrict g, int count)
{
  for (int v = 0; v < count; ++v)
    K[v] = kDriveScale * g[2 * v] * u[v];
}

ZELVARIN_CLONES void Undrive(double* __restrict K, const double* __restrict g, int count)
{
  for (int v = 0; v < count; ++v)
    K[v] = K[v] * kOutputScale / g[2 * v + 1];
}

// The same with a gain that holds: every step is g.
ZELVARIN_CLONES void DriveHeld(double* __restrict K, const double* __restrict u, double g, int count)
{
  for (int v = 0; v < count; ++v)
    K[v] = kDriveScale * g * u[v];
}

ZELVARIN_CLONES void UndriveHeld(double* __restrict K, double g, int count)
{
  for (int v = 0; v < count; ++v)
    K[v] = K[v] * kOutputScale / g;
}

} // namespace

void PreampStage::SetRate(double fs)
{
  auto both = [](const biquadCoefficients<double>& c) {
    const stereoLanes l{};
    return biquadCoefficients<stereoLanes>{splat(c.b0, l), splat(c.b1, l), splat(c.b2, l), splat(c.a1, l),
                                           splat(c.a2, l)};
  };
  mPreEmphasis.set(both(lowShelfOf(kEmphasisFreqHz / fs, kEmphasisQ, kEmphasisDb)));
  mDeEmphasis.set(both(lowShelfOf(kEmphasisFreqHz / fs, kEmphasisQ, -kEmphasisDb)));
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
void PreampStage::Run(const T* inL, const T* inR, int n, bool oversampling, bool tube, const double* g, bool gainHeld,
                      preampScratch& s, const vectorMath& m)
{
  // Left and right of each frame side by side from here on: the filters step both channels at once, and the
  // memoryless shapes run over 2n values.
  // The offset changes sign at every frame.
  const double first = -mOffset;
  for (int i = 0; i < n; ++i)
    offset[i] = i % 2 == 0 ? first : -first;
  if (n % 2 != 0)
    mOffset = first;
  double* u = s.u;
  for (int i = 0; i < n; ++i)
    u[2 * i] = SafeSample(static_cast<double>(inL[i])) + offset[i];
  for (int i = 0; i < n; ++i)
    u[2 * i + 1] = (inR ? SafeSample(static_cast<double>(inR[i])) : 0.0) + offset[i];

  // Input clipper: emphasis, sine clip, de-emphasis. The filters as locals, so that their states stay in
  // registers.
  biquad<stereoLanes> preEmphasis = mPreEmphasis;
  for (int i = 0; i < n; ++i)
  {
    const stereoLanes v = preEmphasis.process(Pair(u + 2 * i));
    std::memcpy(u + 2 * i, &v, sizeof v);
  }
  mPreEmphasis = preEmphasis;
  sineClipRun(u, 2 * n, m);
  biquad<stereoLanes> deEmphasis = mDeEmphasis;
  for (int i = 0; i < n; ++i)
  {
    const stereoLanes v = deEmphasis.process(Pair(u + 2 * i)) * kClipTrim;
    std::memcpy(u + 2 * i, &v, sizeof v);
  }
  mDeEmphasis = deEmphasis;

  if (oversampling)
  {
    // Per frame the input-gain smoother takes twelve steps: two per channel for each of the two double-rate
    // samples (first sample: left, right; then the second), then the base-rate path's four, whose result is
    // not used while oversampling is on.
    for (int i = 0; i < n; ++i)
    {
      s.up[0][i] = u[2 * i];
      s.up[1][i] = u[2 * i + 1];
    }
    for (int ch = 0; ch < 2; ++ch)
    {
      double* v = s.over[ch];
      double* K = s.shaped[ch];
      mUpsampler[ch].processRun(s.up[ch], v, n); // the samples with a zero after each
      // Step 12i + 4j + 2ch drives, the next one undoes the drive (every step is the first while the gain holds).
      auto step = [g, gainHeld](int index) { return gainHeld ? g[0] : g[index]; };
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = kDriveScale * 2.0 * step(12 * i + 4 * j + 2 * ch) * v[2 * i + j];
      if (tube)
        tubeShapeRun(K, v, s.shape, 2 * n, m);
      else
        solidStateShapeRun(K, 2 * n, m);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = K[2 * i + j] * kOutputScale / step(12 * i + 4 * j + 2 * ch + 1);
      if (!tube)
        solidStateHarmonicsRun(K, 2 * n);
      // Only the first output of each pair is kept.
      mDownsampler[ch].processRunDecimated(K, s.pre[ch], 2 * n);
    }
    return;
  }

  // Per frame four steps: left g1, g2, then right g1, g2; value v = 2i + ch takes steps 2v and 2v + 1.
  double* K = s.k;
  if (gainHeld)
    DriveHeld(K, u, g[0], 2 * n);
  else
    Drive(K, u, g, 2 * n);
  if (tube)
    tubeShapeRun(K, u, s.shape, 2 * n, m);
  else
    solidStateShapeRun(K, 2 * n, m);
  if (gainHeld)
    UndriveHeld(K, g[0], 2 * n);
  else
    Undrive(K, g, 2 * n);
  if (tube)
    tubeHarmonicsRun(K, 2 * n);
  else
    solidStateHarmonicsRun(K, 2 * n);
  for (int i = 0; i < n; ++i)
  {
    s.pre[0][i] = K[2 * i];
    s.pre[1][i] = K[2 * i + 1];
  }
}

template void PreampStage::Run(const float*, const float*, int, bool, bool, const double*, bool, preampScratch&,
                               const vectorMath&);
template void PreampStage::Run(const double*, const double*, int, bool, bool, const double*, bool, preampScratch&,
                               const vectorMath&);

} // namespace zelvarin

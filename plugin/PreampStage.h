#pragma once
// The strip's front: anti-denormal offset, input clipper (emphasis, sine clip, de-emphasis) and the preamp,
// at the host rate or through the 2x oversampler. Latency: 64 samples while oversampling is on.

#include "StageCommon.h"

#include "biquad.h"
#include "halfbandFilter.h"
#include "halfbandInterpolator.h"
#include "vectorMath.h"

namespace zelvarin {

// The preamp's working space for one run (written before it is read, nothing kept to the next run), and its
// output, which the compressor stage reads.
struct preampScratch
{
  double u[2 * kRun];       // clipper output, left and right of each frame side by side
  double k[2 * kRun];       // driven and shaped values, in the same order
  double up[2][kRun];       // the clipper output of each channel, for the oversampler
  double over[2][2 * kRun]; // the double-rate stream
  double shaped[2][2 * kRun];
  double shape[2 * kRun]; // the tube shape's
  double pre[2][kRun];    // the preamp's output
};

class PreampStage
{
public:
  // Audio thread, when the sample rate changes: the emphasis pair's designs.
  void SetRate(double fs);
  // Reset: the oversampler's lines cleared (the emphasis filters and the offset keep theirs).
  void Reset();

  // Audio thread. Both channels over a run of n frames, inR null for a silent right channel; gains are the
  // input-gain smoother's steps (Smoothers::StepRuns), of which only the first is read when gainHeld (the
  // smoother has settled); s is the run's working space. Writes offset and s.pre.
  template <typename T>
  void Run(const T* inL, const T* inR, int n, bool oversampling, bool tube, const double* gains, bool gainHeld,
           preampScratch& s, const dsp::vectorMath& m);

  double offset[kRun]; // the anti-denormal offset of every frame

private:
  double mOffset = 1e-15;
  // The emphasis pair of both channels, left and right side by side (the same design in both lanes).
  dsp::biquad<stereoLanes> mPreEmphasis;
  dsp::biquad<stereoLanes> mDeEmphasis;
  dsp::halfbandInterpolator mUpsampler[2];
  dsp::halfbandFilter mDownsampler[2];
  static_assert(2 * kRun <= dsp::halfbandFilter::kSlack, "a run at the double rate fits the filter's slack");
};

} // namespace zelvarin

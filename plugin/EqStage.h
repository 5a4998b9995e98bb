#pragma once
// The strip's equaliser: high-pass, the passive-style low section with its make-up gain, then at twice the
// rate the high attenuation, the high shelf and the mid bell, decimated back; and the output stage (polarity
// inversion of the EQ result, output gain, offset removed). Latency: 16 samples (the decimator).

#include "Smoothers.h"
#include "StageCommon.h"

#include "biquad.h"
#include "halfbandDecimator.h"
#include "highAttenBand.h"
#include "highBand.h"
#include "lowBand.h"
#include "svfBell.h"
#include "vectorMath.h"

namespace zelvarin {

class EqStage
{
public:
  // Reset: the decimators' lines cleared (the sections keep their histories).
  void Reset();
  // Audio thread, at the start of every block: the bell's Q from the mid gain's target in dB.
  void StartBlock(double midGainDb);

  // Audio thread. A run of n frames of the compressor stage's output comp, with the smoothers' steps and
  // still flags of the run and the frames' anti-denormal offsets; the output stage writes outL and outR
  // (outR may be null: the right channel is then computed and dropped). The equaliser runs while it is out
  // too (eqIn false), so that it comes back in without a transient.
  template <typename T>
  void Run(double fs, int n, const bool* still, const double (*steps)[2 * kRun], const double (*comp)[kRun],
           const double* offset, bool eqIn, T* outL, T* outR, const vectorMath& m);

private:
  // The equaliser's designs from the smoothers' values for frame i of the run, the bell's from its parts for
  // frame bellAt (mBellGain, mBellWarp); still[k] tells which smoothers have settled.
  void RefreshEqCoefficients(double fs, int i, int bellAt, const bool* still);
  // Which equaliser sections have a moving smoother in the run.
  struct movingSections
  {
    bool highpass, low, highAtten, high, bell;
  };
  // The designs of the moving sections for every frame of a run of n, left and right side by side; the last
  // frame's inputs are remembered as the sections' last design inputs.
  void DesignRun(double fs, int n, const bool* still, const movingSections& moving);
  // A moving high-pass's design for frame i.
  void RefreshHighpass(double fs, int i);
  // The sections and the output stage over the run: both channels side by side, the designs of the moving
  // sections taken frame by frame.
  template <typename T>
  void EqRun(double fs, int n, bool settled, const movingSections& moving, bool eqIn, T* outL, T* outR);

  // The inputs of a design at its last run: a redesign from the same bits would give the same coefficients.
  struct designInputs
  {
    bool valid = false;
    double v[4] = {};
    // True when (a, b, c, d) has the bits of the last call's; otherwise remembers it.
    bool Same(double a, double b, double c, double d);
  };

  // The run's inputs.
  const double (*mSteps)[2 * kRun] = nullptr;
  const double (*mComp)[kRun] = nullptr;
  const double* mOffsets = nullptr;

  designInputs mLowSeen[2], mHighAttenSeen[2], mHighSeen[2], mBellSeen[2];
  double mBellGain[2 * kRun]; // the mid bell's design parts from the smoothers' steps
  double mBellWarp[2 * kRun];
  // The designs of the moving sections for every frame of the run, left and right side by side.
  secondOrderSection::coefficients<stereoLanes> mLowRun[kRun], mHighRun[kRun];
  highAttenBand::coefficients<stereoLanes> mHighAttenRun[kRun];
  svfBell::coefficients<stereoLanes> mBellRun[kRun];

  biquad mHighpass[2];
  lowBand mLowBand[2];
  highAttenBand mHighAttenBand[2];
  highBand mHighBand[2];
  svfBell mBell[2];
  double mBellQ = 0.05;
  halfbandDecimator mEqDecimator[2];
};

} // namespace zelvarin

#pragma once
// The strip's equaliser: high-pass, the passive-style low section with its make-up gain, then at twice the
// rate the high attenuation, the high shelf and the mid bell, decimated back; and the output stage (polarity
// inversion of the EQ result, output gain, offset removed). Both channels run side by side in the lanes of
// the sections. Latency: 16 samples (the decimator).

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

// The designs of a moving section for every frame of a run: each coefficient a step takes an array of the
// frames' left and right values side by side (as the smoothers' steps are), with the reciprocal of A0 the
// sections scale by; and the rest of the last frame's design (A0, the bell's A), which the section keeps after
// the run.
struct sosRun
{
  double B0[2 * kRun], B1[2 * kRun], B2[2 * kRun], A1[2 * kRun], A2[2 * kRun], R0[2 * kRun];
  double lastA0[2];
};
struct firstOrderRun
{
  double B0[2 * kRun], B1[2 * kRun], A1[2 * kRun], R0[2 * kRun];
  double lastA0[2];
};
struct svfRun
{
  double m1[2 * kRun], a1[2 * kRun], a2[2 * kRun], a3[2 * kRun];
  double lastA[2];
};
struct biquadRun
{
  double b0[2 * kRun], b1[2 * kRun], b2[2 * kRun], a1[2 * kRun], a2[2 * kRun];
};
// The designs a run's sections take frame by frame: a run of designs for each moving section, null for one
// that holds its design.
struct eqRunDesigns
{
  const biquadRun* highpass;
  const sosRun* low;
  const firstOrderRun* highAtten;
  const sosRun* high;
  const svfRun* bell;
};

// The runs of designs of the moving sections: the equaliser's working space for one run (written before
// it is read, nothing kept to the next run).
struct eqScratch
{
  biquadRun highpass;
  sosRun low, high;
  firstOrderRun highAtten;
  svfRun bell;
};

// The equaliser's sections in the order the signal takes them, left and right side by side in their lanes.
struct eqSections
{
  dsp::biquad<stereoLanes> highpass;
  dsp::lowBand<stereoLanes> low;
  dsp::highAttenBand<stereoLanes> highAtten;
  dsp::highBand<stereoLanes> high;
  dsp::svfBell<stereoLanes> bell;
};

class EqStage
{
public:
  // Reset: the decimators' lines cleared (the sections keep their histories).
  void Reset();
  // Audio thread, at the start of every block: the bell's Q from the mid gain's target in dB.
  void StartBlock(double midGainDb);

  // Audio thread. A run of n frames of the compressor stage's output comp, with the smoothers' steps and
  // still flags of the run and the frames' anti-denormal offsets; the output stage writes outL and outR
  // (outR may be null: the right channel is then computed and dropped); w is the run's working space. The
  // equaliser runs while it is out too (eqIn false), so that it comes back in without a transient.
  template <typename T>
  void Run(double fs, int n, const bool* still, const double (*steps)[2 * kRun], const double (*comp)[kRun],
           const double* offset, bool eqIn, T* outL, T* outR, eqScratch& w, const dsp::vectorMath& m);

private:
  // Which equaliser sections have a moving smoother in the run.
  struct movingSections
  {
    bool highpass, low, highAtten, high, bell;
  };
  // The designs of the sections that hold from the smoothers' values at the run's first frame, the bell's from
  // its parts (mBellGain, mBellWarp); a design whose inputs kept their bits is not redone.
  void RefreshDesigns(double fs, const movingSections& moving);
  // The designs of the moving sections for every frame of a run of n, left and right side by side; the last
  // frame's inputs are remembered as the sections' last design inputs.
  void DesignRun(double fs, int n, const bool* still, const movingSections& moving, eqScratch& w);
  // The sections and the output stage over the run, the designs of the moving sections taken frame by frame.
  template <typename T>
  void EqRun(int n, const movingSections& moving, const eqScratch& w, bool eqIn, bool outputHeld, T* outL, T* outR);

  // The inputs of a design at its last run: a redesign from the same bits would give the same coefficients.
  struct designInputs
  {
    bool valid = false;
    double v[8] = {};
    // True when the values have the bits of the last call's; otherwise remembers them.
    template <int N> bool Same(const double (&values)[N])
    {
      const bool same = Holds(values);
      for (int i = 0; i < N; ++i)
        v[i] = values[i];
      valid = true;
      return same;
    }
    // The same test, remembering nothing.
    template <int N> bool Holds(const double (&values)[N]) const
    {
      static_assert(N <= 8, "a design takes at most eight inputs");
      bool same = valid;
      for (int i = 0; i < N; ++i)
        same = same && SameBits(values[i], v[i]);
      return same;
    }
  };

  // The run's inputs.
  const double (*mSteps)[2 * kRun] = nullptr;
  const double (*mComp)[kRun] = nullptr;
  const double* mOffsets = nullptr;

  designInputs mHighpassSeen, mLowSeen, mHighAttenSeen, mHighSeen, mBellSeen;
  double mBellGain[2 * kRun]; // the mid bell's design parts from the smoothers' steps
  double mBellWarp[2 * kRun];
  designInputs mBellGainFrom, mBellWarpFrom; // the values (and rate) of the parts' first frame

  eqSections mSections;
  double mBellQ = 0.05;
  dsp::halfbandDecimator mEqDecimator[2];
};

} // namespace zelvarin

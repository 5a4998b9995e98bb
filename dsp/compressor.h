#pragma once
#include "envFollower.h"
#include "vectorMath.h"

namespace zelvarin::dsp {

// Feed-forward compressor: the envelope follower's detector followed by a gain computer in dB.
// Level L = ln|envelope| * 20/ln(10) dB; threshold T dB; slope s = 1 - 1/ratio; knee width
// W = -T * kneeFactor dB, centred on T (bounds kneeLow = T - W/2, kneeHigh = T + W/2):
//   W > 0 and kneeLow < L < kneeHigh:  gainDb = -s (L - kneeLow)^2 / (2 W)      (quadratic knee)
//   otherwise:                         gainDb = min(0, (T - L) s)              (straight line, hard knee)
// So a threshold at or above 0 dB has a hard knee. An envelope of 0 (L = -inf) gives 0 dB.
// The compressor stage applies the gain 10^(gainDb/20) itself.
// No latency.
class compressor : public envFollower
{
public:
  // Defaults: setup(5, 50, 0, 44100), ratio 4 (slope 0.75), threshold 0 dB, knee factor 0, gain 0 dB.
  compressor();

  // Audio thread (reset), no allocation. setup(attackMs, releaseMs, 0, sampleRate) (no hold), then the ratio,
  // threshold and knee factor with their knee bounds and slope, and a gain of 0 dB.
  void reset(double attackMs, double releaseMs, double ratio, double thresholdDb, double kneeFactor, double sampleRate);

  // Audio thread, no allocation. Detector step and gain computer on x (linear); stores and returns gainDb.
  double computeGainDb(double x);

  // Audio thread, no allocation. computeGainDb on x, then x with the gain applied: x * 10^(gainDb / 20).
  double process(double x) override;

  // Audio thread, no allocation. computeGainDb on x[0], x[1], ... in order, the results into gain[i]; the
  // logarithms are taken over the run by m (the scalar unit gives computeGainDb's bits). The settings hold
  // for the whole run. With a hold the detector steps one value at a time (the strip runs without one).
  void computeGainDbRun(const double* x, double* gain, int n, const vectorMath& m);

  // Audio thread, no allocation; the compressor stage calls them once per block. Store the value (ratio > 1; threshold in dB; knee
  // width as a fraction of the threshold's magnitude), then recompute kneeWidth, kneeLow, kneeHigh, slope.
  void setRatio(double r);
  void setThreshold(double dB);
  void setKnee(double factor);

  double gainDb;
  double kneeFactor;
  double ratio;
  double thresholdDb;
  double kneeWidth;
  double kneeLow;
  double kneeHigh;
  double slope;

private:
  void updateKnee();
  // The gain computer on a level in dB; stores slope and gainDb.
  double gainFromLevel(double level);
  // The gain computer on n natural logarithms of levels, in place, with gainFromLevel's bits; stores nothing.
  void gainsFromLevels(double* levels, int n) const;
};

} // namespace zelvarin::dsp

#pragma once
// Peak envelope follower with separate attack and release smoothing. Detector step on x, with v = |x| (all
// levels linear amplitude):
//   v > envelope:  envelope = (envelope - v) * attackCoef + v
//   otherwise:     envelope = (envelope - v) * releaseCoef + v
// Smoothing factor for a time of T ms at fs Hz: 0.01^(1 / (T * fs * 0.001)), so that after T ms of a
// constant input the envelope has covered 99 % of the step. No latency.

#include "lanes.h"

#include <cmath>

namespace zelvarin::dsp {

class envFollower
{
public:
  // setup(5, 50, 44100).
  envFollower();

  // Audio thread (reset), no allocation. Times in ms, sampleRate in Hz. Stores the rate, derives both
  // smoothing factors, and restarts the detector (envelope = 0).
  void setup(double attackMs, double releaseMs, double sampleRate);

  // Audio thread, no allocation. The detector step on x.
  void detect(double x) { envelope = step(envelope, std::fabs(x), attackCoef, releaseCoef); }

  // The step from envelope env on v = |x|: both forms taken, the one that applies chosen without a branch
  // (whether a sample rises above the envelope is as good as random in music).
  static double step(double env, double v, double attack, double release)
  {
    return selectGreater(v, env, (env - v) * attack + v, (env - v) * release + v);
  }

  // Audio thread, no allocation; the compressor stage calls them once per block. setAttack and setRelease skip
  // their power when the time and the rate have the same bits as at their last conversion and the factor
  // still holds its result, so the factor always has the bits a recomputation would give.
  void setAttack(double ms);
  void setRelease(double ms);

  double attackCoef;
  double releaseCoef;
  double envelope;
  double sampleRate;

private:
  // The last conversion of a time into a factor: its inputs and its result.
  struct conversion
  {
    double ms;
    double rate;
    double coef;
  };

  static double convert(conversion& last, double ms, double rate, double current);

  conversion attackSeen;
  conversion releaseSeen;
};

} // namespace zelvarin::dsp

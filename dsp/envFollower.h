#pragma once
// Peak envelope follower with separate attack and release smoothing and an optional hold. Detector step on x,
// with v = |x| (all levels linear amplitude):
//   v > envelope:                    holdCounter = 0;  envelope = (envelope - v) * attackCoef + v
//   else holdCounter < holdSamples:  holdCounter += 1  (the envelope holds)
//   else:                            envelope = (envelope - v) * releaseCoef + v
// With no hold (holdSamples = 0, as the strip runs it) the counter stays 0 and the release applies from the
// first sample on which the level stops rising.
// Smoothing factor for a time of T ms at fs Hz: 0.01^(1 / (T * fs * 0.001)), so that after T ms of a
// constant input the envelope has covered 99 % of the step. No latency.

#include "lanes.h"

#include <cmath>
#include <cstdint>

namespace zelvarin::dsp {

// The class has two virtual operations, in this order: setup and process (the compressor overrides process).
// No per-sample path goes through them: the compressor stage calls compressor::computeGainDbRun.
class envFollower
{
public:
  // setup(5, 50, 0, 44100).
  envFollower();

  // Audio thread (reset), no allocation. Times in ms, sampleRate in Hz. Stores the rate, derives both
  // smoothing factors and the hold length (holdMs / 1000 * sampleRate, truncated toward zero), and restarts
  // the detector (envelope = 0, holdCounter = 0).
  virtual void setup(double attackMs, double releaseMs, double holdMs, double sampleRate);

  // Audio thread, no allocation. The detector step on x; the follower gives its input back unchanged (the
  // compressor's override gives the sample with its gain applied).
  virtual double process(double x);

  // Audio thread, no allocation. The detector step on x.
  void detect(double x)
  {
    const double v = std::fabs(x);
    if (holdSamples == 0)
      envelope = step(envelope, v, attackCoef, releaseCoef);
    else if (v > envelope)
    {
      holdCounter = 0;
      envelope = (envelope - v) * attackCoef + v;
    }
    else if (holdCounter < holdSamples)
      holdCounter += 1;
    else
      envelope = (envelope - v) * releaseCoef + v;
  }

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
  // Audio thread, no allocation. holdSamples = ms / 1000 * sampleRate, truncated toward zero.
  void setHold(double ms);

  double attackCoef;
  double releaseCoef;
  double envelope;
  double sampleRate;
  int32_t holdCounter;
  int32_t holdSamples;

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

#pragma once
// The strip's twelve parameter smoothers and the order in which the chain steps them.

#include "StageCommon.h"

#include <atomic>

namespace zelvarin {

enum ESmoother
{
  kSmoothLowBoost = 0,
  kSmoothLowAtten,
  kSmoothLowFreq,
  kSmoothHighAtten,
  kSmoothHighAttenFreq,
  kSmoothHighpass,
  kSmoothHighGain,
  kSmoothHighFreq,
  kSmoothMidGain,
  kSmoothMidFreq,
  kSmoothInputGain,
  kSmoothOutputGain,
  kNumSmoothers
};

// The smoothers stepped twice per frame, left then right (all but the input gain's).
constexpr int kRunSmoothers[] = {kSmoothLowBoost,      kSmoothLowAtten, kSmoothLowFreq,   kSmoothHighAtten,
                                 kSmoothHighAttenFreq, kSmoothHighpass, kSmoothHighGain,  kSmoothHighFreq,
                                 kSmoothMidGain,       kSmoothMidFreq,  kSmoothOutputGain};

// One-pole smoother of a processing target: state = state g + target (1 - g), subnormals flushed to +0.
struct paramSmoother
{
  double coefficient;
  double complement;
  double state;
};

class Smoothers
{
public:
  // Coefficient e^(-2 pi / 240) until the first block sets the rate's, states 0, targets 0.
  Smoothers();

  // Any thread: the target of smoother k, read by the audio thread at its next step.
  void SetTarget(int k, double value) { mTargets[k].store(value, std::memory_order_relaxed); }
  double Target(int k) const { return mTargets[k].load(std::memory_order_relaxed); }
  const paramSmoother& Smoother(int k) const { return mSmoothers[k]; }

  // Audio thread or reset: every state at its target (no glide).
  void Reset();
  // Audio thread, when the sample rate changes: the coefficient of the rate.
  void SetCoefficient(double g);

  // Audio thread. Every smoother's steps for a run of n frames: the input gain's into gains, the others' into
  // steps[k]; still[k] tells which had settled (their values are then written for the first frame only, but
  // for the gains').
  //
  // One step advances a smoother toward its current target; a step is not a read. The number of steps per
  // sample sets how fast a value glides, and their order decides which value each use sees. Per sample the
  // chain steps every EQ smoother once per channel (left, then right), the output gain once per channel, and
  // the input gain twice per channel at each rate the preamp runs: four steps, twelve with oversampling,
  // because the base-rate path keeps stepping while its result is not used. The runs take the steps ahead of
  // time, in exactly that order; dropping a step, or sharing one value between the channels, changes the
  // sound.
  void StepRuns(int n, bool oversampling, bool* still);

  double gains[12 * kRun];               // input-gain smoother steps, in the order the chain takes them
  double steps[kNumSmoothers][2 * kRun]; // the other smoothers' steps: left, right in every frame

private:
  // count consecutive steps of smoother k into out, in order; the target is read once. True when the smoother
  // has settled: every value is the same.
  bool StepRun(int k, double* out, int count);

  std::atomic<double> mTargets[kNumSmoothers];
  paramSmoother mSmoothers[kNumSmoothers];
  // Which smoothers a step found settled, and at which target.
  bool mSettled[kNumSmoothers] = {};
  double mSettledTarget[kNumSmoothers] = {};
};

} // namespace zelvarin

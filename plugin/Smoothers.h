#pragma once
// The strip's twelve parameter smoothers and the order in which the chain steps them.

#include "StageCommon.h"

#include <atomic>
#include <cstdint>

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
  // Audio thread, when the sample rate changes: the coefficient of the rate (the glides go on from where they
  // are, at the new rate). A coefficient with the bits of the current one changes nothing.
  void SetCoefficient(double g);
  // Initialisation, for the path without shortcuts: with false no smoother counts as settled, so every one
  // writes its value for every step.
  void SetSettledShortcut(bool on) { mSettledShortcut = on; }

  // Audio thread. Every smoother's steps for a run of n frames: the input gain's into gains (12 kRun values,
  // the caller's: they are alive only until the preamp has run), the others' into steps[k]; still[k] tells which had settled (their values are then written for the first frame
  // only: the first left and right value, or the input gain's first step).
  //
  // One step advances a smoother toward its current target; a step is not a read. The number of steps per
  // sample sets how fast a value glides, and their order decides which value each use sees. Per sample the
  // chain steps every EQ smoother once per channel (left, then right), the output gain once per channel, and
  // the input gain twice per channel at each rate the preamp runs: four steps, twelve with oversampling,
  // because the base-rate path keeps stepping while its result is not used. The runs take the steps ahead of
  // time, in exactly that order; dropping a step, or sharing one value between the channels, changes the
  // sound.
  //
  // A glide toward a target that holds is a geometric series: after j steps from the state d away from the
  // target, the state is target + d g^j. The steps take it in that closed form rather than one multiply-add
  // after another, so they do not wait on each other; j counts from where the glide began (the target's
  // change, a reset or a new rate), not from where a block or a run began, so the values do not depend on how
  // the host cuts its blocks. They differ from the step-by-step values by rounding only, and reach the target
  // exactly.
  void StepRuns(int n, bool oversampling, bool* still, double* gains);

  double steps[kNumSmoothers][2 * kRun]; // the other smoothers' steps: left, right in every frame

private:
  // count consecutive steps of smoother k into out, in order; the target is read once. True when the smoother
  // has settled at its target: every value is its state, written settledCount times.
  bool StepRun(int k, double* out, int count, int settledCount);
  // g^j for the glides, from two tables of 256 and g^(65536 a) for j's highest byte a, which each glide makes
  // when a changes (j < 2^24; 0 beyond, where g^j is below the smallest double at every supported rate). Made
  // by the first glide after a new coefficient: a strip whose controls hold never needs them, and an instance
  // is made without them.
  void MakePowers(double g);

public:
  // A glide's g^(65536 a) for the a it was made for (-1: none yet).
  struct highPower
  {
    int64_t a = -1;
    double value = 0.0;
  };

private:
  // Where a smoother's glide began: the target it heads for, the distance from it then and the steps since;
  // whether its values may come near zero or the subnormals (and must be flushed).
  struct glide
  {
    bool valid = false;
    bool flush = true;
    double target = 0.0;
    double distance = 0.0;
    int64_t steps = 0;
    highPower high;
  };

  bool mSettledShortcut = true;
  std::atomic<double> mTargets[kNumSmoothers];
  paramSmoother mSmoothers[kNumSmoothers];
  glide mGlides[kNumSmoothers];
  bool mPowersMade = false; // the tables are the coefficient's
  double mPowerLow[256];    // g^c
  double mPowerMid[256];    // g^(256 b)
  double mLogG = 0.0;       // log g, for g^(65536 a)
};

} // namespace zelvarin

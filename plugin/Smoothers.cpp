#include "Smoothers.h"

#include <cmath>

namespace zelvarin {

namespace {
constexpr double kPi = 3.14159265358979323846;
} // namespace

Smoothers::Smoothers()
{
  const double g = std::exp(-2.0 * kPi / 240.0);
  for (auto& s : mSmoothers)
    s = {g, 1.0 - g, 0.0};
  for (auto& t : mTargets)
    t.store(0.0, std::memory_order_relaxed);
}

void Smoothers::Reset()
{
  for (int k = 0; k < kNumSmoothers; ++k)
  {
    mSmoothers[k].state = mTargets[k].load(std::memory_order_relaxed);
    mSettled[k] = false;
  }
}

void Smoothers::SetCoefficient(double g)
{
  for (auto& s : mSmoothers)
  {
    s.coefficient = g;
    s.complement = 1.0 - g;
  }
  for (bool& settled : mSettled)
    settled = false;
}

bool Smoothers::StepRun(int k, double* out, int count)
{
  paramSmoother& s = mSmoothers[k];
  const double target = mTargets[k].load(std::memory_order_relaxed);
  // A smoother found settled stays so while its target keeps its bits.
  if (mSettled[k] && SameBits(target, mSettledTarget[k]))
  {
    for (int i = 0; i < count; ++i)
      out[i] = s.state;
    return true;
  }
  double state = s.state;
  double next = state * s.coefficient + target * s.complement;
  if (IsZeroOrSubnormal(next))
    next = 0.0;
  if (SameBits(next, state))
  {
    // Settled: every further step gives the same bits.
    for (int i = 0; i < count; ++i)
      out[i] = state;
    mSettled[k] = true;
    mSettledTarget[k] = target;
    return true;
  }
  mSettled[k] = false;
  // The target's share is the same product in every step; the flush is a branch off the chain of steps.
  const double g = s.coefficient;
  const double share = target * s.complement;
  for (int i = 0; i < count; ++i)
  {
    state = state * g + share;
    if (__builtin_expect(IsZeroOrSubnormal(state), 0))
      state = 0.0;
    out[i] = state;
  }
  s.state = state;
  return false;
}

void Smoothers::StepRuns(int n, bool oversampling, bool* still)
{
  // The smoothers of the run, and how many steps each takes per frame: the input gain's in the order the
  // preamp takes them (twelve with oversampling, four without), every other one left then right.
  struct entry
  {
    int k;
    int perFrame;
    double* out;
  };
  const int gainSteps = oversampling ? 12 : 4;
  entry entries[kNumSmoothers];
  int count = 0;
  entries[count++] = {kSmoothInputGain, gainSteps, gains};
  for (int k : kRunSmoothers)
    entries[count++] = {k, 2, steps[k]};

  // A settled smoother's value is written once per channel (the output gain's for every frame, which the
  // output reads); the moving ones step side by side, each in its own order, so that their chains of multiply
  // and add overlap.
  entry moving[kNumSmoothers + 3];
  double state[kNumSmoothers + 3], share[kNumSmoothers + 3], g[kNumSmoothers + 3];
  int m = 0;
  for (int j = 0; j < count; ++j)
  {
    const entry& en = entries[j];
    if ((still[en.k] = StepRun(en.k, en.out, 0)))
    {
      const int fill = en.k == kSmoothOutputGain || en.k == kSmoothInputGain ? en.perFrame * n : 2;
      const double s = mSmoothers[en.k].state;
      for (int i = 0; i < fill; ++i)
        en.out[i] = s;
      continue;
    }
    moving[m] = en;
    state[m] = mSmoothers[en.k].state;
    share[m] = mTargets[en.k].load(std::memory_order_relaxed) * mSmoothers[en.k].complement;
    g[m] = mSmoothers[en.k].coefficient;
    ++m;
  }
  // Four at a time, their states in registers; a missing fourth steps a dummy into a scratch row.
  double dummyOut[12 * kRun];
  while (m % 4 != 0)
  {
    moving[m] = {kSmoothInputGain, 1, dummyOut};
    state[m] = 0.0;
    share[m] = 0.0;
    g[m] = 0.0;
    ++m;
  }
  for (int j = 0; j < m; j += 4)
  {
    double s0 = state[j], s1 = state[j + 1], s2 = state[j + 2], s3 = state[j + 3];
    auto advance = [](double& s, const entry& en, double gj, double sharej, int i) {
      double* out = en.out + en.perFrame * i;
      for (int r = 0; r < en.perFrame; ++r)
      {
        s = s * gj + sharej;
        if (__builtin_expect(IsZeroOrSubnormal(s), 0))
          s = 0.0;
        out[r] = s;
      }
    };
    for (int i = 0; i < n; ++i)
    {
      advance(s0, moving[j], g[j], share[j], i);
      advance(s1, moving[j + 1], g[j + 1], share[j + 1], i);
      advance(s2, moving[j + 2], g[j + 2], share[j + 2], i);
      advance(s3, moving[j + 3], g[j + 3], share[j + 3], i);
    }
    state[j] = s0;
    state[j + 1] = s1;
    state[j + 2] = s2;
    state[j + 3] = s3;
  }
  for (int j = 0; j < m; ++j)
    if (moving[j].out != dummyOut)
      mSmoothers[moving[j].k].state = state[j];
}

} // namespace zelvarin

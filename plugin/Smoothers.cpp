#include "Smoothers.h"

#include <cfloat>
#include <cmath>

namespace zelvarin {

namespace {
using highPower = Smoothers::highPower;
constexpr double kPi = 3.14159265358979323846;

// The values of a glide's steps first + 1 .. first + count: target + distance g^j, with g^j = upper low[c], upper
// the product g^(65536 a) mid[b] of j's two higher bytes (a below 256; 0 beyond) and taken with the distance once
// per 256 steps. g^(65536 a) changes once in 65536 steps: it is made when a changes, from logG as the tables are,
// and kept in `high` for the glide's next run. Flushed to +0 where zero or subnormal, unless the glide cannot come
// near either (flush false).
ZELVARIN_CLONES void GlideSteps(double target, double distance, int64_t first, int count, bool flush,
                                const double* __restrict low, const double* __restrict mid, double logG,
                                highPower& high, double* __restrict out)
{
  for (int i = 0; i < count;)
  {
    const int64_t j = first + 1 + i;
    const int64_t a = j >> 16;
    const int c = static_cast<int>(j & 255);
    const int length = count - i < 256 - c ? count - i : 256 - c;
    if (a != high.a && a < 256)
    {
      high.a = a;
      // Every glide starts at a = 0, whose power is 1 (what exp gives for it, without the call).
      high.value = a == 0 ? 1.0 : std::exp(logG * (65536.0 * static_cast<double>(a)));
    }
    const double scaled = distance * (a < 256 ? high.value * mid[(j >> 8) & 255] : 0.0);
    double* o = out + i;
    if (flush)
      for (int r = 0; r < length; ++r)
      {
        const double v = target + scaled * low[c + r];
        o[r] = std::fabs(v) < DBL_MIN ? 0.0 : v;
      }
    else
      for (int r = 0; r < length; ++r)
        o[r] = target + scaled * low[c + r];
    i += length;
  }
}
} // namespace

Smoothers::Smoothers()
{
  const double g = std::exp(-2.0 * kPi / 240.0);
  for (auto& s : mSmoothers)
    s = {g, 1.0 - g, 0.0};
  for (auto& t : mTargets)
    t.store(0.0, std::memory_order_relaxed);
}

void Smoothers::MakePowers(double g)
{
  mPowersMade = true;
  const double logG = std::log(g);
  mLogG = logG;
  for (int i = 0; i < 256; ++i)
  {
    mPowerLow[i] = std::exp(logG * i);
    mPowerMid[i] = std::exp(logG * (256.0 * i));
  }
  for (glide& gl : mGlides)
    gl.high = {};
}

void Smoothers::Reset()
{
  for (int k = 0; k < kNumSmoothers; ++k)
  {
    mSmoothers[k].state = mTargets[k].load(std::memory_order_relaxed);
    mGlides[k].valid = false;
  }
}

void Smoothers::SetCoefficient(double g)
{
  if (SameBits(g, mSmoothers[0].coefficient))
    return;
  for (auto& s : mSmoothers)
  {
    s.coefficient = g;
    s.complement = 1.0 - g;
  }
  mPowersMade = false;
  // The glides go on from where they are, at the new rate.
  for (glide& gl : mGlides)
    gl.valid = false;
}

bool Smoothers::StepRun(int k, double* out, int count, int settledCount)
{
  paramSmoother& s = mSmoothers[k];
  const double target = mTargets[k].load(std::memory_order_relaxed);
  if (mSettledShortcut && s.state == target)
  {
    for (int i = 0; i < settledCount; ++i)
      out[i] = s.state;
    return true;
  }
  glide& gl = mGlides[k];
  if (!gl.valid || !SameBits(gl.target, target))
  {
    // The values lie between the state and the target: when both are of one sign and far from the subnormal
    // range, so is every value.
    constexpr double kFar = 0x1p-1000;
    const bool clear = (target >= kFar && s.state >= kFar) || (target <= -kFar && s.state <= -kFar);
    gl = {true, !clear, target, s.state - target, 0, {}};
  }
  if (!mPowersMade)
    MakePowers(s.coefficient);
  GlideSteps(target, gl.distance, gl.steps, count, gl.flush, mPowerLow, mPowerMid, mLogG, gl.high, out);
  gl.steps += count;
  s.state = out[count - 1];
  return false;
}

void Smoothers::StepRuns(int n, bool oversampling, bool* still, double* gains)
{
  // The input gain's steps in the order the preamp takes them; every other smoother's left then right. A
  // settled smoother's value is written once per channel (the input gain's once: the preamp then takes its
  // first step for all).
  const int gainSteps = (oversampling ? 12 : 4) * n;
  still[kSmoothInputGain] = StepRun(kSmoothInputGain, gains, gainSteps, 1);
  for (int k : kRunSmoothers)
    still[k] = StepRun(k, steps[k], 2 * n, 2);
}

} // namespace zelvarin

// The smoothers' runs of steps against the one-pole recursion taken one step at a time.

#include "Smoothers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace zelvarin;

namespace {

uint64_t Bits(double x)
{
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A glide from one target to another, stepped in runs whose lengths cycle through the given ones, against the
// one-pole recursion state = state g + target (1 - g) in extended precision, until the smoother has settled:
// every value within a few units in the last place of the glide's span (the recursion taken one step at a time
// in doubles gathers about a hundred times that), none of them subnormal or -0.
TEST(Smoothers, GlidesFollowTheOnePoleToRoundingAndEndOnTheTarget)
{
  struct Case
  {
    int smoother;
    bool oversampling;
    double from, to;
    double newRate = 0.0; // when given, the rate changes after a few runs, in the middle of the glide
  };
  const Case cases[] = {
    {kSmoothMidFreq, false, 20000.0, 30.0},
    {kSmoothMidGain, false, -6.0, 6.0}, // across zero
    {kSmoothMidGain, false, 6.0, 0.0},  // into the subnormals' range
    {kSmoothInputGain, false, 1.0, 3.98},
    {kSmoothInputGain, true, 3.98, 0.25},
    {kSmoothOutputGain, false, 0.5, -0.0},
    {kSmoothMidFreq, false, 20000.0, 30.0, 96000.0},
    {kSmoothInputGain, true, 1.0, 3.98, 22050.0},
  };
  const double fs = 44100.0;
  const double g0 = std::exp(-2.0 * M_PI / (0.1 * fs));
  const int lengths[] = {64, 1, 37, 64, 13};
  for (const Case& c : cases)
  {
    double g = g0;
    Smoothers smoothers;
    smoothers.SetCoefficient(g);
    smoothers.SetTarget(c.smoother, c.from);
    smoothers.Reset();
    smoothers.SetTarget(c.smoother, c.to);

    const bool gains = c.smoother == kSmoothInputGain;
    const int perFrame = gains ? (c.oversampling ? 12 : 4) : 2;
    long double reference = c.from;
    double worst = 0.0;
    bool settled = false;
    for (int run = 0; !settled; ++run)
    {
      ASSERT_LT(run, 1000000) << c.smoother << " never settled";
      const int n = lengths[run % 5];
      if (run == 3 && c.newRate > 0.0)
      {
        // The glide goes on from where it is, at the new rate's pace.
        g = std::exp(-2.0 * M_PI / (0.1 * c.newRate));
        smoothers.SetCoefficient(g);
      }
      bool still[kNumSmoothers] = {};
      double gainSteps[12 * kRun];
      smoothers.StepRuns(n, c.oversampling, still, gainSteps);
      const double* values = gains ? gainSteps : smoothers.steps[c.smoother];
      const int count = still[c.smoother] ? (gains ? 1 : 2) : perFrame * n;
      for (int i = 0; i < perFrame * n; ++i)
      {
        reference = reference * g + static_cast<long double>(c.to) * (1.0L - g);
        const double v = values[i < count ? i : i % count];
        ASSERT_TRUE(v == 0.0 ? Bits(v) == 0 : std::fabs(v) >= DBL_MIN) << "subnormal or -0 at run " << run;
        worst = std::max(worst, static_cast<double>(std::fabs(v - reference)));
      }
      settled = still[c.smoother];
    }
    EXPECT_LE(worst, 4 * DBL_EPSILON * std::fabs(c.from - c.to)) << c.smoother << " " << c.from << " -> " << c.to;
    // The glide ends on the target's value (+0 for a target of 0 or -0).
    EXPECT_EQ(smoothers.Smoother(c.smoother).state, c.to);
  }
}

} // namespace

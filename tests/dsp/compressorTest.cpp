#include "compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

using namespace zelvarin::dsp;

namespace {
double dbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

// A compressor set through its public operations, as the compressor stage does.
compressor makeCompressor(double thresholdDb, double ratio, double kneeFactor)
{
  compressor c;
  c.setRatio(ratio);
  c.setThreshold(thresholdDb);
  c.setKnee(kneeFactor);
  return c;
}

// The gain for a steady level: the envelope sits on the level, so the detector step leaves it there.
double steadyGainDb(compressor& c, double levelDb)
{
  const double level = dbToGain(levelDb);
  c.envelope = level;
  return c.computeGainDb(level);
}
} // namespace

TEST(Compressor, ConstructionDefaults)
{
  compressor c;
  EXPECT_EQ(c.sampleRate, 44100.0);
  EXPECT_EQ(c.attackCoef, std::pow(0.01, 1.0 / (5.0 * 44100.0 * 0.001)));
  EXPECT_EQ(c.releaseCoef, std::pow(0.01, 1.0 / (50.0 * 44100.0 * 0.001)));
  EXPECT_EQ(c.envelope, 0.0);
  EXPECT_EQ(c.gainDb, 0.0);
  EXPECT_EQ(c.kneeFactor, 0.0);
  EXPECT_EQ(c.ratio, 4.0);
  EXPECT_EQ(c.thresholdDb, 0.0);
  EXPECT_EQ(c.kneeWidth, 0.0);
  EXPECT_EQ(c.kneeLow, 0.0);
  EXPECT_EQ(c.kneeHigh, 0.0);
  EXPECT_EQ(c.slope, 0.75);
}

// An envelope of 0 is a level of minus infinity: no reduction and never an undefined value, also at a
// ratio of 1, where the straight line's slope is 0.
TEST(Compressor, SilenceGivesNoReduction)
{
  for (double ratio : {1.0, 1.5, 4.0, 100.0})
  {
    SCOPED_TRACE(testing::Message() << "ratio " << ratio);
    compressor c = makeCompressor(-20.0, ratio, 0.5);
    c.setup(10.0, 100.0, 0.0, 48000.0);
    for (int n = 0; n < 10; ++n)
      EXPECT_EQ(c.computeGainDb(0.0), 0.0);
    EXPECT_EQ(c.envelope, 0.0);
  }
}

TEST(Compressor, StaticCurveWithSoftKnee)
{
  struct Case
  {
    double levelDb, gainDb;
  };
  // Threshold -20 dB, ratio 4, knee 10 dB wide from -25 to -15 dB.
  const Case cases[] = {{-30, 0.0},  {-25, 0.0},   {-22, -0.3375}, {-20, -0.9375},
                        {-17, -2.4}, {-15, -3.75}, {-10, -7.5},    {0, -15.0}};
  compressor c = makeCompressor(-20.0, 4.0, 0.5);
  for (const Case& k : cases)
  {
    SCOPED_TRACE(testing::Message() << "level " << k.levelDb << " dB");
    EXPECT_NEAR(steadyGainDb(c, k.levelDb), k.gainDb, 1e-9);
    EXPECT_EQ(c.gainDb, steadyGainDb(c, k.levelDb));
  }
}

// The quadratic knee joins the straight line at both bounds without a step.
TEST(Compressor, KneeIsContinuousAtItsBounds)
{
  compressor c = makeCompressor(-20.0, 4.0, 0.5);
  for (double bound : {-25.0, -15.0})
  {
    SCOPED_TRACE(testing::Message() << "bound " << bound);
    EXPECT_NEAR(steadyGainDb(c, bound - 1e-7), steadyGainDb(c, bound + 1e-7), 1e-6);
  }
}

TEST(Compressor, ThresholdAtOrAboveZeroHasAHardKnee)
{
  for (double kneeFactor : {0.0, 0.1, 0.5, 10.0})
  {
    SCOPED_TRACE(testing::Message() << "knee factor " << kneeFactor);
    compressor c = makeCompressor(5.0, 2.0, kneeFactor);
    EXPECT_LE(c.kneeWidth, 0.0);
    EXPECT_NEAR(steadyGainDb(c, 9.0), -2.0, 1e-9);
    EXPECT_EQ(steadyGainDb(c, 4.9), 0.0);
  }
}

TEST(Compressor, SmoothingFactorsAt44100)
{
  struct Case
  {
    double ms, coef;
  };
  compressor c;
  for (const Case& k : {Case{5, 0.979331}, Case{10, 0.989612}, Case{50, 0.997914}, Case{100, 0.998956}})
  {
    SCOPED_TRACE(testing::Message() << k.ms << " ms");
    c.setAttack(k.ms);
    c.setRelease(k.ms);
    EXPECT_NEAR(c.attackCoef, k.coef, 1e-6);
    EXPECT_NEAR(c.releaseCoef, k.coef, 1e-6);
  }
}

TEST(EnvFollower, AttackCoversNinetyNinePercentInItsTime)
{
  envFollower f;
  f.setup(10.0, 100.0, 0.0, 44100.0);
  for (int n = 0; n < 440; ++n)
    f.detect(1.0);
  EXPECT_LT(f.envelope, 0.99);
  f.detect(1.0);
  EXPECT_NEAR(f.envelope, 0.99, 1e-12);
}

// The release starts on the first sample that does not rise above the envelope.
TEST(EnvFollower, ReleaseStartsOnTheFirstSampleThatDoesNotRise)
{
  envFollower f;
  f.setup(1.0, 20.0, 0.0, 44100.0);
  for (int n = 0; n < 200; ++n)
    f.detect(0.8);
  const double peak = f.envelope;
  f.detect(0.1);
  EXPECT_EQ(f.envelope, (peak - 0.1) * f.releaseCoef + 0.1);
  f.detect(peak);
  EXPECT_LT(f.envelope, peak);
}

TEST(Compressor, SetterOrderDoesNotMatter)
{
  compressor a, b;
  a.setKnee(0.5);
  b.setKnee(0.5);
  a.setRatio(6.0);
  a.setThreshold(-32.0);
  b.setThreshold(-32.0);
  b.setRatio(6.0);
  EXPECT_EQ(a.kneeWidth, b.kneeWidth);
  EXPECT_EQ(a.kneeLow, b.kneeLow);
  EXPECT_EQ(a.kneeHigh, b.kneeHigh);
  EXPECT_EQ(a.slope, b.slope);
  EXPECT_EQ(a.kneeWidth, 16.0);
  EXPECT_EQ(a.kneeLow, -40.0);
  EXPECT_EQ(a.kneeHigh, -24.0);
  EXPECT_DOUBLE_EQ(a.slope, 1.0 - 1.0 / 6.0);
}

// setAttack and setRelease run every sample and may skip their power; the factors must still be the bits
// a fresh computation gives, whatever happened in between.
TEST(EnvFollower, RepeatedTimeSettersGiveFreshFactors)
{
  auto fresh = [](double ms, double rate) { return std::pow(0.01, 1.0 / (ms * rate * 0.001)); };
  envFollower f;
  f.setAttack(10.0);
  f.setRelease(100.0);
  EXPECT_EQ(f.attackCoef, fresh(10.0, 44100.0));
  EXPECT_EQ(f.releaseCoef, fresh(100.0, 44100.0));

  // A new rate with the same times.
  f.setup(10.0, 100.0, 0.0, 96000.0);
  f.setAttack(10.0);
  f.setRelease(100.0);
  EXPECT_EQ(f.attackCoef, fresh(10.0, 96000.0));
  EXPECT_EQ(f.releaseCoef, fresh(100.0, 96000.0));
  f.setAttack(5.0);
  EXPECT_EQ(f.attackCoef, fresh(5.0, 96000.0));

  // A factor written directly is replaced on the next call even if the time is unchanged.
  f.attackCoef = 0.5;
  f.releaseCoef = 0.5;
  f.setAttack(5.0);
  f.setRelease(100.0);
  EXPECT_EQ(f.attackCoef, fresh(5.0, 96000.0));
  EXPECT_EQ(f.releaseCoef, fresh(100.0, 96000.0));

  // 0 and -0 compare equal but give different factors.
  f.setAttack(0.0);
  EXPECT_EQ(f.attackCoef, fresh(0.0, 96000.0));
  f.setAttack(-0.0);
  EXPECT_EQ(f.attackCoef, fresh(-0.0, 96000.0));
}

TEST(EnvFollower, SetupRestartsTheDetectorAndKeepsTheGainComputer)
{
  compressor c = makeCompressor(-20.0, 4.0, 0.5);
  for (int n = 0; n < 100; ++n)
    c.computeGainDb(0.5);
  c.setup(10.0, 100.0, 0.0, 48000.0);
  EXPECT_EQ(c.envelope, 0.0);
  EXPECT_EQ(c.sampleRate, 48000.0);
  EXPECT_EQ(c.thresholdDb, -20.0);
  EXPECT_EQ(c.ratio, 4.0);
  EXPECT_EQ(c.kneeFactor, 0.5);
  EXPECT_EQ(c.kneeWidth, 10.0);
  EXPECT_LT(c.gainDb, 0.0);
}

// reset gives the state that setup and the setters give, with the gain at 0 dB.
TEST(Compressor, ResetEqualsSetupAndSetters)
{
  compressor viaSetters = makeCompressor(-30.0, 6.0, 0.5);
  viaSetters.setup(3.0, 300.0, 0.0, 96000.0);
  compressor viaReset = makeCompressor(-10.0, 2.0, 0.1);
  for (int n = 0; n < 100; ++n)
    viaReset.computeGainDb(0.9);
  viaReset.reset(3.0, 300.0, 6.0, -30.0, 0.5, 96000.0);
  const double a[] = {viaSetters.attackCoef,  viaSetters.releaseCoef, viaSetters.envelope,  viaSetters.ratio,
                      viaSetters.thresholdDb, viaSetters.kneeFactor,  viaSetters.kneeWidth, viaSetters.kneeLow,
                      viaSetters.kneeHigh,    viaSetters.slope,       viaSetters.gainDb};
  const double b[] = {viaReset.attackCoef,  viaReset.releaseCoef, viaReset.envelope,  viaReset.ratio,
                      viaReset.thresholdDb, viaReset.kneeFactor,  viaReset.kneeWidth, viaReset.kneeLow,
                      viaReset.kneeHigh,    viaReset.slope,       viaReset.gainDb};
  for (size_t i = 0; i < std::size(a); ++i)
    EXPECT_EQ(a[i], b[i]) << i;
}

// The hold counts samples: holdMs / 1000 * rate, truncated; the envelope stays at its peak for that many
// samples after the level falls, then releases; a rise meanwhile starts the count again.
TEST(EnvFollower, HoldKeepsThePeakForItsSamplesThenReleases)
{
  const struct
  {
    double ms, rate;
    int32_t samples;
  } cases[] = {{0.0, 44100.0, 0}, {1.0, 44100.0, 44}, {0.5, 48000.0, 24}, {2.3, 44100.0, 101}, {10.0, 96000.0, 960}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
    envFollower f;
    f.setup(1.0, 20.0, c.ms, c.rate);
    EXPECT_EQ(f.holdSamples, c.samples);
    f.setHold(0.0);
    f.setHold(c.ms);
    EXPECT_EQ(f.holdSamples, c.samples);

    for (int n = 0; n < 300; ++n)
      f.detect(0.8);
    const double peak = f.envelope;
    for (int n = 0; n < c.samples; ++n)
    {
      f.detect(0.1);
      ASSERT_EQ(f.envelope, peak) << n;
      EXPECT_EQ(f.holdCounter, n + 1);
    }
    f.detect(0.1);
    EXPECT_EQ(f.envelope, (peak - 0.1) * f.releaseCoef + 0.1);
    // A rise restarts the count.
    f.detect(0.9);
    EXPECT_EQ(f.holdCounter, 0);
    const double risen = f.envelope;
    if (c.samples > 0)
    {
      f.detect(0.0);
      EXPECT_EQ(f.envelope, risen);
    }
    f.setup(1.0, 20.0, c.ms, c.rate);
    EXPECT_EQ(f.holdCounter, 0);
    EXPECT_EQ(f.envelope, 0.0);
  }
}

// process(x) applies the gain computeGainDb gives, through either class's interface; with a hold, the run
// gives the values of the calls one by one.
TEST(Compressor, ProcessAppliesTheComputedGain)
{
  compressor viaProcess = makeCompressor(-20.0, 4.0, 0.5), viaGain = viaProcess, viaRun = viaProcess;
  viaProcess.setHold(2.0);
  viaGain.setHold(2.0);
  viaRun.setHold(2.0);
  envFollower& follower = viaProcess;
  std::vector<double> x(600), runGains(600);
  for (size_t i = 0; i < x.size(); ++i)
    x[i] = 0.9 * std::sin(0.05 * double(i)) * (i < 300 ? 1.0 : 0.05);
  viaRun.computeGainDbRun(x.data(), runGains.data(), int(x.size()), vectorMathFor(simdTarget::scalar));
  for (size_t i = 0; i < x.size(); ++i)
  {
    const double g = viaGain.computeGainDb(x[i]);
    // The factor's constant ln 10 / 20 is written to 13 digits.
    EXPECT_NEAR(follower.process(x[i]), x[i] * std::pow(10.0, g / 20.0), 1e-12 * std::fabs(x[i])) << i;
    ASSERT_EQ(runGains[i], g) << i;
  }
  EXPECT_LT(viaGain.gainDb, 0.0);

  envFollower plain;
  EXPECT_EQ(plain.process(0.25), 0.25); // the follower gives its input back
  EXPECT_GT(plain.envelope, 0.0);
}

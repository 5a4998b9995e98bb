/*
 * Checks the preamp's static curves sample by sample, with no filter or smoothing state involved.
 * A local helper chains drive scaling, one of the two shapers, make-up gain and the matching
 * harmonic polynomial, and the reference, small-signal and loudness tests go through it. The other
 * tests call the constants, polynomials, tube shape and sine clipper directly. Expected values
 * come from closed forms or fixed reference numbers.
 */
#include "preamp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvarin::dsp;

namespace {
constexpr double kPi = 3.14159265358979323846;

// Harmonic amplitudes c1..c8 of the two shapers.
constexpr double kSolidStateCoefs[8] = {1, 3.83e-5, 2.044e-4, -2.233e-5, 1.755e-4, 2.371e-5, 1.714e-4, 1.889e-5};
// The second harmonic is 100 times that of the solid-state set, so the tube curve is clearly
// asymmetric about zero.
constexpr double kTubeCoefs[8] = {1, 3.83e-3, -2.044e-4, -2.233e-4, 1.755e-5, 2.371e-5, -1.714e-5, 1.889e-5};

double dbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

// The base-rate preamp with a settled input gain g.
double preampOut(bool tube, double g, double u, double* yOut = nullptr)
{
  const double K = kDriveScale * g * u;
  // Dividing by g takes the drive back out. At 6 dB and u = 0.5, g is 1.99526 and K is 0.315479.
  // The tube shape also needs u, because its branch follows the sign of the undriven input.
  const double y = (tube ? tubeShape(K, u) : solidStateShape(K)) * kOutputScale / g;
  if (yOut)
    *yOut = y;
  return tube ? tubeHarmonics(y) : solidStateHarmonics(y);
}
} // namespace

TEST(Preamp, ConstantsMatchTheirPowersOfTen)
{
  EXPECT_DOUBLE_EQ(kDriveScale, std::pow(10.0, -0.5));
  EXPECT_DOUBLE_EQ(kOutputScale, std::pow(10.0, 0.5));
  EXPECT_DOUBLE_EQ(kClipScale, std::pow(10.0, 0.9));
  EXPECT_DOUBLE_EQ(kClipTrim, std::pow(10.0, -0.05));
}

// Chebyshev polynomials satisfy Tn(cos a) = cos(n a): the shaper must equal the sum of its harmonics.
TEST(Preamp, ShapersAddTheirHarmonicsAtTheStatedAmplitudes)
{
  // Angles from 0 to pi sweep cos(a) across the full range 1 to -1.
  for (double a = 0.0; a <= kPi; a += 0.01)
  {
    double ss = 0.0, tube = 0.0;
    for (int n = 1; n <= 8; ++n)
    {
      ss += kSolidStateCoefs[n - 1] * std::cos(n * a);
      tube += kTubeCoefs[n - 1] * std::cos(n * a);
    }
    EXPECT_NEAR(solidStateHarmonics(std::cos(a)), ss, 1e-13);
    EXPECT_NEAR(tubeHarmonics(std::cos(a)), tube, 1e-13);
  }
}

TEST(Preamp, ShaperValuesAtZeroAndTheEnds)
{
  struct Case
  {
    double (*shaper)(double);
    double y, value;
  };
  // At y = 1 each Tn is 1, so the value is the plain sum of the coefficients; at -1 the odd ones
  // change sign. At 0 only the even ones remain, with alternating signs: -c2 + c4 - c6 + c8.
  const Case cases[] = {
    {solidStateHarmonics, 0.0, -6.545e-5},    {tubeHarmonics, 0.0, -0.00405812}, {solidStateHarmonics, 1.0, 1.00060987},
    {solidStateHarmonics, -1.0, -1.00049273}, {tubeHarmonics, 1.0, 1.00344531},  {tubeHarmonics, -1.0, -0.99614671},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "y " << c.y << " expected " << c.value);
    EXPECT_NEAR(c.shaper(c.y), c.value, 1e-11);
  }
}

TEST(Preamp, ReferenceValuesOfTheBaseRatePath)
{
  struct Case
  {
    bool tube;
    double gainDb, u, y, p;
  };
  const double any = NAN;
  // In the 36 dB case K is about -9.98, so the sine has folded over and a negative input gives a
  // positive output.
  const Case cases[] = {
    {false, 6, 0.5, 0.470053, 0.470006},   {false, 6, -0.5, any, -0.470013}, {true, 6, 0.5, 0.485473, 0.483766},
    {true, 6, -0.5, -0.475243, -0.477453}, {true, 36, -0.5, any, 0.070124},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << (c.tube ? "Tube" : "Solid State") << " " << c.gainDb << " dB, u " << c.u);
    double y = 0.0;
    const double p = preampOut(c.tube, dbToGain(c.gainDb), c.u, &y);
    // NaN marks a case without a reference for y; a comparison against it would fail.
    if (!std::isnan(c.y))
    {
      EXPECT_NEAR(y, c.y, 1e-6);
    }
    EXPECT_NEAR(p, c.p, 1e-6);
  }
  EXPECT_NEAR(kDriveScale * dbToGain(6) * 0.5, 0.315479, 1e-6);
}

TEST(Preamp, SmallSignalsPassAtUnityGainWhateverTheDrive)
{
  for (double gainDb : {0.0, 6.0, 20.0, 36.0})
    for (bool tube : {false, true})
    {
      SCOPED_TRACE(testing::Message() << (tube ? "Tube" : "Solid State") << " " << gainDb << " dB");
      // The even harmonics leave a constant at zero input, about -0.00406 for the tube. Divided by
      // u = 1e-6 it would swamp the slope being measured.
      const double offset = tube ? tubeHarmonics(0.0) : solidStateHarmonics(0.0);
      const double u = 1e-6;
      EXPECT_NEAR((preampOut(tube, dbToGain(gainDb), u) - offset) / u, 1.0, 2e-3);
    }
}

TEST(Preamp, HarderSolidStateDriveIsQuieter)
{
  double previous = INFINITY;
  for (double gainDb = 0.0; gainDb <= 36.0; gainDb += 6.0)
  {
    // The shape grows more slowly than g, so dividing by g lowers the level at each step.
    const double level = preampOut(false, dbToGain(gainDb), 0.8);
    EXPECT_LT(level, previous) << gainDb << " dB";
    previous = level;
  }
}

TEST(Preamp, TubeTreatsTheHalfWavesDifferently)
{
  for (double K : {0.3, 1.0, 2.5})
  {
    SCOPED_TRACE(testing::Message() << "K " << K);
    EXPECT_NEAR(tubeShape(K, 1.0), std::sin(std::sin(K)) + 0.01 * K * K, 1e-15);
    EXPECT_NEAR(tubeShape(-K, -1.0), std::atan(std::sin(-K)) + 0.01 * K * K, 1e-15);
    // Without the even term the two half-waves would mirror each other if the shapes were the same.
    const double positive = tubeShape(K, 1.0) - 0.01 * K * K;
    const double negative = tubeShape(-K, -1.0) - 0.01 * K * K;
    EXPECT_GT(std::fabs(positive + negative), 1e-3);
  }
  // The half-wave test is on the undriven input; zero takes the negative branch, which also gives 0.
  EXPECT_EQ(tubeShape(0.0, 0.0), 0.0);
  // A positive K with a negative u still takes the atan branch.
  EXPECT_NEAR(tubeShape(0.5, -1.0), std::atan(std::sin(0.5)) + 0.01 * 0.25, 1e-15);
}

TEST(Preamp, SineClipHoldsTheClipLevelBeyondIt)
{
  EXPECT_EQ(sineClip(kClipScale), kClipScale);
  EXPECT_EQ(sineClip(-kClipScale), -kClipScale);
  // HUGE_VAL makes the input infinite, where a sine without a prior clamp would give NaN.
  for (double e : {1.0001, 2.0, 1e6, HUGE_VAL})
  {
    SCOPED_TRACE(testing::Message() << "e / clip level " << e);
    EXPECT_EQ(sineClip(e * kClipScale), sineClip(kClipScale));
    EXPECT_EQ(sineClip(-e * kClipScale), sineClip(-kClipScale));
  }
  // A gentle odd curve below the clip level, slope 0.785 / sin(0.785) at 0, rising monotonically.
  EXPECT_NEAR(sineClip(1e-9) / 1e-9, 0.785 / std::sin(0.785), 1e-9);
  double previous = -INFINITY;
  for (double e = -kClipScale; e <= kClipScale; e += 0.01)
  {
    EXPECT_EQ(sineClip(-e), -sineClip(e));
    EXPECT_GT(sineClip(e), previous);
    previous = sineClip(e);
  }
}

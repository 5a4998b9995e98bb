/*
 * Checks three filter sections, lowBand, highBand and highAttenBand, in two ways: test::responseAt
 * turns the coefficients made by update into a frequency response, and running sections are fed
 * samples. The first argument of update is a position multiplied by the sample rate; the settings
 * follow it. Frequencies are in cycles per sample, so 0 is DC and 0.5 is Nyquist. Figures of the
 * response are compared within a tolerance, while designs and runs that must agree to the last bit
 * are compared exactly.
 */
#include "highAttenBand.h"
#include "highBand.h"
#include "lowBand.h"
#include "response.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvarin::dsp;

namespace {
constexpr double kFs = 44100.0;
// About 2.2387, or 7 dB. process applies it to the low band's output; it is not part of the B and
// A coefficients, so computed responses lack it.
const double kLowBandOutputGain = std::pow(10.0, 0.35);

// A0 is passed along because the coefficients are not normalised to A0 = 1.
template <typename Band> test::cplx secondOrderResponse(const Band& b, double freq)
{
  return test::responseAt({b.B0, b.B1, b.B2}, {b.A0, b.A1, b.A2}, freq);
}

test::cplx firstOrderResponse(const highAttenBand<>& b, double freq)
{
  return test::responseAt({b.B0, b.B1}, {b.A0, b.A1}, freq);
}
} // namespace

// The DC gain N0/D0 depends on the attenuation and boost positions only, never on the frequency.
TEST(LowBand, DcGainFollowsAttenuationAndBoost)
{
  struct Case
  {
    double t, g, dcGain;
  };
  // The third number is the gain without the output factor. For t 0.989 and g 0.9 a constant input
  // of 1.0 settles at about 0.48759 * 2.2387 = 1.0916.
  const Case cases[] = {{0.989, 0.01, 0.076922}, {0.989, 0.9, 0.48759}, {0.0, 0.01, 0.016911}, {0.0, 0.9, 0.45768}};
  for (const Case& c : cases)
    for (double position : {10.0, 3.0, 1.0})
    {
      SCOPED_TRACE(testing::Message() << "t " << c.t << " g " << c.g << " position " << position);
      lowBand band;
      band.update(position * kFs, c.t, c.g);
      EXPECT_NEAR(secondOrderResponse(band, 0.0).real(), c.dcGain, 5e-6);

      // The running section settles to the same gain, times its output factor.
      double y = 0.0;
      // The run has to outlast the section's slow low-frequency settling at each position; 200000
      // samples are about 4.5 seconds at 44100 Hz.
      for (int n = 0; n < 200000; ++n)
        y = band.process(1.0);
      EXPECT_NEAR(y / kLowBandOutputGain, c.dcGain, 5e-6);
    }
}

// With these settings the gain at DC is 0.48759, or -6.24 dB, so the two figures trace the fall
// from there through 20 Hz to 100 Hz. The 7 dB of the output factor are not included.
TEST(LowBand, ResponseAtTheLowestFrequencyWithFullBoost)
{
  lowBand band;
  band.update(10.0 * kFs, 0.989, 0.9);
  EXPECT_NEAR(test::toDb(std::abs(secondOrderResponse(band, 100.0 / kFs))), -22.38, 0.01);
  EXPECT_NEAR(test::toDb(std::abs(secondOrderResponse(band, 20.0 / kFs))), -13.09, 0.01);
}

// On the first sample the history is zero, so the recursion gives just 0.7 * B0 / A0. y1 must hold
// this value and not the scaled output; otherwise the factor would enter the feedback and change
// the filter's response.
TEST(LowBand, OutputFactorIsNotFedBack)
{
  lowBand band;
  band.update(5.0 * kFs, 0.5, 0.5);
  const double out = band.process(0.7);
  EXPECT_DOUBLE_EQ(out, band.y1 * kLowBandOutputGain);
  EXPECT_DOUBLE_EQ(band.y1, 0.7 * band.B0 / band.A0);
}

// At g = 0.5 the numerator is -0.99998 times the denominator, so their ratio is the same real
// number at DC, at Nyquist and between, whatever the position.
TEST(HighBand, FlatPositionIsAPolarityInversionAtEveryFrequency)
{
  for (double position : {10.0, 4.0, 1.0})
    for (double freq : {0.0, 0.001, 0.01, 0.1, 0.25, 0.4, 0.5})
    {
      SCOPED_TRACE(testing::Message() << "position " << position << " at " << freq);
      highBand band;
      band.update(position * kFs, 0.5);
      const test::cplx h = secondOrderResponse(band, freq);
      EXPECT_NEAR(h.real(), -0.99998, 1e-9);
      EXPECT_NEAR(h.imag(), 0.0, 1e-9);
    }
}

// At DC the analog model is N0/D0 and, under the bilinear map, at Nyquist it is N2/D2.
TEST(HighBand, CutAndBoostEnds)
{
  struct Case
  {
    double g, top;
  };
  // g moves the top end and leaves DC at -0.99998.
  for (const Case& c : {Case{0.0, -0.1551}, Case{1.0, -6.447}})
  {
    SCOPED_TRACE(testing::Message() << "g " << c.g);
    highBand band;
    band.update(3.0 * kFs, c.g);
    EXPECT_NEAR(secondOrderResponse(band, 0.0).real(), -0.99998, 1e-9);
    EXPECT_NEAR(secondOrderResponse(band, 0.5).real(), c.top, 1e-4);
    // Checks the table's own numbers: 0.1551 is -16.19 dB and 6.447 is +16.19 dB, so full cut and
    // full boost mirror each other.
    EXPECT_NEAR(std::fabs(test::toDb(std::abs(c.top))), 16.19, 0.01);
  }
}

TEST(HighAttenBand, UnityAtDcAndZeroAtNyquist)
{
  for (double t : {0.1, 0.5, 0.99})
    for (double position : {10.0, 1.0})
    {
      SCOPED_TRACE(testing::Message() << "t " << t << " position " << position);
      highAttenBand band;
      band.update(position * kFs, t);
      // Exactly equal coefficients cancel at Nyquist, where successive samples alternate in sign;
      // a rounding difference would leave a remainder.
      EXPECT_EQ(band.B0, band.B1);
      EXPECT_NEAR(std::abs(firstOrderResponse(band, 0.0)), 1.0, 1e-14);
      EXPECT_NEAR(std::abs(firstOrderResponse(band, 0.5)), 0.0, 1e-14);

      double y = 0.0;
      for (int n = 0; n < 20000; ++n)
        y = band.step(1.0);
      // The settled value also shows the sign: the magnitude checked above would accept a gain of
      // -1.
      EXPECT_NEAR(y, 1.0, 1e-12);
    }
}

TEST(HighAttenBand, LargerAttenuationAndPositionLowerTheCorner)
{
  auto gainAt = [](double position, double t) {
    highAttenBand band;
    band.update(position * kFs, t);
    // The frequency is 5000 / 88200, about 0.0567 cycles per sample. As the gain at DC is 1 for
    // all settings, less gain at this one point means a lower corner.
    return std::abs(firstOrderResponse(band, 5000.0 / (2.0 * kFs)));
  };
  EXPECT_LT(gainAt(5.0, 0.9), gainAt(5.0, 0.2));
  EXPECT_LT(gainAt(8.0, 0.5), gainAt(2.0, 0.5));
}

// Knobs move during playback: a new design must continue from the running history.
TEST(BandSections, UpdateKeepsTheHistory)
{
  lowBand low;
  highBand high;
  highAttenBand atten;
  low.update(4.0 * kFs, 0.3, 0.4);
  high.update(4.0 * kFs, 0.7);
  atten.update(4.0 * kFs, 0.5);
  // Fills the history with values other than zero; with an empty history the checks below would
  // pass even if update cleared it.
  for (int n = 0; n < 64; ++n)
  {
    const double x = std::sin(0.1 * n);
    low.process(x);
    high.step(x);
    atten.step(x);
  }
  const lowBand lowBefore = low;
  const highBand highBefore = high;
  const highAttenBand attenBefore = atten;
  low.update(2.0 * kFs, 0.6, 0.1);
  high.update(2.0 * kFs, 0.2);
  atten.update(2.0 * kFs, 0.9);

  EXPECT_EQ(low.x1, lowBefore.x1);
  EXPECT_EQ(low.x2, lowBefore.x2);
  EXPECT_EQ(low.y1, lowBefore.y1);
  EXPECT_EQ(low.y2, lowBefore.y2);
  EXPECT_EQ(high.x1, highBefore.x1);
  EXPECT_EQ(high.x2, highBefore.x2);
  EXPECT_EQ(high.y1, highBefore.y1);
  EXPECT_EQ(high.y2, highBefore.y2);
  EXPECT_EQ(atten.x1, attenBefore.x1);
  EXPECT_EQ(atten.y1, attenBefore.y1);
  // A changed coefficient proves that update did make a new design, so the equal histories do not
  // come from a call that did nothing.
  EXPECT_NE(low.B0, lowBefore.B0);
  EXPECT_NE(high.B0, highBefore.B0);
  EXPECT_NE(atten.A0, attenBefore.A0);
}

// The designs made side by side in vector lanes (a run of frames, left and right together) and the low band's
// two-step design for a frequency sweep have the bits of the scalar designs that update makes.
TEST(SectionDesigns, SideBySideAndTwoStepDesignsMatchTheScalarOnes)
{
  typedef double pair __attribute__((vector_size(2 * sizeof(double))));
  const double fs = 48000.0;
  // Each row is a position, t and g. Pairing each row with each other one, and with itself, puts
  // every design in both lanes, so a result that depends on the neighbouring lane is caught.
  const double positions[][3] = {{10.0, 0.0, 0.01}, {1.0, 0.989, 0.9}, {4.7, 0.5, 0.33}, {2.25, 0.123, 0.777}};
  for (const auto& a : positions)
    for (const auto& b : positions)
    {
      const pair k = {a[0] * fs, b[0] * fs}, t = {a[1], b[1]}, g = {a[2], b[2]};
      const auto lowLanes = lowBand<>::design(k, t, g);
      const auto highLanes = highBand<>::design(k, g);
      const auto attenLanes = highAttenBand<>::design(k, t);
      for (int lane = 0; lane < 2; ++lane)
      {
        const auto& p = lane == 0 ? a : b;
        lowBand low;
        low.update(p[0] * fs, p[1], p[2]);
        // The first step takes t and g but no frequency, so a sweep can keep these six values and
        // repeat just the second step.
        double analog[6];
        lowBand<>::analogOf(p[1], p[2], analog);
        const auto twoStep = lowBand<>::designFromAnalog(analog, p[0] * fs);
        const double lowExpected[] = {low.B0, low.B1, low.B2, low.A0, low.A1, low.A2};
        const double lowSide[] = {lowLanes.B0[lane], lowLanes.B1[lane], lowLanes.B2[lane],
                                  lowLanes.A0[lane], lowLanes.A1[lane], lowLanes.A2[lane]};
        const double lowTwo[] = {twoStep.B0, twoStep.B1, twoStep.B2, twoStep.A0, twoStep.A1, twoStep.A2};
        // Equality is exact on purpose: doing the same arithmetic in another order can round
        // differently and would fail here.
        for (int c = 0; c < 6; ++c)
        {
          EXPECT_EQ(lowSide[c], lowExpected[c]) << "low coefficient " << c;
          EXPECT_EQ(lowTwo[c], lowExpected[c]) << "low coefficient " << c;
        }

        highBand high;
        high.update(p[0] * fs, p[2]);
        EXPECT_EQ(highLanes.B0[lane], high.B0);
        EXPECT_EQ(highLanes.B2[lane], high.B2);
        EXPECT_EQ(highLanes.A0[lane], high.A0);
        EXPECT_EQ(highLanes.A2[lane], high.A2);
        // The high band is split the other way round: the terms come from the frequency alone, and
        // g enters in the second step.
        const auto highTwo = highBand<>::designFromTerms(highBand<>::kTermsOf(p[0] * fs), p[2]);
        const double highExpected[] = {high.B0, high.B1, high.B2, high.A0, high.A1, high.A2};
        const double highTwoStep[] = {highTwo.B0, highTwo.B1, highTwo.B2, highTwo.A0, highTwo.A1, highTwo.A2};
        for (int c = 0; c < 6; ++c)
          EXPECT_EQ(highTwoStep[c], highExpected[c]) << "high coefficient " << c;

        highAttenBand atten;
        atten.update(p[0] * fs, p[1]);
        EXPECT_EQ(attenLanes.A0[lane], atten.A0);
        EXPECT_EQ(attenLanes.A1[lane], atten.A1);
        EXPECT_EQ(attenLanes.B0[lane], atten.B0);
        EXPECT_EQ(attenLanes.B1[lane], atten.B1);
      }
    }
}

// The equaliser runs left and right side by side in the lanes of each section: every lane takes the bits of a
// scalar section with that lane's design.
TEST(BandSections, LanesRunTheScalarSections)
{
  const double fs = 48000.0;
  const stereoLanes k = {7.0 * fs, 1.5 * fs}, t = {0.2, 0.9}, g = {0.8, 0.3};
  lowBand<stereoLanes> low;
  highBand<stereoLanes> high;
  highAttenBand<stereoLanes> atten;
  low.update(k, t, g);
  high.update(k, g);
  atten.update(k, t);
  lowBand<> lowOne[2];
  highBand<> highOne[2];
  highAttenBand<> attenOne[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    lowOne[ch].update(k[ch], t[ch], g[ch]);
    highOne[ch].update(k[ch], g[ch]);
    attenOne[ch].update(k[ch], t[ch]);
  }
  for (int n = 0; n < 400; ++n)
  {
    // The lanes carry different signals and settings, so swapped or mixed lanes would show.
    const stereoLanes x = {std::sin(0.05 * n), 0.5 * std::sin(0.31 * n + 1.0)};
    // Both chains need the same order and the same calls: process for the low band, which includes
    // its output factor, and step for the other two. ASSERT stops at the first difference, as
    // feedback would carry it into the samples after it.
    const stereoLanes y = atten.step(high.step(low.process(x)));
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(y[ch], attenOne[ch].step(highOne[ch].step(lowOne[ch].process(x[ch])))) << n << " " << ch;
  }
}

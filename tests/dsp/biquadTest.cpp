#include "biquad.h"
#include "response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zelvarin::dsp;

namespace {
test::cplx responseOf(const biquad<>& f, double freq)
{
  return test::responseAt({f.b0, f.b1, f.b2}, {1.0, f.a1, f.a2}, freq);
}

biquad<> designed(int type, double fc, double q, double gainDb)
{
  biquad<> f;
  f.configure(type, fc, q, gainDb);
  return f;
}
} // namespace

TEST(Biquad, NewSectionPassesItsInput)
{
  biquad<> f;
  for (float x : {0.25f, -1.0f, 3.5e-20f, 1.0e30f, 0.0f, -0.7f})
    EXPECT_EQ(f.process(x), x);
  EXPECT_EQ(f.s1, 0.0);
  EXPECT_EQ(f.s2, 0.0);
  EXPECT_EQ(f.type, kBiquadLowpass);
  EXPECT_EQ(f.fc, 0.5);
  EXPECT_EQ(f.q, 0.707);
  EXPECT_EQ(f.gainDb, 0.0);
}

TEST(Biquad, ZeroDecibelGainTypesAreTheIdentity)
{
  for (int type : {kBiquadPeak, kBiquadLowShelf, kBiquadHighShelf})
    for (double fc : {1.0 / 44100.0, 200.0 / 44100.0, 0.1, 0.45})
    {
      SCOPED_TRACE(testing::Message() << "type " << type << " fc " << fc);
      const biquad<> f = designed(type, fc, 0.707, 0.0);
      EXPECT_DOUBLE_EQ(f.b0, 1.0);
      EXPECT_EQ(f.b1, f.a1);
      EXPECT_EQ(f.b2, f.a2);
    }
}

// Magnitudes read from the transfer function the coefficients define.
TEST(Biquad, MagnitudeResponseAtDcNyquistAndCentre)
{
  const double fc = 1000.0 / 44100.0;
  const double v20 = 10.0;
  struct Case
  {
    int type;
    double gainDb;
    double freq;
    double magnitude;
  };
  // The analog prototypes at s = j (the pre-warped centre): low-pass and high-pass -j q, band-pass 1, notch 0,
  // peak V (1 / V cut).
  const Case cases[] = {
    {kBiquadLowpass, 0, 0.0, 1.0},
    {kBiquadLowpass, 0, 0.5, 0.0},
    {kBiquadLowpass, 0, fc, 0.707},
    {kBiquadHighpass, 0, 0.0, 0.0},
    {kBiquadHighpass, 0, 0.5, 1.0},
    {kBiquadHighpass, 0, fc, 0.707},
    {kBiquadBandpass, 0, fc, 1.0},
    {kBiquadBandpass, 0, 0.0, 0.0},
    {kBiquadBandpass, 0, 0.5, 0.0},
    {kBiquadNotch, 0, fc, 0.0},
    {kBiquadNotch, 0, 0.0, 1.0},
    {kBiquadNotch, 0, 0.5, 1.0},
    {kBiquadPeak, 20, fc, v20},
    {kBiquadPeak, 20, 0.0, 1.0},
    {kBiquadPeak, 20, 0.5, 1.0},
    {kBiquadPeak, -20, fc, 1.0 / v20},
    {kBiquadLowShelf, 20, 0.0, v20},
    {kBiquadLowShelf, 20, 0.5, 1.0},
    {kBiquadLowShelf, -20, 0.0, 1.0 / v20},
    {kBiquadLowShelf, -20, 0.5, 1.0},
    {kBiquadHighShelf, 20, 0.0, 1.0},
    {kBiquadHighShelf, 20, 0.5, v20},
    {kBiquadHighShelf, -20, 0.0, 1.0},
    {kBiquadHighShelf, -20, 0.5, 1.0 / v20},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " gain " << c.gainDb << " at " << c.freq);
    const biquad<> f = designed(c.type, fc, 0.707, c.gainDb);
    EXPECT_NEAR(std::abs(responseOf(f, c.freq)), c.magnitude, 1e-9 * std::max(1.0, c.magnitude));
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.fc, fc);
    EXPECT_EQ(f.q, 0.707);
    EXPECT_EQ(f.gainDb, c.gainDb);
  }
}

// The emphasis pair of the input clipper: the cut must undo the boost exactly.
TEST(Biquad, ShelfCutIsTheInverseOfTheBoost)
{
  for (int type : {kBiquadPeak, kBiquadLowShelf, kBiquadHighShelf})
  {
    const biquad<> boost = designed(type, 200.0 / 44100.0, 0.707, 20.0);
    const biquad<> cut = designed(type, 200.0 / 44100.0, 0.707, -20.0);
    for (double freq : {0.0, 20.0 / 44100.0, 200.0 / 44100.0, 0.01, 0.1, 0.3, 0.5})
    {
      const test::cplx product = responseOf(boost, freq) * responseOf(cut, freq);
      EXPECT_NEAR(product.real(), 1.0, 1e-9);
      EXPECT_NEAR(product.imag(), 0.0, 1e-9);
    }
  }

  biquad<> boost = designed(kBiquadLowShelf, 200.0 / 44100.0, 0.707, 20.0);
  biquad<> cut = designed(kBiquadLowShelf, 200.0 / 44100.0, 0.707, -20.0);
  double worst = 0.0;
  for (int n = 0; n < 20000; ++n)
  {
    const float x = static_cast<float>(0.3 * std::sin(0.0123 * n) + 0.2 * std::sin(0.731 * n));
    worst = std::max(worst, std::fabs(static_cast<double>(cut.process(boost.process(x))) - x));
  }
  // Two single-precision roundings, the first at up to 10 times the level, undone by a gain of at most 1.
  EXPECT_LT(worst, 2e-6);
}

TEST(Biquad, UnknownTypeKeepsThePreviousDesign)
{
  for (int bad : {7, -1, 1000})
  {
    SCOPED_TRACE(testing::Message() << "type " << bad);
    biquad<> f = designed(kBiquadHighpass, 0.01, 0.2, 0.0);
    const biquad<> before = f;
    f.configure(bad, 0.2, 3.0, 6.0);
    EXPECT_EQ(f.b0, before.b0);
    EXPECT_EQ(f.b1, before.b1);
    EXPECT_EQ(f.b2, before.b2);
    EXPECT_EQ(f.a1, before.a1);
    EXPECT_EQ(f.a2, before.a2);
  }
}

// Re-tuning while running keeps the state, so the output continues without a reset transient.
TEST(Biquad, RetuningKeepsTheState)
{
  biquad<> running = designed(kBiquadLowShelf, 0.05, 0.707, 20.0);
  for (int n = 0; n < 500; ++n)
    running.process(static_cast<float>(std::sin(0.02 * n)));
  const double last = running.process(static_cast<float>(std::sin(0.02 * 500)));
  const double t1 = running.s1, t2 = running.s2;

  running.configure(kBiquadLowShelf, 0.051, 0.707, 20.0);
  EXPECT_EQ(running.s1, t1);
  EXPECT_EQ(running.s2, t2);
  const double next = running.process(static_cast<float>(std::sin(0.02 * 501)));
  EXPECT_NE(t1, 0.0);
  // The boosted sine moves by about 0.2 per sample; a cleared state would start again from b0 * x (b0 about
  // 2.8), far below the running level of about 10.
  EXPECT_NEAR(next, last, 0.5);
}

// The equaliser runs both channels' high-pass side by side: each lane has the bits of its own section.
TEST(Biquad, LanesRunTheScalarSections)
{
  const double fc[2] = {1.0 / 48000.0, 100.0 / 44100.0};
  biquad<stereoLanes> pair;
  pair.set(highpassOf(stereoLanes{prewarp(fc[0]), prewarp(fc[1])}, 0.2));
  biquad<> one[2];
  for (int ch = 0; ch < 2; ++ch)
    one[ch].configure(kBiquadHighpass, fc[ch], 0.2, 0.0);
  for (int n = 0; n < 300; ++n)
  {
    const double x[2] = {std::sin(0.01 * n), 0.3 * std::cos(0.2 * n)};
    const stereoLanes y = pair.process(stereoLanes{x[0], x[1]});
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(y[ch], one[ch].process(x[ch])) << n << " " << ch;
  }
}

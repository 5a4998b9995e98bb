#include "svfBell.h"
#include "response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zelvarin::dsp;

namespace {
// The bell's response at a frequency in Hz, from the DFT of its impulse response at the rate 2 * fs it
// runs at. The poles decay well within the length for every case below.
double measuredGain(svfBell<> bell, double freqHz, double fs)
{
  std::vector<double> impulse(1 << 15);
  for (size_t n = 0; n < impulse.size(); ++n)
    impulse[n] = bell.step(n == 0 ? 1.0 : 0.0);
  return std::abs(test::polyAt(impulse, freqHz / (2.0 * fs)));
}
} // namespace

TEST(SvfBell, ZeroDecibelsPassesTheInputUnchanged)
{
  for (double freq : {30.0, 1000.0, 15000.0})
    for (double q : {0.05, 1.05})
    {
      SCOPED_TRACE(testing::Message() << freq << " Hz, Q " << q);
      svfBell bell;
      bell.update(0.0, freq, q, 44100.0);
      EXPECT_EQ(bell.A, 1.0);
      EXPECT_EQ(bell.m1, 0.0);
      for (int n = 0; n < 200; ++n)
      {
        const double x = std::sin(0.37 * n) * 0.8 + 1e-3 * n;
        EXPECT_EQ(bell.step(x), x);
      }
    }
}

TEST(SvfBell, GainAtTheCentreFrequencyIsTheBellGain)
{
  struct Case
  {
    double gainDb, freqHz, q, fs;
  };
  const Case cases[] = {{12.0, 1000.0, 1.05, 44100.0},
                        {-12.0, 3000.0, 1.05, 48000.0},
                        {6.0, 200.0, 0.55, 44100.0},
                        {-3.0, 8000.0, 0.3, 96000.0},
                        {12.0, 16000.0, 1.05, 44100.0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.gainDb << " dB at " << c.freqHz << " Hz, Q " << c.q << ", fs " << c.fs);
    svfBell bell;
    bell.update(c.gainDb, c.freqHz, c.q, c.fs);
    EXPECT_NEAR(bell.A * bell.A, std::pow(10.0, c.gainDb / 20.0), 1e-12);
    const double centre = measuredGain(bell, c.freqHz, c.fs);
    EXPECT_NEAR(test::toDb(centre), c.gainDb, 1e-6);
    // A peak (or a dip) there, unity far away at DC and at the Nyquist frequency of the doubled rate.
    for (double ratio : {0.8, 1.25})
      EXPECT_LT(std::fabs(test::toDb(measuredGain(bell, c.freqHz * ratio, c.fs))), std::fabs(c.gainDb));
    EXPECT_NEAR(measuredGain(bell, 0.0, c.fs), 1.0, 1e-9);
    EXPECT_NEAR(measuredGain(bell, c.fs, c.fs), 1.0, 1e-9);
  }
}

TEST(SvfBell, UpdateKeepsTheStates)
{
  svfBell bell;
  bell.update(9.0, 2000.0, 0.8, 44100.0);
  for (int n = 0; n < 100; ++n)
    bell.step(std::sin(0.2 * n));
  const double s1 = bell.s1, s2 = bell.s2;
  bell.update(-4.0, 2500.0, 0.4, 44100.0);
  EXPECT_EQ(bell.s1, s1);
  EXPECT_EQ(bell.s2, s2);
  EXPECT_NE(s1, 0.0);
}

#include "halfbandDecimator.h"
#include "halfbandFilter.h"
#include "halfbandInterpolator.h"
#include "response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace zelvarin::dsp;

namespace {
std::vector<double> filterTaps()
{
  return std::vector<double>(halfbandFilter::kTaps, halfbandFilter::kTaps + halfbandFilter::kLength);
}

// The decimator's filter as a 63-tap sequence: 0.5 at the centre 31, c_i at distance 2i + 1 on both sides.
std::vector<double> decimatorTaps()
{
  std::vector<double> h(63, 0.0);
  h[31] = 0.5;
  for (int i = 0; i < 16; ++i)
    h[31 - (2 * i + 1)] = h[31 + (2 * i + 1)] = halfbandDecimator::kCoefs[i];
  return h;
}

double magnitudeDb(const std::vector<double>& taps, double freq)
{
  return test::toDb(std::abs(test::polyAt(taps, freq)));
}

// The filter's output without its own alternating offset: the offset enters the line and leaves the output,
// so what remains of it is below 1e-15 times the gain at Nyquist plus one rounding.
constexpr double kOffsetResidue = 2e-15;
} // namespace

TEST(HalfbandFilter, TapTableIsASymmetricHalfBand)
{
  const double* h = halfbandFilter::kTaps;
  EXPECT_EQ(h[64], 0.5);
  EXPECT_EQ(h[65], 0.317956);
  EXPECT_EQ(h[127], -0.000005);
  for (int d = 1; d <= 64; ++d)
  {
    EXPECT_EQ(h[64 - d], h[64 + d]) << "distance " << d;
    if (d % 2 == 0)
    {
      EXPECT_EQ(h[64 + d], 0.0) << "distance " << d;
    }
    else // the signs alternate outwards
    {
      EXPECT_EQ(std::signbit(h[64 + d]), d % 4 == 3) << "distance " << d;
    }
  }
}

TEST(HalfbandFilter, ImpulseResponseIsTheTapTable)
{
  halfbandFilter f;
  for (int n = 0; n < 300; ++n)
  {
    const double y = f.process(n == 0 ? 1.0 : 0.0);
    const double expected = n < halfbandFilter::kLength ? halfbandFilter::kTaps[n] : 0.0;
    EXPECT_NEAR(y, expected, kOffsetResidue) << "sample " << n;
  }
}

TEST(HalfbandFilter, ConstantInputSettlesAtTheDcGain)
{
  halfbandFilter f;
  for (int n = 0; n < 400; ++n)
  {
    const double y = f.process(1.0);
    if (n >= 127) // from the 128th output on; the last tap is 0
    {
      EXPECT_NEAR(y, 0.999994, 1e-12) << "sample " << n;
    }
  }
}

TEST(HalfbandFilter, MatchesADirectConvolution)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(1000);
  for (double& v : x)
    v = dist(rng);

  halfbandFilter f;
  for (size_t n = 0; n < x.size(); ++n)
  {
    double expected = 0.0;
    for (int k = 0; k < halfbandFilter::kLength && k <= static_cast<int>(n); ++k)
      expected += halfbandFilter::kTaps[k] * x[n - k];
    ASSERT_NEAR(f.process(x[n]), expected, 1e-14) << "sample " << n;
  }
}

TEST(HalfbandFilter, FrequencyResponseBounds)
{
  const std::vector<double> h = filterTaps();
  EXPECT_NEAR(magnitudeDb(h, 0.25), -6.02, 0.01);
  for (double f = 0.0; f <= 0.5; f += 0.0005)
  {
    const double dB = magnitudeDb(h, f);
    if (f < 0.22)
    {
      EXPECT_LT(std::fabs(dB), 0.0002) << "at " << f;
    }
    if (f >= 0.28)
    {
      EXPECT_LT(dB, f >= 0.29 ? -101.0 : -96.0) << "at " << f;
    }
  }
}

// The anti-denormal offset alternates, survives clear, and hardly leaks through the taps.
TEST(HalfbandFilter, OffsetAlternatesAcrossClear)
{
  halfbandFilter f;
  EXPECT_EQ(f.offset, 1e-15);
  for (int n = 0; n < 3; ++n)
    f.process(0.25);
  EXPECT_EQ(f.offset, -1e-15);
  f.clear();
  EXPECT_EQ(f.offset, -1e-15);
  for (double v : f.line)
    EXPECT_EQ(v, 0.0);

  for (int n = 0; n < 300; ++n)
  {
    const double y = f.process(0.0);
    EXPECT_EQ(f.offset, n % 2 == 0 ? 1e-15 : -1e-15);
    // While the offset fills the line its partial sums pass a little more than once it has filled it.
    EXPECT_LE(std::fabs(y), n < halfbandFilter::kLength ? 1.5e-15 : 1.01e-15) << "sample " << n;
  }
}

TEST(HalfbandDecimator, OlderSampleReachesTheCentreAfterSixteenCalls)
{
  halfbandDecimator d;
  for (int n = 0; n < 100; ++n)
  {
    const double y = n == 0 ? d.process(1.0, 0.0) : d.process(0.0, 0.0);
    EXPECT_EQ(y, n == 16 ? 1.0 : 0.0) << "call " << n;
  }
}

TEST(HalfbandDecimator, NewerSampleMeetsThePairedCoefficients)
{
  std::vector<double> expected(100, 0.0);
  for (int i = 0; i < 16; ++i)
    expected[16 - i] = expected[17 + i] = 2.0 * halfbandDecimator::kCoefs[i];

  halfbandDecimator d;
  for (int n = 0; n < 100; ++n)
  {
    const double y = n == 0 ? d.process(0.0, 1.0) : d.process(0.0, 0.0);
    EXPECT_EQ(y, expected[n]) << "call " << n;
  }
}

// Filtering the double-rate stream with the 63-tap sequence and keeping every second output, delayed by
// one call, is what the decimator computes.
TEST(HalfbandDecimator, MatchesFilteringThenDropping)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> s(2000);
  for (double& v : s)
    v = dist(rng);
  const std::vector<double> h = decimatorTaps();

  halfbandDecimator d;
  for (int t = 0; t < 1000; ++t)
  {
    double expected = 0.0;
    for (int j = 0; j < 63 && 2 * t - 1 - j >= 0; ++j)
      expected += h[j] * s[2 * t - 1 - j];
    ASSERT_NEAR(d.process(s[2 * t], s[2 * t + 1]), 2.0 * expected, 1e-14) << "call " << t;
  }
}

TEST(HalfbandDecimator, DcGainAndFrequencyResponseBounds)
{
  const std::vector<double> h = decimatorTaps();
  halfbandDecimator d;
  double y = 0.0;
  for (int n = 0; n < 40; ++n)
    y = d.process(1.0, 1.0);
  EXPECT_NEAR(y, 2.0 * 0.999994, 1e-12);

  EXPECT_NEAR(magnitudeDb(h, 0.22), -0.19, 0.01);
  EXPECT_NEAR(magnitudeDb(h, 0.25), -6.02, 0.01);
  for (double f = 0.30; f <= 0.5; f += 0.0005)
    EXPECT_LT(magnitudeDb(h, f), -95.0) << "at " << f;
}

TEST(HalfbandDecimator, ClearEmptiesTheLine)
{
  halfbandDecimator d;
  for (int n = 0; n < 50; ++n)
    d.process(0.3, -0.7);
  d.clear();
  for (int n = 0; n < 50; ++n)
    EXPECT_EQ(d.process(0.0, 0.0), 0.0) << "call " << n;
}

// The run forms (several sums side by side, or only every other one) give the bits of one call per sample,
// across runs of different lengths and the moves of the line.
TEST(HalfbandFilter, RunsGiveTheBitsOfOneSampleAtATime)
{
  halfbandFilter single, run, decimated;
  uint32_t noise = 99u;
  const int lengths[] = {2, 128, 6, 64, 16, 126, 10, 128, 128, 128, 128, 40};
  for (int round = 0; round < 3; ++round)
    for (int n : lengths)
    {
      std::vector<double> x(static_cast<size_t>(n)), y(x.size()), yd(x.size() / 2);
      for (double& v : x)
      {
        noise = noise * 1664525u + 1013904223u;
        v = noise / 4294967296.0 - 0.5;
      }
      run.processRun(x.data(), y.data(), n);
      decimated.processRunDecimated(x.data(), yd.data(), n);
      for (int t = 0; t < n; ++t)
      {
        const double expected = single.process(x[static_cast<size_t>(t)]);
        ASSERT_EQ(y[static_cast<size_t>(t)], expected) << "sample " << t << " of a run of " << n;
        if (t % 2 == 0)
        {
          ASSERT_EQ(yd[static_cast<size_t>(t / 2)], expected) << "sample " << t << " of a run of " << n;
        }
      }
    }
}

// The decimator's runs give the bits of one call at a time, across runs of different lengths.
TEST(HalfbandDecimator, RunsGiveTheBitsOfOneCallAtATime)
{
  halfbandDecimator single, run;
  uint32_t noise = 7u;
  auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return noise / 4294967296.0 - 0.5;
  };
  for (int round = 0; round < 3; ++round)
    for (int n : {1, 64, 7, 8, 63, 16, 33, 64, 64, 2})
    {
      std::vector<double> older(static_cast<size_t>(n)), newer(older.size()), y(older.size());
      for (size_t t = 0; t < older.size(); ++t)
      {
        older[t] = next();
        newer[t] = next();
      }
      run.processRun(older.data(), newer.data(), y.data(), n);
      for (size_t t = 0; t < older.size(); ++t)
        ASSERT_EQ(y[t], single.process(older[t], newer[t])) << "call " << t << " of a run of " << n;
    }
}

// The interpolator gives the bits of the half-band filter on the zero-stuffed stream: while the first runs fill
// the line, once the zeros' taps are known, and after a clear (which keeps the offset's sign).
TEST(HalfbandInterpolator, GivesTheBitsOfTheFilterOnTheStuffedStream)
{
  halfbandInterpolator interpolator;
  halfbandFilter reference;
  uint32_t noise = 5u;
  for (int n : {64, 1, 32, 64, 7, 64, 0, 64, 64, 64, 0, 3, 64, 64, 40})
  {
    if (n == 0)
    {
      interpolator.clear();
      reference.clear();
      continue;
    }
    std::vector<double> x(static_cast<size_t>(n)), stream(2 * x.size()), y(stream.size()), expected(stream.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
      noise = noise * 1664525u + 1013904223u;
      stream[2 * i] = x[i] = noise / 4294967296.0 - 0.5;
    }
    interpolator.processRun(x.data(), y.data(), n);
    reference.processRun(stream.data(), expected.data(), 2 * n);
    for (size_t t = 0; t < y.size(); ++t)
      ASSERT_EQ(y[t], expected[t]) << "output " << t << " of a run of " << n;
  }
}

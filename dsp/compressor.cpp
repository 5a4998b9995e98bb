#include "compressor.h"

#include "lanes.h"

#include <cmath>

namespace zelvarin::dsp {

namespace {
constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln 10
} // namespace

compressor::compressor()
  : gainDb(0.0), kneeFactor(0.0), ratio(4.0), thresholdDb(0.0), kneeWidth(0.0), kneeLow(0.0), kneeHigh(0.0), slope(0.75)
{
}

void compressor::reset(double attackMs, double releaseMs, double newRatio, double newThresholdDb, double newKneeFactor,
                       double newSampleRate)
{
  setup(attackMs, releaseMs, 0.0, newSampleRate);
  ratio = newRatio;
  thresholdDb = newThresholdDb;
  kneeFactor = newKneeFactor;
  updateKnee();
  gainDb = 0.0;
}

double compressor::computeGainDb(double x)
{
  detect(x);
  return gainFromLevel(std::log(std::fabs(envelope)) * kDbPerNeper);
}

double compressor::process(double x)
{
  return x * std::exp(computeGainDb(x) * 0.1151292546497); // ln 10 / 20
}

void compressor::computeGainDbRun(const double* x, double* gain, int n, const vectorMath& m)
{
  if (holdSamples != 0)
    for (int i = 0; i < n; ++i)
    {
      detect(x[i]);
      gain[i] = std::fabs(envelope);
    }
  else
  {
    // detect on every value, with the envelope in a register.
    double env = envelope;
    const double attack = attackCoef, release = releaseCoef;
    for (int i = 0; i < n; ++i)
    {
      env = step(env, std::fabs(x[i]), attack, release);
      gain[i] = std::fabs(env);
    }
    envelope = env;
  }
  m.log(gain, n);
  if (n <= 0)
    return;
  gainsFromLevels(gain, n - 1);
  // The last value through the scalar form, which leaves slope and gainDb as the calls one by one would.
  gain[n - 1] = gainFromLevel(gain[n - 1] * kDbPerNeper);
}

ZELVARIN_CLONES void compressor::gainsFromLevels(double* levels, int n) const
{
  // gainFromLevel on every value, both branches formed and one taken, so that the vectoriser takes several
  // values side by side with the scalar form's bits.
  const double straight = 1.0 - 1.0 / ratio;
  const double low = kneeLow, high = kneeHigh, width = kneeWidth, threshold = thresholdDb;
  const bool knee = width > 0.0;
  for (int i = 0; i < n; ++i)
  {
    const double level = levels[i] * kDbPerNeper;
    const double kneeGain = (low - level) * (((level - low) / width) * 0.5 * straight);
    const double line = (threshold - level) * straight;
    const double lineGain = line < 0.0 ? line : 0.0;
    levels[i] = knee && low < level && level < high ? kneeGain : lineGain;
  }
}

double compressor::gainFromLevel(double level)
{
  // The knee branch below overwrites slope, so the straight-line slope is re-established every time.
  slope = 1.0 - 1.0 / ratio;
  if (kneeWidth > 0.0 && kneeLow < level && level < kneeHigh)
  {
    slope = ((level - kneeLow) / kneeWidth) * 0.5 * slope;
    gainDb = (kneeLow - level) * slope;
  }
  else
  {
    gainDb = (thresholdDb - level) * slope;
    // Written as "not below 0" so that an undefined product (an envelope of 0 at a slope of 0) is also 0 dB.
    if (!(gainDb < 0.0))
      gainDb = 0.0;
  }
  return gainDb;
}

void compressor::setRatio(double r)
{
  ratio = r;
  updateKnee();
}

void compressor::setThreshold(double dB)
{
  thresholdDb = dB;
  updateKnee();
}

void compressor::setKnee(double factor)
{
  kneeFactor = factor;
  updateKnee();
}

void compressor::updateKnee()
{
  kneeWidth = thresholdDb * kneeFactor * -1.0;
  kneeLow = thresholdDb - kneeWidth * 0.5;
  kneeHigh = thresholdDb + kneeWidth * 0.5;
  slope = 1.0 - 1.0 / ratio;
}

} // namespace zelvarin::dsp

/*
 * Derives the smoothing factors and hold length that the detector step in the header reads for
 * each sample. setup computes everything and restarts the detector, while the setters change one
 * setting and leave the envelope running. Both factors pass through a remembered conversion, so
 * repeating an unchanged time costs comparisons instead of a power.
 */
#include "envFollower.h"

#include <cmath>
#include <cstring>

namespace zelvarin::dsp {

namespace {
// 5 ms at 44100 Hz spans 220.5 samples and gives about 0.979; 0 ms gives 0, so the envelope jumps
// straight to the level.
double smoothingFactor(double ms, double rate) { return std::pow(0.01, 1.0 / (ms * rate * 0.001)); }

// Bitwise equality: unlike ==, it tells 0.0 from -0.0 (whose factors differ) and lets a repeated NaN match.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }
} // namespace

envFollower::envFollower()
  : attackCoef(0.0)
  , releaseCoef(0.0)
  , envelope(0.0)
  , sampleRate(44100.0)
  , holdCounter(0)
  , holdSamples(0)
  , attackSeen{0.0, 0.0, 0.0}
  , releaseSeen{0.0, 0.0, 0.0}
{
  envFollower::setup(5.0, 50.0, 0.0, 44100.0);
}

double envFollower::convert(conversion& last, double ms, double rate, double current)
{
  // The current factor is compared too, since it is a public field that may have been written
  // directly.
  if (sameBits(ms, last.ms) && sameBits(rate, last.rate) && sameBits(current, last.coef))
    return current;
  last.ms = ms;
  last.rate = rate;
  last.coef = smoothingFactor(ms, rate);
  return last.coef;
}

void envFollower::setup(double attackMs, double releaseMs, double holdMs, double newSampleRate)
{
  sampleRate = newSampleRate;
  attackSeen = {attackMs, sampleRate, smoothingFactor(attackMs, sampleRate)};
  releaseSeen = {releaseMs, sampleRate, smoothingFactor(releaseMs, sampleRate)};
  attackCoef = attackSeen.coef;
  releaseCoef = releaseSeen.coef;
  envelope = 0.0;
  holdCounter = 0;
  // Truncation can remove a short hold: 0.01 ms at 44100 Hz is 0.441 samples, hence 0.
  holdSamples = static_cast<int32_t>(holdMs / 1000.0 * sampleRate);
}

double envFollower::process(double x)
{
  detect(x);
  return x;
}

void envFollower::setAttack(double ms) { attackCoef = convert(attackSeen, ms, sampleRate, attackCoef); }

void envFollower::setRelease(double ms) { releaseCoef = convert(releaseSeen, ms, sampleRate, releaseCoef); }

// holdCounter is kept, so if it already reaches a shortened hold, the next sample that does not
// rise releases.
void envFollower::setHold(double ms) { holdSamples = static_cast<int32_t>(ms / 1000.0 * sampleRate); }

} // namespace zelvarin::dsp

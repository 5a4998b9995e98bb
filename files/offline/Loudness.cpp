/*
 * Feeds interleaved audio to a libebur128 state and turns its readings into one Loudness. Frames
 * accumulate over Add calls, and Result reads the totals so far without resetting them.
 */
#include "Loudness.h"

#include "Settings.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvarin {

namespace {

ebur128_state* State(void* p) { return static_cast<ebur128_state*>(p); }

} // namespace

LoudnessMeter::LoudnessMeter(int channels, double sampleRate) : mChannels(channels)
{
  // Result can query only what is requested here; a measure left out of the mode makes its query
  // fail.
  mState = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  if (!mState)
    throw UsageError("cannot measure the loudness of " + std::to_string(channels) + " channels at " +
                     std::to_string(static_cast<long>(sampleRate)) + " Hz");
}

LoudnessMeter::~LoudnessMeter()
{
  if (mState)
  {
    ebur128_state* state = State(mState);
    // libebur128 takes the pointer's address to null it, hence the typed local copy of mState.
    ebur128_destroy(&state);
  }
}

void LoudnessMeter::Add(const double* interleaved, int64_t frames)
{
  if (frames > 0)
    ebur128_add_frames_double(State(mState), interleaved, static_cast<size_t>(frames));
}

Loudness LoudnessMeter::Result() const
{
  Loudness l;
  const double inf = std::numeric_limits<double>::infinity();
  if (ebur128_loudness_global(State(mState), &l.integrated) != EBUR128_SUCCESS)
    l.integrated = -inf;
  if (ebur128_loudness_range(State(mState), &l.range) != EBUR128_SUCCESS)
    l.range = 0;
  double peak = 0;
  for (int ch = 0; ch < mChannels; ++ch)
  {
    double p = 0;
    if (ebur128_true_peak(State(mState), static_cast<unsigned>(ch), &p) == EBUR128_SUCCESS)
      peak = std::max(peak, p);
  }
  // The loudest channel counts, as linear amplitude: 0.5 gives about -6.02 dBTP, and zero skips
  // the logarithm.
  l.truePeak = peak > 0 ? 20.0 * std::log10(peak) : -inf;
  return l;
}

} // namespace zelvarin

#pragma once
// Test signals for the plug-in hosts' tests: channels of seeded noise, their peak, the extreme inputs a
// validator feeds a plug-in, and the states whose switches set the latency, with the check of a bypassed output.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace zelvarin::test {

template <typename T> using Buffers = std::vector<std::vector<T>>;

// `channels` channels of `frames` samples of uniform noise in -peak..peak from the seed.
template <typename T> Buffers<T> Noise(int channels, size_t frames, uint32_t seed, double peak = 1.0)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-peak, peak);
  Buffers<T> b(static_cast<size_t>(channels), std::vector<T>(frames));
  for (auto& ch : b)
    for (T& x : ch)
      x = static_cast<T>(u(rng));
  return b;
}

// The largest magnitude of the buffers, or infinity when one sample is not finite.
template <typename T> double Peak(const Buffers<T>& b)
{
  double peak = 0.0;
  for (const auto& ch : b)
    for (const T x : ch)
    {
      if (!std::isfinite(x))
        return std::numeric_limits<double>::infinity();
      peak = std::max(peak, std::fabs(static_cast<double>(x)));
    }
  return peak;
}

// `channels` channels of `frames` samples of -value, value, -value, ... (a constant level at the rate's half).
template <typename T> Buffers<T> Alternating(int channels, size_t frames, T value)
{
  Buffers<T> b(static_cast<size_t>(channels), std::vector<T>(frames));
  for (auto& ch : b)
    for (size_t i = 0; i < ch.size(); ++i)
      ch[i] = i % 2 ? value : -value;
  return b;
}

// A constant input and the bound of the output's largest magnitude it must keep. Silence and denormals stay
// below -60 dBFS (the strip's own floor, with the compressor's make-up at the lowest threshold, is near
// -81 dBFS); +60 dBFS stays bounded; NaN and infinity need no bound, only a strip that plays again after them.
struct ExtremeInput
{
  const char* name;
  float value;
  double bound;
};
inline const ExtremeInput kExtremeInputs[] = {
  {"silence", 0.0f, 1e-3},
  {"denormal", std::numeric_limits<float>::denorm_min() * 7.0f, 1e-3},
  {"+60 dBFS", 1000.0f, 1000.0},
  {"NaN", std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<double>::infinity()},
  {"infinity", std::numeric_limits<float>::infinity(), std::numeric_limits<double>::infinity()},
};

// Switch settings a state holds (Oversampling, EQ Bypass as the engine's values), the host's bypass, and the
// latency the plug-in must report after loading it.
struct LatencyStateCase
{
  double oversampling, eq;
  bool bypass;
  uint32_t latency;
};
inline const LatencyStateCase kLatencyStateCases[] = {
  {0, 0, false, 0}, {0, 1, true, 16}, {1, 0, true, 64}, {1, 1, false, 80}, {1, 1, true, 80}};

// A bypassed output: from the latency on, every channel's input delayed by it, bit for bit.
template <typename T> void ExpectInputDelayed(const Buffers<T>& in, const Buffers<T>& out, size_t latency)
{
  for (size_t ch = 0; ch < in.size(); ++ch)
    for (size_t i = latency; i < in[ch].size(); ++i)
      ASSERT_EQ(out[ch][i], in[ch][i - latency]) << "channel " << ch << ", frame " << i;
}

} // namespace zelvarin::test

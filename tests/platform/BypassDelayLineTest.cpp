// The bypass delay line against the plain definition y[t] = x[t - L] (zero before the first sample fed), with
// L the latency given to the block that reads, for lines made for a short delay (a plug-in's) and a long one: blocks of one frame up to several times the ring's length,
// latencies that change between blocks (the longest one, and more than it, held to it), outputs sharing the
// inputs' buffers (each its own, or the other channel's), missing channels, and blocks only written. Long enough for the ring to wrap many times.

#include "BypassDelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace iplug {
namespace {

struct Block
{
  int frames;
  int latency;
  bool readOut;     // Process; otherwise Write
  int channels = 2; // channels handed to the line
};

// Where the outputs are: buffers of their own, the inputs' buffers, or each the other channel's input buffer.
enum class Outputs
{
  kSeparate,
  kInPlace,
  kCrossed
};

// Cycled until `total` frames have gone through; every frame's expected value comes from the whole history.
// `given` caps the channels handed over; `nullSecond` hands the second input as a null pointer (silence).
template <typename T>
void CheckAgainstHistory(int maxDelay, const std::vector<Block>& blocks, int total, Outputs where, int given,
                         bool nullSecond)
{
  constexpr int kLineChannels = 2;
  BypassDelayLine line(kLineChannels, maxDelay);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<std::vector<T>> history(kLineChannels); // what each channel of the line was fed
  int t = 0;
  for (size_t b = 0; t < total; ++b)
  {
    const Block& block = blocks[b % blocks.size()];
    const int n = block.frames;
    const int channels = std::min(block.channels, given);
    std::vector<std::vector<T>> in(kLineChannels, std::vector<T>(static_cast<size_t>(n)));
    std::vector<std::vector<T>> out(kLineChannels, std::vector<T>(static_cast<size_t>(n), T(7)));
    const T* ins[kLineChannels] = {};
    T* outs[kLineChannels] = {};
    for (int ch = 0; ch < kLineChannels; ++ch)
    {
      // In 64 bits, values a float cannot hold, so that a trip through 32 bits would show.
      for (T& v : in[ch])
        v = static_cast<T>(dist(rng));
      const bool fed = ch < channels && !(ch == 1 && nullSecond);
      for (int i = 0; i < n; ++i)
        history[ch].push_back(fed ? in[ch][i] : T(0));
      ins[ch] = ch == 1 && nullSecond ? nullptr : in[ch].data();
      outs[ch] = where == Outputs::kSeparate  ? out[ch].data()
                 : where == Outputs::kInPlace ? in[ch].data()
                                              : in[static_cast<size_t>(1 - ch)].data();
    }
    // What the output buffers hold before: an output not read stays so.
    std::vector<std::vector<T>> before(kLineChannels);
    for (int ch = 0; ch < kLineChannels; ++ch)
      before[ch].assign(outs[ch], outs[ch] + n);
    if (block.readOut)
      line.Process(ins, outs, channels, n, block.latency);
    else
      line.Write(ins, channels, n);

    const int delay = std::min(std::max(block.latency, 0), maxDelay);
    for (int ch = 0; ch < kLineChannels; ++ch)
      for (int i = 0; i < n; ++i)
      {
        const T got = outs[ch][i];
        T expected = before[ch][static_cast<size_t>(i)];
        if (block.readOut && ch < channels)
          expected = t + i - delay >= 0 ? history[ch][static_cast<size_t>(t + i - delay)] : T(0);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof(T)), 0)
          << "channel " << ch << ", frame " << t + i << " (block " << b << " of " << n << " frames, latency "
          << block.latency << ")";
      }
    t += n;
  }
}

TEST(BypassDelayLine, GivesTheInputDelayedByTheLatencyOfEachBlock)
{
  for (const int kMax : {80, 8192})
  {
    SCOPED_TRACE("made for at most " + std::to_string(kMax));
    struct Case
    {
      const char* name;
      std::vector<Block> blocks;
    };
    const std::vector<Case> cases = {
      {"small blocks, steady latency", {{32, 16, true}, {1, 16, true}, {7, 16, true}, {256, 16, true}}},
      {"latency changes between blocks",
       {{100, 0, true}, {37, 80, true}, {513, 16, true}, {1, 64, true}, {2000, 0, true}, {9, 8000, true}}},
      {"the longest latency and beyond", {{300, kMax, true}, {4096, kMax + 500, true}, {77, -5, true}}},
      {"blocks longer than the ring", {{3 * kMax + 5, kMax, true}, {2 * kMax + 1, 17, true}, {kMax + 1, 0, true}}},
      {"blocks only written between read ones",
       {{256, 16, false},
        {256, 16, false},
        {256, 16, true},
        {5000, 80, false},
        {31, 80, true},
        {kMax, kMax, false},
        {40, kMax, true}}},
      {"one channel handed now and then",
       {{300, 80, true, 1}, {200, 80, true}, {1000, 16, false, 1}, {64, 16, true}, {kMax + 3, 900, true, 1}}},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.name);
      for (Outputs where : {Outputs::kSeparate, Outputs::kInPlace, Outputs::kCrossed})
        for (int given : {2, 1, 0})
          for (bool nullSecond : {false, true})
          {
            const char* names[] = {"separate outputs", "in place", "outputs on the other channel's input"};
            SCOPED_TRACE(std::string(names[static_cast<int>(where)]) + ", at most " + std::to_string(given) +
                         " channels" + (nullSecond ? ", the second input null" : ""));
            CheckAgainstHistory<float>(kMax, c.blocks, 70000, where, given, nullSecond);
            CheckAgainstHistory<double>(kMax, c.blocks, 70000, where, given, nullSecond);
          }
    }
  }
}

TEST(BypassDelayLine, ClearForgetsTheHistory)
{
  BypassDelayLine line(1, 100);
  std::vector<float> in(500, 0.5f), out(500, 1.0f);
  const float* ins[1] = {in.data()};
  float* outs[1] = {out.data()};
  line.Process(ins, outs, 1, 500, 100);
  line.Clear();
  std::fill(in.begin(), in.end(), 0.25f);
  line.Process(ins, outs, 1, 500, 100);
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(out[static_cast<size_t>(i)], i < 100 ? 0.0f : 0.25f) << i;
}

} // namespace
} // namespace iplug

// The strip's fast path (designs held while their inputs hold, settled smoothers, the compressor refreshed
// when its settings change) against the same engine run without any shortcut, driven by the same seeded random
// host histories: parameter changes at block starts (one, many, repeated), blocks of 0, 1, odd and maximal
// length and longer, resets, rate changes between resets, state loads, section switches, oversampling, both
// sections out, mono and stereo. The two paths take the same operations on the same values wherever the
// shortcut holds, so they must agree bit for bit: outputs, meter and latency after every block.
//
// ZELVARIN_HISTORIES=N runs N histories (default: thousands, a tenth under the sanitizers);
// ZELVARIN_SEED=S runs the history of seed S alone. A failure names its seed.

#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace zelvarin;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultHistories = 1000;
#else
constexpr int kDefaultHistories = 3000;
#endif

struct Random
{
  uint64_t s;
  uint64_t Next()
  {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(double p) { return Unit() < p; }
};

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value of parameter i a host may send: anywhere in its range, at either end, or its default.
double AnyValue(Random& r, int i)
{
  const ParamInfo& p = kParamTable[i];
  switch (r.Below(6))
  {
  case 0: return p.min;
  case 1: return p.max;
  case 2: return p.defaultValue;
  default: return p.min + (p.max - p.min) * r.Unit();
  }
}

// The input at frame t of the history: tones, noise, a burst, or silence, in the history's level.
struct Source
{
  double level, f1, f2, noise;
  bool silent;
  Random noiseGen;
  double Sample(int64_t t, int ch)
  {
    if (silent)
      return 0.0;
    const double x = std::sin(f1 * static_cast<double>(t) + ch) + 0.5 * std::sin(f2 * static_cast<double>(t));
    return level * (x + noise * (noiseGen.Unit() - 0.5)) * (t % 4000 < 2000 ? 1.0 : 0.3);
  }
};

const double kRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};

// One history; an empty string when both paths agreed throughout, else what differed where.
std::string RunHistory(uint64_t seed)
{
  Random r{seed * 0x9E3779B97F4A7C15ull + 1};
  r.Next();
  const int channels = 1 + r.Below(2);
  const int maxBlocks[] = {1, 7, 32, 64, 65, 256, 512};
  const int maxBlock = maxBlocks[r.Below(7)];
  double rate = kRates[r.Below(6)];
  Source src{std::pow(10.0, -2.0 + 2.2 * r.Unit()),
             0.001 + 0.3 * r.Unit(),
             0.002 + 0.5 * r.Unit(),
             r.Unit(),
             r.Chance(0.05),
             Random{seed + 77}};

  Engine fast, plain;
  plain.SetShortcuts(false);
  auto both = [&](auto&& f) {
    f(fast);
    f(plain);
  };
  // Settings before the start: some controls turned, then a start without a glide (every smoother settled,
  // where the held designs' shortcuts take over at once).
  for (int i = 0; i < kNumUserParams; ++i)
    if (r.Chance(0.4))
    {
      const double v = AnyValue(r, i);
      both([&](Engine& e) { e.SetParameter(i, v); });
    }
  both([&](Engine& e) { e.Prepare(rate, channels, maxBlock); });

  std::vector<double> in[2], outFast[2], outPlain[2];
  std::vector<float> inF[2], outFastF[2], outPlainF[2];
  int64_t t = 0;
  std::ostringstream log;
  const int events = 6 + r.Below(14);
  for (int ev = 0; ev < events; ++ev)
  {
    const int kind = r.Below(100);
    if (kind < 45)
    {
      int n;
      switch (r.Below(6))
      {
      case 0: n = 0; break;
      case 1: n = 1; break;
      case 2: n = maxBlock; break;
      case 3: n = 2 * maxBlock + 1; break;
      default: n = 1 + 2 * r.Below(300); break;
      }
      const bool asFloat = r.Chance(0.3);
      for (int ch = 0; ch < 2; ++ch)
      {
        in[ch].resize(size_t(n));
        outFast[ch].assign(size_t(n), -7.0);
        outPlain[ch].assign(size_t(n), -7.0);
        inF[ch].resize(size_t(n));
        outFastF[ch].assign(size_t(n), -7.0f);
        outPlainF[ch].assign(size_t(n), -7.0f);
        for (int i = 0; i < n; ++i)
        {
          in[ch][size_t(i)] = src.Sample(t + i, ch);
          inF[ch][size_t(i)] = static_cast<float>(in[ch][size_t(i)]);
        }
      }
      log << " process(" << n << (asFloat ? "f" : "") << ")";
      if (asFloat)
      {
        const float* ins[2] = {inF[0].data(), inF[1].data()};
        float* of[2] = {outFastF[0].data(), outFastF[1].data()};
        float* op[2] = {outPlainF[0].data(), outPlainF[1].data()};
        fast.Process(ins, of, n);
        plain.Process(ins, op, n);
        for (int ch = 0; ch < channels; ++ch)
          for (int i = 0; i < n; ++i)
            outFast[ch][size_t(i)] = outFastF[ch][size_t(i)], outPlain[ch][size_t(i)] = outPlainF[ch][size_t(i)];
      }
      else
      {
        const double* ins[2] = {in[0].data(), in[1].data()};
        double* of[2] = {outFast[0].data(), outFast[1].data()};
        double* op[2] = {outPlain[0].data(), outPlain[1].data()};
        fast.Process(ins, of, n);
        plain.Process(ins, op, n);
      }
      t += n;
      for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
          if (!Same(outFast[ch][size_t(i)], outPlain[ch][size_t(i)]))
          {
            std::ostringstream what;
            what.precision(17);
            what << "channel " << ch << " frame " << i << " of the last block: " << outFast[ch][size_t(i)] << " fast, "
                 << outPlain[ch][size_t(i)] << " without shortcuts; history:" << log.str();
            return what.str();
          }
      if (!Same(fast.Meter(), plain.Meter()) || fast.Latency() != plain.Latency())
      {
        std::ostringstream what;
        what.precision(17);
        what << "meter " << fast.Meter() << " / " << plain.Meter() << ", latency " << fast.Latency() << " / "
             << plain.Latency() << "; history:" << log.str();
        return what.str();
      }
    }
    else if (kind < 70)
    {
      // One change, many at once, or the same one repeated (also to the value in force).
      const int count = r.Chance(0.5) ? 1 : 2 + r.Below(8);
      for (int c = 0; c < count; ++c)
      {
        const int i = r.Below(kNumUserParams);
        const double v = r.Chance(0.1) ? fast.Parameter(i) : AnyValue(r, i);
        const int repeats = r.Chance(0.2) ? 2 : 1;
        for (int k = 0; k < repeats; ++k)
          both([&](Engine& e) { e.SetParameter(i, v); });
        log << " set(" << kParamTable[i].name << "=" << v << ")";
      }
    }
    else if (kind < 78)
    {
      log << " reset";
      both([&](Engine& e) { e.Reset(); });
    }
    else if (kind < 86)
    {
      // A restart at another rate (or the same), through Prepare or as the module does it.
      rate = kRates[r.Below(6)];
      const bool module = r.Chance(0.5);
      log << (module ? " rate+reset(" : " prepare(") << rate << ")";
      both([&](Engine& e) {
        if (module)
        {
          e.SetSampleRate(rate);
          e.Reset();
        }
        else
          e.Prepare(rate, channels, maxBlock);
      });
    }
    else if (kind < 93)
    {
      // A state saved by another instance, loaded while stopped or between blocks.
      Engine other;
      for (int i = 0; i < kNumUserParams; ++i)
        other.SetParameter(i, r.Chance(0.5) ? fast.Parameter(i) : AnyValue(r, i));
      const std::vector<uint8_t> state = other.State();
      const bool stopped = r.Chance(0.5);
      log << (stopped ? " reset+state" : " state");
      both([&](Engine& e) {
        if (stopped)
          e.Reset();
        e.SetState(state.data(), state.size());
      });
    }
    else
    {
      // The switches: a section in or out, both out, oversampling toggled.
      const int which[] = {kEqBypass, kCompBypass, kOversampling};
      const int i = which[r.Below(3)];
      const double v = fast.Parameter(i) != 0.0 ? 0.0 : 1.0;
      log << " switch(" << kParamTable[i].name << "=" << v << ")";
      both([&](Engine& e) { e.SetParameter(i, v); });
    }
  }
  return {};
}

TEST(ShortcutsTest, FastPathAgreesWithThePathWithoutShortcutsOnRandomHostHistories)
{
  if (const char* one = std::getenv("ZELVARIN_SEED"))
  {
    const uint64_t seed = std::strtoull(one, nullptr, 10);
    const std::string failure = RunHistory(seed);
    EXPECT_TRUE(failure.empty()) << "seed " << seed << ": " << failure;
    return;
  }
  int histories = kDefaultHistories;
  if (const char* n = std::getenv("ZELVARIN_HISTORIES"))
    histories = std::atoi(n);
  for (int seed = 1; seed <= histories; ++seed)
  {
    const std::string failure = RunHistory(static_cast<uint64_t>(seed));
    ASSERT_TRUE(failure.empty()) << "seed " << seed << " (ZELVARIN_SEED=" << seed << " runs it alone): " << failure;
  }
}

} // namespace

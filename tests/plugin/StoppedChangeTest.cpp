// A change made while the strip is stopped (between a reset, a rate change or a state load and the next block)
// reaches the sound, as one made while it runs does.

#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace zelvarin;

namespace {

constexpr int kBlock = 256;

std::vector<float> Signal(int frames, double phase)
{
  std::vector<float> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
  {
    const double t = (i + phase) / 48000.0;
    x[static_cast<size_t>(i)] =
      static_cast<float>(0.25 * std::sin(2.0 * M_PI * 70.0 * t) + 0.2 * std::sin(2.0 * M_PI * 1300.0 * t) +
                         0.1 * std::sin(2.0 * M_PI * 9100.0 * t));
  }
  return x;
}

std::vector<float> RunBlocks(Engine& e, int blocks, double phase)
{
  std::vector<float> l = Signal(blocks * kBlock, phase), r = Signal(blocks * kBlock, phase + 17.0);
  std::vector<float> out(l.size() * 2);
  for (int b = 0; b < blocks; ++b)
  {
    const float* in[2] = {l.data() + b * kBlock, r.data() + b * kBlock};
    float* o[2] = {out.data() + b * kBlock, out.data() + l.size() + b * kBlock};
    e.Process(in, o, kBlock);
  }
  return out;
}

double Largest(const std::vector<float>& a, const std::vector<float>& b)
{
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
  return worst;
}

TEST(StoppedChangeTest, AChangeMadeWhileStoppedIsHeardAfterTheRestart)
{
  // The ways a host stops and restarts the strip, and what it may change in between.
  using Stop = std::function<void(Engine&, int, double)>;
  const struct
  {
    const char* name;
    Stop stop;
  } stops[] = {
    {"reset",
     [](Engine& e, int p, double v) {
       e.Reset();
       e.SetParameter(p, v);
     }},
    {"change, then reset",
     [](Engine& e, int p, double v) {
       e.SetParameter(p, v);
       e.Reset();
     }},
    {"state load",
     [](Engine& e, int p, double v) {
       Engine other;
       for (int i = 0; i < kNumUserParams; ++i)
         other.SetParameter(i, e.Parameter(i));
       other.SetParameter(p, v);
       e.Reset();
       const std::vector<uint8_t> state = other.State();
       e.SetState(state.data(), state.size());
     }},
    {"restart at the same rate",
     [](Engine& e, int p, double v) {
       e.SetParameter(p, v);
       e.Prepare(48000.0, 2, 512);
     }},
  };
  const struct
  {
    int index;
    double value;
  } changes[] = {{kHighGain, 6.0},  {kHighpass, 300.0}, {kHighAtten, 8.0}, {kLowBoost, 7.0},
                 {kLowAtten, 6.0},  {kLowFreq, 100.0},  {kHighFreq, 3.0},  {kHighAttenFreq, 10.0},
                 {kMidGain, 6.0},   {kMidFreq, 0.3},    {kInput, 6.0},     {kOutput, -6.0},
                 {kThreshold, -10}, {kRatio, 6.0},      {kCompMix, 30.0},  {kAttack, 2.0}};
  for (const auto& stop : stops)
    for (const auto& change : changes)
    {
      Engine held, changed;
      for (Engine* e : {&held, &changed})
      {
        e->SetParameter(kMidGain, 3.0); // the bell is the identity at 0 dB
        e->SetParameter(kThreshold, -5.0);
        e->SetParameter(kHighGain, 3.0);
        e->Reset(); // running with every control still
        RunBlocks(*e, 8, 0.0);
      }
      stop.stop(held, change.index, held.Parameter(change.index));
      stop.stop(changed, change.index, change.value);
      const double moved = Largest(RunBlocks(held, 4, 2048.0), RunBlocks(changed, 4, 2048.0));
      EXPECT_GT(moved, 1e-3) << stop.name << ": " << kParamTable[change.index].name;
    }
}

} // namespace

namespace {

TEST(StoppedChangeTest, ABlockOfNoFramesReportsTheLatencyAndTheMeter)
{
  // After a block at the first settings, the switches change and a block of 0 frames follows: it writes
  // nothing, reports the latency the switches give, and publishes 0 with both sections out, else the meter's
  // value as it stands.
  const struct
  {
    double eq, comp, oversampling;
    int latency;
    bool meterZero;
  } cases[] = {{0, 0, 1, 0, true}, {1, 0, 0, 16, false}, {0, 1, 1, 64, false}, {1, 1, 1, 80, false}};
  for (const auto& c : cases)
  {
    Engine e;
    e.SetParameter(kThreshold, -20.0);
    RunBlocks(e, 4, 0.0);
    const double ballistics = e.MeterBallistics();
    ASSERT_GT(ballistics, 0.01);
    e.SetParameter(kEqBypass, c.eq);
    e.SetParameter(kCompBypass, c.comp);
    e.SetParameter(kOversampling, c.oversampling);
    float untouched[2] = {-3.0f, -3.0f};
    const float* in[2] = {nullptr, nullptr};
    float* out[2] = {untouched, untouched + 1};
    e.Process(in, out, 0);
    EXPECT_EQ(e.Latency(), c.latency) << c.eq << c.comp << c.oversampling;
    EXPECT_EQ(e.Meter(), c.meterZero ? 0.0 : ballistics) << c.eq << c.comp << c.oversampling;
    EXPECT_EQ(e.MeterBallistics(), ballistics);
    EXPECT_EQ(untouched[0], -3.0f);
    EXPECT_EQ(untouched[1], -3.0f);
  }
}

} // namespace

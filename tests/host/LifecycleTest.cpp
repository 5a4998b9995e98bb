// The module stopped and restarted as the host does it (a render block longer than the block size, which
// resets; a chunk set while the editor is closed; a re-initialisation): what changed meanwhile is heard from
// the first block after the restart, frame for frame as the strip run without its shortcuts through the same
// history gives it; a render call of 0 frames reports the latency and the meter.

#include "HostFixture.h"

#include "Engine.h"
#include "StoppedChanges.h"

#include <cstring>
#include <functional>

namespace zelvarin::harness::testing {
namespace {

using LifecycleTest = HostTest;

using ::zelvarin::test::kBothSectionsOut;
using ::zelvarin::test::kStoppedChanges;
using ::zelvarin::test::Setting;
using ::zelvarin::test::StateWith;

// Blocks through the module and the engine alike; the first frame that differs.
struct Session
{
  Instance& instance;
  Engine& engine;
  size_t pos = 0;

  ::testing::AssertionResult Block(int n)
  {
    std::vector<std::vector<float>> in = HostTest::Noise(2, n, unsigned(pos + 1), 0.4f);
    for (auto& ch : in)
      for (size_t i = 0; i < ch.size(); ++i)
        ch[i] += float(0.3 * std::sin(0.02 * double(pos + i)));
    std::vector<std::vector<float>> out = in, expected = in;
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    instance.Render(ins, outs, n);
    float* io[2] = {expected[0].data(), expected[1].data()};
    engine.Process(io, io, n);
    for (int ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < size_t(n); ++i)
        if (std::memcmp(&out[ch][i], &expected[ch][i], sizeof(float)) != 0)
          return ::testing::AssertionFailure() << "frame " << pos + i << " channel " << ch << ": " << out[ch][i]
                                               << " from the module, " << expected[ch][i] << " expected";
    pos += size_t(n);
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult Blocks(int count, int n)
  {
    for (int b = 0; b < count; ++b)
      if (auto r = Block(n); !r)
        return r;
    return ::testing::AssertionSuccess();
  }
};

void Update(Instance& instance, Engine& e, const std::vector<Setting>& settings)
{
  for (const Setting& s : settings)
  {
    const double normalised = e.NormalisedFromParameter(s.index, s.value);
    ASSERT_EQ(instance.UpdateParameter(std::to_string(s.index + 1).c_str(), normalised), AAX_SUCCESS);
    e.SetNormalisedParameter(s.index, normalised);
  }
}

TEST_F(LifecycleTest, WhatChangesWhileStoppedIsHeardFromTheRestart)
{
  using Stop = std::function<void(Instance&, Engine&)>;
  const struct
  {
    const char* name;
    Stop stop;
    int nextBlock; // the block after the stop: longer than the block size resets
  } cases[] = {
    {"changes, then a longer block",
     [](Instance& i, Engine& e) {
       Update(i, e, kStoppedChanges);
       e.Reset();
     },
     1024},
    {"a chunk set while the editor is closed, then a longer block",
     [](Instance& i, Engine& e) {
       const std::vector<uint8_t> state = StateWith(e, kStoppedChanges);
       ASSERT_EQ(i.SetChunkData(state), AAX_SUCCESS);
       e.SetState(state.data(), state.size());
       e.Reset();
     },
     1024},
    {"a chunk set while running",
     [](Instance& i, Engine& e) {
       const std::vector<uint8_t> state = StateWith(e, kStoppedChanges);
       ASSERT_EQ(i.SetChunkData(state), AAX_SUCCESS);
       e.SetState(state.data(), state.size());
     },
     256},
    {"changes, then a re-initialisation",
     [](Instance& i, Engine& e) {
       Update(i, e, kStoppedChanges);
       ASSERT_EQ(i.Reinitialize(), AAX_SUCCESS);
       e.Reset();
     },
     256},
    {"both sections out, then a longer block",
     [](Instance& i, Engine& e) {
       Update(i, e, kBothSectionsOut);
       e.Reset();
     },
     1024},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    auto instance = Make(2, 48000.0);
    ASSERT_TRUE(instance);
    Engine engine;
    engine.SetShortcuts(false);
    engine.Prepare(48000.0, 2, 512);
    Session run{*instance, engine, 0};
    ASSERT_TRUE(run.Blocks(4, 256));
    c.stop(*instance, engine);
    ASSERT_TRUE(run.Block(c.nextBlock));
    ASSERT_TRUE(run.Blocks(6, 256));

    // A render call of 0 frames after a change of the switches: the latency and the meter it gives.
    Update(*instance, engine, {{kOversampling, 1.0}});
    float* none[2] = {};
    instance->Render(none, none, 0);
    const float* noIn[2] = {};
    float* noOut[2] = {};
    engine.Process(noIn, noOut, 0);
    EXPECT_EQ(instance->ReportedLatency(), engine.Latency());
    double meter = -1.0;
    bool normalised = true;
    Plug(*instance).TakeParamValueForEditor(kMeter, meter, normalised);
    EXPECT_EQ(meter, engine.Meter());
  }
}

} // namespace
} // namespace zelvarin::harness::testing

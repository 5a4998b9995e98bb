// Zelvarin.vst3 stopped and restarted as hosts do it (setActive(false), changes, setState, a new processing
// setup, setActive(true)): what changed meanwhile is heard from the first block after the restart, frame for
// frame as the strip run without its shortcuts through the same history gives it; a process call of 0 frames
// reports the latency and the meter.

#include "StoppedChanges.h"
#include "Vst3Host.h"

#include "Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace zelvarin::vst3::test {
namespace {

// Runs the plug-in and a reference engine side by side on the same two-channel signal and demands
// identical bits. Each case plays some blocks, lets its stop step put both sides through the same
// interruption, makes a call of 0 frames on both, then plays on. Stop steps must act on both
// sides, since the comparison afterwards relies on equal settings and history. A block has to fit
// the smallest maximum set up here, 300 frames.
constexpr int kBlock = 256;

using ::zelvarin::test::kBothSectionsOut;
using ::zelvarin::test::kStoppedChanges;
using ::zelvarin::test::Setting;
using ::zelvarin::test::StateWith;

// Borrows both sides, so they must outlive it. The frame position runs on across calls: 4 blocks
// before the stop cover frames 0 to 1023, and the first block after it starts at 1024.
struct Session
{
  Instance& inst;
  Engine& engine;
  size_t pos = 0;
  ParamChanges sent;

  ::testing::AssertionResult Blocks(int count)
  {
    for (int b = 0; b < count; ++b, pos += kBlock)
    {
      // Both sides process in place, so each needs its own copy of the input. The channels differ
      // in frequency and phase, which makes swapped channels show up.
      std::vector<float> viaHost[2], viaEngine[2];
      for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < size_t(kBlock); ++i)
          viaHost[ch].push_back(
            float(0.3 * std::sin(0.01 * double(pos + i) * (ch + 1)) + 0.2 * std::sin(0.37 * double(pos + i) + ch)));
      viaEngine[0] = viaHost[0];
      viaEngine[1] = viaHost[1];
      float* h[2] = {viaHost[0].data(), viaHost[1].data()};
      float* e[2] = {viaEngine[0].data(), viaEngine[1].data()};
      sent.Clear();
      if (inst.Process(h, h, 0, kBlock, nullptr, &sent) != V3_OK)
        return ::testing::AssertionFailure() << "process failed";
      engine.Process(e, e, kBlock);
      // Comparing bytes is stricter than ==: 0.0 and -0.0 count as different.
      for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < size_t(kBlock); ++i)
          if (std::memcmp(&viaHost[ch][i], &viaEngine[ch][i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "frame " << pos + i << " channel " << ch << ": " << viaHost[ch][i]
                                                 << " from the plug-in, " << viaEngine[ch][i] << " expected";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST(Vst3Lifecycle, WhatChangesWhileStoppedIsHeardFromTheRestart)
{
  const Module module;
  ASSERT_NE(module.Factory(), nullptr);
  using Stop = std::function<void(Instance&, Engine&)>;
  // A rate of 0.0 means no new setup, and maxBlock is then ignored.
  auto viaState = [](const std::vector<Setting>& settings, double rate, int maxBlock) {
    // Captures by copy because the returned step runs after viaState and its arguments are gone.
    return [settings, rate, maxBlock](Instance& inst, Engine& e) {
      const std::vector<uint8_t> state = StateWith(e, settings);
      ASSERT_TRUE(inst.Activate(false));
      if (rate > 0.0)
      {
        // VST3 allows a new processing setup only while the component is inactive, hence its place
        // between the two Activate calls.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxBlock, rate};
        ASSERT_EQ(inst.P()->setup_processing(inst.processor, &setup), V3_OK);
        e.Prepare(rate, 2, maxBlock);
      }
      ASSERT_EQ(inst.SetState(state), V3_OK);
      ASSERT_TRUE(inst.Activate(true));
      e.SetState(state.data(), state.size());
      e.Reset();
    };
  };
  const struct
  {
    const char* name;
    Stop stop;
  } cases[] = {
    {"setActive(false), setState, setActive(true)", viaState(kStoppedChanges, 0.0, 0)},
    {"setActive(false), a new setup at another rate, setState, setActive(true)",
     viaState(kStoppedChanges, 96000.0, 300)},
    {"both sections out through setState while inactive", viaState(kBothSectionsOut, 0.0, 0)},
    {"changes in a call of 0 frames, then setActive(false), setActive(true)",
     [](Instance& inst, Engine& e) {
       ParamChanges changes;
       // Both sides receive the same normalised number, so rounding in the conversion cannot set
       // them apart.
       for (const Setting& s : kStoppedChanges)
         changes.Add(ParamId(s.index), 0, e.NormalisedFromParameter(s.index, s.value));
       float* none[2] = {};
       ASSERT_EQ(inst.Process(none, none, 0, 0, &changes, nullptr), V3_OK);
       ASSERT_TRUE(inst.Activate(false));
       ASSERT_TRUE(inst.Activate(true));
       for (const Setting& s : kStoppedChanges)
         e.SetNormalisedParameter(s.index, e.NormalisedFromParameter(s.index, s.value));
       e.Reset();
     }},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    Instance inst(module);
    ASSERT_TRUE(inst.Setup(2, 48000.0, 512));
    Engine engine;
    // If both sides took shortcuts, an error in them could cancel out in the comparison.
    engine.SetShortcuts(false);
    engine.Prepare(48000.0, 2, 512);
    Session run{inst, engine, 0, {}};
    ASSERT_TRUE(run.Blocks(4));
    c.stop(inst, engine);

    // A call of 0 frames first: the latency and the meter of the restarted strip.
    ParamChanges sent;
    float* none[2] = {};
    EXPECT_EQ(inst.Process(none, none, 0, 0, nullptr, &sent), V3_OK);
    const float* noIn[2] = {};
    float* noOut[2] = {};
    // The engine gets the empty call too, so its latency and meter are read at the same point as
    // the plug-in's.
    engine.Process(noIn, noOut, 0);
    EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), uint32_t(engine.Latency()));
    const auto meter = sent.PointsOf(kMeterId);
    ASSERT_FALSE(meter.empty());
    EXPECT_EQ(meter.back().value, engine.Meter());

    EXPECT_TRUE(run.Blocks(8));
  }
}

} // namespace
} // namespace zelvarin::vst3::test

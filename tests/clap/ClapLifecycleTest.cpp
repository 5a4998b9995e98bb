// Zelvarin.clap stopped and restarted as hosts do it (deactivate, flush, activate; reset; a state loaded while
// inactive; a restart at another rate): what changed meanwhile is heard from the first block after the
// restart, frame for frame as the strip run without its shortcuts through the same history gives it, and a
// block of 0 frames reports the latency and the meter.

#include "ClapHost.h"
#include "StoppedChanges.h"
#include "ZelvarinCLAP.h"

#include "AudioFiles.h"
#include "Engine.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace zelvarin::test {
namespace {

using zelvarin::clap::kMeterId;
using zelvarin::clap::kStereoId;
using zelvarin::clap::ParamId;

constexpr uint32_t kBlock = 256;
constexpr int kChannels = 2;

InputEvents EventsOf(const std::vector<Setting>& settings)
{
  InputEvents events;
  for (const Setting& s : settings)
    events.Add(0, ParamId(s.index), s.value);
  return events;
}

// Blocks of the test signal through the plug-in and through the engine; false at the first frame that differs.
struct Session
{
  ClapTestHost& host;
  Engine& engine;
  std::vector<float> signal[2];
  size_t pos = 0;
  OutputEvents sent; // everything the plug-in sent

  // The meter as the host last heard it.
  double LastMeter() const
  {
    double meter = -1.0;
    for (const auto& event : sent.events)
      if (event.type == CLAP_EVENT_PARAM_VALUE && event.id == kMeterId)
        meter = event.value;
    return meter;
  }

  ::testing::AssertionResult Blocks(int count)
  {
    for (int b = 0; b < count; ++b, pos += kBlock)
    {
      std::vector<float> viaHost[2], viaEngine[2];
      for (int ch = 0; ch < kChannels; ++ch)
        viaHost[ch] = viaEngine[ch] = {signal[ch].begin() + long(pos), signal[ch].begin() + long(pos + kBlock)};
      float* h[2] = {viaHost[0].data(), viaHost[1].data()};
      float* e[2] = {viaEngine[0].data(), viaEngine[1].data()};
      if (host.ProcessBlock(h, h, kChannels, kBlock, InputEvents{}, &sent) != CLAP_PROCESS_CONTINUE)
        return ::testing::AssertionFailure() << "process failed";
      engine.Process(e, e, int(kBlock));
      for (int ch = 0; ch < kChannels; ++ch)
        for (size_t i = 0; i < kBlock; ++i)
          if (std::memcmp(&viaHost[ch][i], &viaEngine[ch][i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "frame " << pos + i << " channel " << ch << ": " << viaHost[ch][i]
                                                 << " from the plug-in, " << viaEngine[ch][i] << " expected";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST(ClapLifecycle, WhatChangesWhileStoppedIsHeardFromTheRestart)
{
  using Stop = std::function<void(ClapTestHost&, Engine&)>;
  const struct
  {
    const char* name;
    Stop stop;
  } cases[] = {
    {"deactivate, flush, activate",
     [](ClapTestHost& h, Engine& e) {
       h.Deactivate();
       h.Flush(EventsOf(kStoppedChanges));
       ASSERT_TRUE(h.Activate(48000.0, 512));
       for (const Setting& s : kStoppedChanges)
         e.SetParameter(s.index, s.value);
       e.Prepare(48000.0, kChannels, 512);
     }},
    {"deactivate, flush, activate at another rate",
     [](ClapTestHost& h, Engine& e) {
       h.Deactivate();
       h.Flush(EventsOf(kStoppedChanges));
       ASSERT_TRUE(h.Activate(96000.0, 300));
       for (const Setting& s : kStoppedChanges)
         e.SetParameter(s.index, s.value);
       e.Prepare(96000.0, kChannels, 300);
     }},
    {"flush, reset",
     [](ClapTestHost& h, Engine& e) {
       h.Flush(EventsOf(kStoppedChanges));
       h.plugin->reset(h.plugin);
       for (const Setting& s : kStoppedChanges)
         e.SetParameter(s.index, s.value);
       e.Reset();
     }},
    {"state loaded while inactive",
     [](ClapTestHost& h, Engine& e) {
       const std::vector<uint8_t> state = StateWith(e, kStoppedChanges);
       h.Deactivate();
       ASSERT_TRUE(h.Load(state));
       ASSERT_TRUE(h.Activate(48000.0, 512));
       e.SetState(state.data(), state.size());
       e.Prepare(48000.0, kChannels, 512);
     }},
    {"both sections taken out while inactive",
     [](ClapTestHost& h, Engine& e) {
       h.Deactivate();
       h.Flush(EventsOf(kBothSectionsOut));
       ASSERT_TRUE(h.Activate(48000.0, 512));
       for (const Setting& s : kBothSectionsOut)
         e.SetParameter(s.index, s.value);
       e.Prepare(48000.0, kChannels, 512);
     }},
  };
  const Audio audio = TestSignal(kChannels, 48000, int(kBlock) * 12);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    ClapTestHost host(Library(), kStereoId);
    ASSERT_NE(host.plugin, nullptr);
    Engine engine;
    engine.SetShortcuts(false);
    // Every control still from the start, where the held designs take over at once.
    ASSERT_TRUE(host.Activate(48000.0, 512));
    engine.Prepare(48000.0, kChannels, 512);
    Session run{host, engine, {}, 0, {}};
    for (int ch = 0; ch < kChannels; ++ch)
      for (size_t i = 0; i < audio.samples.size() / kChannels; ++i)
        run.signal[ch].push_back(float(audio.samples[i * kChannels + size_t(ch)]));
    ASSERT_TRUE(run.Blocks(4));
    c.stop(host, engine);

    // A block of 0 frames first: the latency and the meter the restarted strip gives.
    float* none[2] = {};
    EXPECT_EQ(host.ProcessBlock(none, none, kChannels, 0, InputEvents{}, &run.sent), CLAP_PROCESS_CONTINUE);
    const float* noIn[2] = {};
    float* noOut[2] = {};
    engine.Process(noIn, noOut, 0);
    EXPECT_EQ(host.latency->get(host.plugin), uint32_t(engine.Latency()));
    EXPECT_EQ(run.LastMeter(), engine.Meter());

    EXPECT_TRUE(run.Blocks(8));
  }
}

} // namespace
} // namespace zelvarin::test

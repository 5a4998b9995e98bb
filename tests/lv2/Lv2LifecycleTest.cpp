// The LV2 plug-in stopped and restarted as hosts do it (deactivate, port changes or a restored state,
// activate): what changed meanwhile is heard from the first run after the restart, frame for frame as the
// strip run without its shortcuts through the same history gives it; a run of 0 frames reports the latency
// and the meter.

#include "Engine.h"
#include "Lv2Host.h"
#include "StoppedChanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::lv2;
using namespace zelvarin::lv2::test;

namespace {

// Half of the 512 frames that the instances and the engine are set up for, so each call stays
// within the prepared block size.
constexpr uint32_t kBlock = 256;

// Passed to lilv as the user data of the two port callbacks below. It does not own the instance,
// which has to outlive the save or restore call.
struct Ports
{
  Instance* inst;
};

// lilv calls this for the port values while it builds a state. It finds the port by symbol and
// hands back the address of the instance's own control value, described as one atom Float. For an
// unknown symbol it returns null and leaves size and type unset.
const void* PortValue(const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
  Instance* inst = static_cast<Ports*>(userData)->inst;
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(inst->plugin(), sym);
  // The port belongs to the plug-in, not to the symbol node, so the node can go before the port is
  // used.
  lilv_node_free(sym);
  if (!port)
    return nullptr;
  *size = sizeof(float);
  *type = inst->urids().Map(LV2_ATOM__Float);
  return &inst->Control(lilv_port_get_index(inst->plugin(), port));
}

// The way back: a restore writes each value through here into the port of that symbol. An unknown
// symbol, or a value that is not a four-byte Float, leaves the ports as they were.
void SetPort(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
  Instance* inst = static_cast<Ports*>(userData)->inst;
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(inst->plugin(), sym);
  lilv_node_free(sym);
  if (port && size == sizeof(float) && type == inst->urids().Map(LV2_ATOM__Float))
    std::memcpy(&inst->Control(lilv_port_get_index(inst->plugin(), port)), value, sizeof(float));
}

using zelvarin::test::kBothSectionsOut;
using zelvarin::test::kStoppedChanges;
using zelvarin::test::Setting;

// The engine takes what the ports hold.
void TakePorts(Instance& inst, Engine& e)
{
  // Reads the float ports back rather than the original double settings, so both sides work from
  // the same rounded number.
  for (int i = 0; i < kNumUserParams; ++i)
    e.SetParameter(i, static_cast<double>(inst.Param(i)));
}

::testing::AssertionResult RunBoth(Instance& inst, Engine& e, int blocks, size_t& pos)
{
  // pos belongs to the caller and runs on between calls, so the sines continue across a restart
  // instead of starting over.
  for (int b = 0; b < blocks; ++b, pos += kBlock)
  {
    std::vector<float> in[2], viaHost[2], viaEngine[2];
    for (int ch = 0; ch < 2; ++ch)
    {
      // The channels differ in frequency and phase, so swapped or merged channels would show up as
      // a mismatch.
      for (size_t i = 0; i < kBlock; ++i)
        in[ch].push_back(
          float(0.3 * std::sin(0.01 * double(pos + i) * (ch + 1)) + 0.2 * std::sin(0.37 * double(pos + i) + ch)));
      viaHost[ch].assign(kBlock, 0.0f);
      viaEngine[ch] = in[ch];
    }
    const float* hi[2] = {in[0].data(), in[1].data()};
    float* ho[2] = {viaHost[0].data(), viaHost[1].data()};
    inst.Run(hi, ho, 0, kBlock);
    float* io[2] = {viaEngine[0].data(), viaEngine[1].data()};
    e.Process(io, io, int(kBlock));
    for (int ch = 0; ch < 2; ++ch)
      for (size_t i = 0; i < kBlock; ++i)
        if (std::memcmp(&viaHost[ch][i], &viaEngine[ch][i], sizeof(float)) != 0)
          return ::testing::AssertionFailure() << "frame " << pos + i << " channel " << ch << ": " << viaHost[ch][i]
                                               << " from the plug-in, " << viaEngine[ch][i] << " expected";
  }
  return ::testing::AssertionSuccess();
}

TEST(Lv2Lifecycle, WhatChangesWhileStoppedIsHeardFromTheRestart)
{
  using Stop = std::function<void(Instance&)>;
  auto setPorts = [](const std::vector<Setting>& settings) {
    // The settings are copied into the inner lambda, because it is called long after setPorts has
    // returned.
    return [settings](Instance& inst) {
      for (const Setting& s : settings)
        inst.SetParam(s.index, static_cast<float>(s.value));
    };
  };
  const struct
  {
    const char* name;
    Stop between; // what the host does while the plug-in is deactivated
  } cases[] = {
    {"port changes", setPorts(kStoppedChanges)},
    {"a state restored from another instance",
     [](Instance& inst) {
       // The second instance never runs; it only holds the port values to save. They are the same
       // settings as in the first case, reaching the plug-in by another route.
       Instance other(kStereoURI, 48000.0, 512);
       ASSERT_TRUE(other.ok());
       for (const Setting& s : kStoppedChanges)
         other.SetParam(s.index, static_cast<float>(s.value));
       Ports from{&other}, to{&inst};
       LilvState* state =
         lilv_state_new_from_instance(other.plugin(), other.lilv(), other.urids().map(), nullptr, nullptr, nullptr,
                                      nullptr, PortValue, &from, 0, other.features());
       ASSERT_NE(state, nullptr);
       lilv_state_restore(state, inst.lilv(), SetPort, &to, 0, inst.features());
       lilv_state_free(state);
     }},
    {"both sections taken out", setPorts(kBothSectionsOut)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A new pair for each case, so no audio history or setting carries over.
    Instance inst(kStereoURI, 48000.0, 512);
    ASSERT_TRUE(inst.ok());
    Engine engine;
    engine.SetShortcuts(false);
    TakePorts(inst, engine);
    engine.Prepare(48000.0, 2, 512);
    size_t pos = 0;
    // These 1024 frames fill both strips with the same history and show that they agree before the
    // stop, so a later mismatch points to the restart.
    ASSERT_TRUE(RunBoth(inst, engine, 4, pos));

    lilv_instance_deactivate(inst.lilv());
    c.between(inst);
    lilv_instance_activate(inst.lilv());
    // Reset stands in for the deactivate and activate pair, and the engine takes the changed ports
    // before it, as the plug-in had them before its activation.
    TakePorts(inst, engine);
    engine.Reset();

    // A run of 0 frames first: the latency and the meter of the restarted strip.
    std::vector<float> none(1);
    // One dummy sample can serve every channel and direction, as no frame is read or written.
    const float* in[2] = {none.data(), none.data()};
    float* out[2] = {none.data(), none.data()};
    inst.Run(in, out, 0, 0);
    engine.Process(in, out, 0);
    EXPECT_EQ(inst.Control(kPortLatency), float(engine.Latency()));
    EXPECT_EQ(inst.Control(kPortGainReduction), float(engine.Meter()));

    // An expectation rather than an assertion, so a mismatch in one case still lets the next ones
    // run.
    EXPECT_TRUE(RunBoth(inst, engine, 8, pos));
  }
}

} // namespace

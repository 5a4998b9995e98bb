// The VST3 plug-in in a host of our own, checked against the engine run directly: the same samples for
// the same settings and automation (points at sample offsets inside blocks), 32- and 64-bit; the factory's
// class, the buses, the parameters with their texts, the latency and its restart, the meter, the bypass
// with its delay, and the state as the core's chunk (a preset file of the tool loads as it is).

#include "Vst3Host.h"

#include "Engine.h"
#include "ParamText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::vst3::test {
namespace {

template <typename T> using Signal = std::vector<std::vector<T>>; // [channel][frame]

template <typename T> Signal<T> TestSignal(int channels, int frames, double rate)
{
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  Signal<T> s(static_cast<size_t>(channels), std::vector<T>(static_cast<size_t>(frames)));
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < frames; ++i)
    {
      const double burst = (i / 1500) % 2 ? 1.0 : 0.2; // level steps that make the compressor move
      s[ch][i] = static_cast<T>(0.8 * burst * std::sin(2.0 * M_PI * (170.0 + 110.0 * ch) * i / rate) + noise(rng));
    }
  return s;
}

// A parameter change at a frame of the whole signal, normalised as the host sends it.
struct Change
{
  int frame;
  int index;
  double normalised;
};

// The engine run directly: the changes land at their frames, nothing else splits the signal.
template <typename T>
Signal<T> RunEngine(const Signal<T>& in, double rate, const std::vector<Change>& changes, double* meter = nullptr,
                    const std::vector<uint8_t>& state = {})
{
  const int channels = static_cast<int>(in.size());
  const int frames = static_cast<int>(in[0].size());
  Engine e;
  if (!state.empty())
    e.SetState(state.data(), state.size());
  e.Prepare(rate, channels, 512);
  Signal<T> out = in;
  std::size_t next = 0;
  for (int start = 0; start < frames;)
  {
    while (next < changes.size() && changes[next].frame <= start)
    {
      e.SetNormalisedParameter(changes[next].index, changes[next].normalised);
      ++next;
    }
    const int end = next < changes.size() ? std::min(changes[next].frame, frames) : frames;
    const T* ins[2] = {in[0].data() + start, channels > 1 ? in[1].data() + start : nullptr};
    T* outs[2] = {out[0].data() + start, channels > 1 ? out[1].data() + start : nullptr};
    e.Process(ins, outs, end - start);
    start = end;
  }
  if (meter)
    *meter = e.Meter();
  return out;
}

// The plug-in over the whole signal in blocks cycling through `blocks`; each change goes into the queue of
// its block at its offset there. Processes in place when `inPlace`.
template <typename T>
Signal<T> RunPlugin(Instance& inst, const Signal<T>& in, const std::vector<int>& blocks,
                    const std::vector<Change>& changes, bool inPlace = false, double* meter = nullptr)
{
  const int frames = static_cast<int>(in[0].size());
  Signal<T> src = in;
  Signal<T> out = inPlace ? Signal<T>{} : in;
  Signal<T>& dst = inPlace ? src : out;
  T* ins[2] = {src[0].data(), src.size() > 1 ? src[1].data() : nullptr};
  T* outs[2] = {dst[0].data(), dst.size() > 1 ? dst[1].data() : nullptr};
  ParamChanges queue;
  ParamChanges outputs;
  for (std::size_t b = 0, start = 0; static_cast<int>(start) < frames; ++b)
  {
    const int n = std::min(blocks[b % blocks.size()], frames - static_cast<int>(start));
    queue.Clear();
    outputs.Clear();
    for (const Change& c : changes)
      if (c.frame >= static_cast<int>(start) && c.frame < static_cast<int>(start) + n)
        queue.Add(ParamId(c.index), c.frame - static_cast<int>(start), c.normalised);
    EXPECT_EQ(inst.Process<T>(ins, outs, static_cast<int>(start), n, &queue, &outputs), V3_OK);
    const auto points = outputs.PointsOf(kMeterId);
    if (meter && !points.empty())
      *meter = points.back().value;
    start += static_cast<std::size_t>(n);
  }
  return dst;
}

double Normalised(int index, double value)
{
  Engine e;
  return e.NormalisedFromParameter(index, value);
}

// Automation that touches gains, the compressor, a list and a switch, some points inside blocks and two
// at the same frame.
std::vector<Change> Automation()
{
  return {
    {0, kCompBypass, 1.0},
    {0, kThreshold, Normalised(kThreshold, -14.0)},
    {0, kCompBypass, 1.0},
    {700, kInput, Normalised(kInput, 9.0)},
    {1501, kRatio, Normalised(kRatio, 5)},
    {2222, kMidGain, Normalised(kMidGain, 6.5)},
    {2222, kOutput, Normalised(kOutput, -3.0)},
    {3001, kAttack, Normalised(kAttack, 0)},
    {4096, kPreampModel, 1.0},
    {5000, kHighpass, 0.5},
  };
}

class Vst3Test : public ::testing::Test
{
protected:
  Module module;
};

TEST_F(Vst3Test, FactoryDescribesOneEffectClassWithTheProjectsVersion)
{
  v3_plugin_factory** f = module.Factory();
  ASSERT_EQ(v3_cpp_obj(f)->num_classes(f), 1);
  v3_plugin_factory_2** f2 = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(f, v3_plugin_factory_2_iid, &f2), V3_OK);
  v3_class_info_2 info{};
  ASSERT_EQ(v3_cpp_obj(f2)->get_class_info_2(f2, 0, &info), V3_OK);
  EXPECT_EQ(std::memcmp(info.class_id, kClassId, sizeof(v3_tuid)), 0);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "Zelvarin");
  EXPECT_STREQ(info.sub_categories, "Fx|Dynamics|EQ");
  EXPECT_STREQ(info.vendor, "Brevanox");
  EXPECT_STREQ(info.version, ZELVARIN_VERSION);
  EXPECT_NE(v3_cpp_obj(f2)->get_class_info_2(f2, 1, &info), V3_OK);

  void* obj = nullptr;
  const v3_tuid other = V3_ID(1, 2, 3, 4);
  EXPECT_NE(v3_cpp_obj(f)->create_instance(f, other, v3_component_iid, &obj), V3_OK);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Test, TakesMonoAndStereoAndRefusesOtherArrangements)
{
  struct Case
  {
    v3_speaker_arrangement in, out;
    bool taken;
  };
  const v3_speaker_arrangement mono = V3_SPEAKER_M, stereo = V3_SPEAKER_L | V3_SPEAKER_R;
  const v3_speaker_arrangement surround = stereo | V3_SPEAKER_C | V3_SPEAKER_LFE | V3_SPEAKER_LS | V3_SPEAKER_RS;
  for (const Case& c : {Case{mono, mono, true}, Case{stereo, stereo, true}, Case{mono, stereo, false},
                        Case{stereo, mono, false}, Case{surround, surround, false}})
  {
    Instance inst(module);
    v3_speaker_arrangement in = c.in, out = c.out;
    EXPECT_EQ(inst.P()->set_bus_arrangements(inst.processor, &in, 1, &out, 1) == V3_OK, c.taken);
    v3_speaker_arrangement now = 0;
    ASSERT_EQ(inst.P()->get_bus_arrangement(inst.processor, V3_OUTPUT, 0, &now), V3_OK);
    EXPECT_EQ(now, c.taken ? c.out : stereo);
    v3_bus_info bus{};
    ASSERT_EQ(inst.C()->get_bus_info(inst.component, V3_AUDIO, V3_INPUT, 0, &bus), V3_OK);
    EXPECT_EQ(bus.channel_count, now == mono ? 1 : 2);
  }
  Instance inst(module);
  EXPECT_EQ(inst.P()->can_process_sample_size(inst.processor, V3_SAMPLE_32), V3_OK);
  EXPECT_EQ(inst.P()->can_process_sample_size(inst.processor, V3_SAMPLE_64), V3_OK);
}

TEST_F(Vst3Test, ListsTheTableThenTheBypassThenTheReadOnlyMeterAndLatency)
{
  Instance inst(module);
  ASSERT_EQ(inst.E()->get_parameter_count(inst.controller), kNumUserParams + 3);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    SCOPED_TRACE(kParamTable[i].name);
    const ParamInfo& p = kParamTable[i];
    v3_param_info info{};
    ASSERT_EQ(inst.E()->get_parameter_info(inst.controller, i, &info), V3_OK);
    EXPECT_EQ(info.param_id, static_cast<v3_param_id>(i + 1));
    EXPECT_EQ(Text(info.title), p.name);
    EXPECT_EQ(Text(info.units), p.label);
    EXPECT_EQ(info.step_count, p.kind == EParamKind::kInteger ? static_cast<int32_t>(p.max - p.min) : 0);
    EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
    EXPECT_FALSE(info.flags & (V3_PARAM_READ_ONLY | V3_PARAM_IS_BYPASS));
    // The default, through the controller's own mapping, is the table's.
    EXPECT_DOUBLE_EQ(
      inst.E()->normalised_parameter_to_plain(inst.controller, info.param_id, info.default_normalised_value),
      p.defaultValue);
    EXPECT_DOUBLE_EQ(inst.E()->get_parameter_normalised(inst.controller, info.param_id), info.default_normalised_value);
  }
  v3_param_info bypass{}, meter{};
  ASSERT_EQ(inst.E()->get_parameter_info(inst.controller, kNumUserParams, &bypass), V3_OK);
  ASSERT_EQ(inst.E()->get_parameter_info(inst.controller, kNumUserParams + 1, &meter), V3_OK);
  EXPECT_EQ(bypass.param_id, kBypassId);
  EXPECT_TRUE(bypass.flags & V3_PARAM_IS_BYPASS);
  EXPECT_EQ(bypass.step_count, 1);
  EXPECT_EQ(meter.param_id, kMeterId);
  EXPECT_TRUE(meter.flags & V3_PARAM_READ_ONLY);
  EXPECT_FALSE(meter.flags & V3_PARAM_CAN_AUTOMATE);
  v3_param_info latency{};
  ASSERT_EQ(inst.E()->get_parameter_info(inst.controller, kNumUserParams + 2, &latency), V3_OK);
  EXPECT_EQ(latency.param_id, kLatencyId);
  EXPECT_TRUE(latency.flags & V3_PARAM_READ_ONLY);
  EXPECT_TRUE(latency.flags & V3_PARAM_IS_HIDDEN);
  v3_param_info none{};
  EXPECT_NE(inst.E()->get_parameter_info(inst.controller, kNumUserParams + 3, &none), V3_OK);
}

TEST_F(Vst3Test, MapsNormalisedValuesThroughEachParametersShape)
{
  // Worked values of the shapes: power curve 2 for "Highpass Filter" and "Mid Frequency", list rounding.
  struct Case
  {
    int index;
    double normalised;
    double plain;
  };
  Instance inst(module);
  for (const Case& c : {Case{kHighpass, 0.5, 215.0}, Case{kHighpass, 0.25, 68.75}, Case{kMidFreq, 0.5, 3.18125},
                        Case{kAttack, 0.5, 1.0}, Case{kAttack, 0.75, 2.0}, Case{kCompMix, 0.333, 33.3},
                        Case{kInput, 0.0, -24.0}, Case{kInput, 1.0, 24.0}})
  {
    SCOPED_TRACE(kParamTable[c.index].name);
    EXPECT_NEAR(inst.E()->normalised_parameter_to_plain(inst.controller, ParamId(c.index), c.normalised), c.plain,
                1e-12);
  }
  EXPECT_NEAR(inst.E()->plain_parameter_to_normalised(inst.controller, ParamId(kHighpass), 215.0), 0.5, 1e-12);
  EXPECT_EQ(inst.E()->plain_parameter_to_normalised(inst.controller, ParamId(kInput), -100.0), 0.0);
  EXPECT_EQ(inst.E()->plain_parameter_to_normalised(inst.controller, ParamId(kInput), 100.0), 1.0);
}

TEST_F(Vst3Test, ShowsAndReadsEveryParametersTextsAsTheToolDoes)
{
  Instance inst(module);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    SCOPED_TRACE(p.name);
    std::vector<double> values = {p.min, p.max, p.defaultValue, p.min + 0.37 * (p.max - p.min)};
    for (double v : values)
    {
      const double n = Normalised(i, v);
      v3_str_128 text{};
      ASSERT_EQ(inst.E()->get_parameter_string_for_value(inst.controller, ParamId(i), n, text), V3_OK);
      const double plain = inst.E()->normalised_parameter_to_plain(inst.controller, ParamId(i), n);
      EXPECT_EQ(Text(text), FormatValue(i, plain));
      // The text reads back as the value it shows: exactly for lists and switches, to its decimals otherwise.
      double back = -1.0;
      ASSERT_EQ(inst.E()->get_parameter_value_for_string(inst.controller, ParamId(i), text, &back), V3_OK);
      const double step = p.kind == EParamKind::kInteger ? 0.0 : (p.step > 0.0 ? p.step : 1.0);
      EXPECT_NEAR(inst.E()->normalised_parameter_to_plain(inst.controller, ParamId(i), back), plain, step / 2 + 1e-9);
    }
    // Every item text of a list is the table's and reads as its item.
    for (int k = 0; k < kMaxDisplayTexts && p.displayTexts[k]; ++k)
    {
      v3_str_128 text{};
      ASSERT_EQ(inst.E()->get_parameter_string_for_value(inst.controller, ParamId(i), Normalised(i, k), text), V3_OK);
      EXPECT_EQ(Text(text), p.displayTexts[k]);
      double back = -1.0;
      ASSERT_EQ(inst.E()->get_parameter_value_for_string(inst.controller, ParamId(i), text, &back), V3_OK);
      EXPECT_EQ(back, Normalised(i, k));
    }
    v3_str_128 nonsense{};
    ToUtf16("no such value", nonsense);
    double untouched = -1.0;
    EXPECT_NE(inst.E()->get_parameter_value_for_string(inst.controller, ParamId(i), nonsense, &untouched), V3_OK);
  }
  v3_str_128 text{};
  ASSERT_EQ(inst.E()->get_parameter_string_for_value(inst.controller, kBypassId, 1.0, text), V3_OK);
  double back = 0.0;
  ASSERT_EQ(inst.E()->get_parameter_value_for_string(inst.controller, kBypassId, text, &back), V3_OK);
  EXPECT_EQ(back, 1.0);
}

// The output for the same settings and automation, with points inside blocks of uneven sizes, is the
// engine's, bit for bit, at 32 and at 64 bits, mono and stereo, in place or not.
template <typename T> void ExpectEngineOutput(const Module& module, int channels, double rate, bool inPlace)
{
  SCOPED_TRACE(testing::Message() << channels << " channels, " << rate << " Hz, " << 8 * sizeof(T) << " bit"
                                  << (inPlace ? ", in place" : ""));
  const Signal<T> in = TestSignal<T>(channels, 6000, rate);
  const std::vector<Change> changes = Automation();
  double engineMeter = -1.0, pluginMeter = -2.0;
  const Signal<T> want = RunEngine(in, rate, changes, &engineMeter);
  Instance inst(module);
  ASSERT_TRUE(inst.Setup(channels, rate, 1024, sizeof(T) == 8 ? V3_SAMPLE_64 : V3_SAMPLE_32));
  const Signal<T> got = RunPlugin(inst, in, {256, 1000, 17, 1024, 333}, changes, inPlace, &pluginMeter);
  for (int ch = 0; ch < channels; ++ch)
    for (std::size_t i = 0; i < want[0].size(); ++i)
      ASSERT_EQ(got[ch][i], want[ch][i]) << "channel " << ch << ", frame " << i;
  EXPECT_EQ(pluginMeter, engineMeter);
  EXPECT_GT(pluginMeter, 0.0);
}

TEST_F(Vst3Test, ProcessesAsTheEngineWithAutomationAtSampleOffsets)
{
  ExpectEngineOutput<float>(module, 2, 48000.0, false);
  ExpectEngineOutput<float>(module, 1, 44100.0, true);
  ExpectEngineOutput<double>(module, 2, 96000.0, true);
  ExpectEngineOutput<double>(module, 1, 48000.0, false);
}

TEST_F(Vst3Test, ReportsTheLatencyAndAsksForARestartWhenASwitchChangesIt)
{
  Instance inst(module);
  Handler handler;
  ASSERT_EQ(inst.E()->set_component_handler(inst.controller, handler.Get()), V3_OK);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 512));
  EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), 16u); // the equaliser's
  const int before = handler.latencyRestarts;

  // From the controller (an edit in the host): at once.
  ASSERT_EQ(inst.E()->set_parameter_normalised(inst.controller, ParamId(kOversampling), 1.0), V3_OK);
  EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), 80u);
  EXPECT_EQ(handler.latencyRestarts, before + 1);
  ASSERT_EQ(inst.E()->set_parameter_normalised(inst.controller, ParamId(kOversampling), 1.0), V3_OK);
  EXPECT_EQ(handler.latencyRestarts, before + 1); // no change, no restart

  // From the processor's queue (automation): after the block, with the new latency sent as the hidden
  // output parameter; brought to the controller as a host does, it asks for the restart.
  std::vector<float> l(64, 0.0f), r(64, 0.0f);
  float* io[2] = {l.data(), r.data()};
  ParamChanges changes, outputs;
  changes.Add(ParamId(kEqBypass), 10, 0.0);
  ASSERT_EQ(inst.Process<float>(io, io, 0, 64, &changes, &outputs), V3_OK);
  EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), 64u);
  const auto sent = outputs.PointsOf(kLatencyId);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(inst.E()->normalised_parameter_to_plain(inst.controller, kLatencyId, sent[0].value), 64.0);
  EXPECT_EQ(handler.latencyRestarts, before + 1);
  ASSERT_EQ(inst.E()->set_parameter_normalised(inst.controller, kLatencyId, sent[0].value), V3_OK);
  EXPECT_EQ(handler.latencyRestarts, before + 2);
  outputs.Clear();
  ASSERT_EQ(inst.Process<float>(io, io, 0, 64, nullptr, &outputs), V3_OK);
  EXPECT_TRUE(outputs.PointsOf(kLatencyId).empty()); // sent once

  // A state that turns both off.
  Engine e;
  e.SetParameter(kEqBypass, 0.0);
  ASSERT_EQ(inst.SetState(e.State()), V3_OK);
  EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), 0u);
  EXPECT_EQ(handler.latencyRestarts, before + 3);
  inst.E()->set_component_handler(inst.controller, nullptr);
}

TEST_F(Vst3Test, BypassGivesTheInputDelayedByTheReportedLatency)
{
  for (bool oversampling : {false, true})
  {
    SCOPED_TRACE(oversampling ? "oversampling" : "no oversampling");
    Instance inst(module);
    ASSERT_TRUE(inst.Setup(2, 48000.0, 512));
    const Signal<float> in = TestSignal<float>(2, 3000, 48000.0);
    std::vector<Change> changes = {{0, kOversampling, oversampling ? 1.0 : 0.0}, {0, kInput, 0.9}};
    // Processing first, so that the delay line has history when the bypass comes in at frame 1000.
    ParamChanges queue;
    Signal<float> src = in, out = in;
    float* ins[2] = {src[0].data(), src[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    queue.Add(ParamId(kOversampling), 0, oversampling ? 1.0 : 0.0);
    ASSERT_EQ(inst.Process<float>(ins, outs, 0, 1000, &queue, nullptr), V3_OK);
    queue.Clear();
    queue.Add(kBypassId, 0, 1.0);
    ParamChanges outputs;
    ASSERT_EQ(inst.Process<float>(ins, ins, 1000, 2000, &queue, &outputs), V3_OK); // in place
    const int latency = static_cast<int>(inst.P()->get_latency_samples(inst.processor));
    EXPECT_EQ(latency, oversampling ? 80 : 16);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 1000; i < 3000; ++i)
        ASSERT_EQ(src[ch][i], in[ch][i - latency]) << "channel " << ch << ", frame " << i;
    ASSERT_FALSE(outputs.PointsOf(kMeterId).empty());
    EXPECT_EQ(outputs.PointsOf(kMeterId).back().value, 0.0);
  }
}

TEST_F(Vst3Test, StateIsTheEnginesChunkAndSyncsTheController)
{
  Instance a(module);
  ASSERT_TRUE(a.Setup(2, 48000.0, 512));
  // Settings through the processor's queue, as a host's automation brings them.
  Engine reference;
  ParamChanges queue;
  for (const Change& c : Automation())
  {
    queue.Add(ParamId(c.index), 0, c.normalised);
    reference.SetNormalisedParameter(c.index, c.normalised);
  }
  std::vector<float> l(32, 0.0f), r(32, 0.0f);
  float* io[2] = {l.data(), r.data()};
  ASSERT_EQ(a.Process<float>(io, io, 0, 32, &queue, nullptr), V3_OK);
  const std::vector<uint8_t> state = a.State();
  EXPECT_EQ(state, reference.State());

  Instance b(module);
  ASSERT_EQ(b.SetState(state), V3_OK);
  EXPECT_EQ(b.State(), state);
  // One object: the controller shows the restored values, and setComponentState keeps them.
  Stream s(state);
  ASSERT_EQ(b.E()->set_component_state(b.controller, s.Get()), V3_OK);
  for (int i = 0; i < kNumUserParams; ++i)
    EXPECT_EQ(b.E()->get_parameter_normalised(b.controller, ParamId(i)), reference.NormalisedParameter(i))
      << kParamTable[i].name;
}

// The host's bypass travels with the state, mono and stereo: saved bypassed, a new instance (processor and
// controller) reopens bypassed and plays the input delayed by the latency. A state without it (an earlier
// version's, a preset file) loads with the bypass off, also into a bypassed instance.
TEST_F(Vst3Test, BypassIsPartOfTheState)
{
  Engine engine;
  engine.SetParameter(kEqBypass, 1.0);
  const std::vector<uint8_t> chunk = engine.State();
  // The chunk, then the host record: "ZVHS", its length 1 (32-bit little-endian), the bypass.
  std::vector<uint8_t> bypassed = chunk;
  for (const int b : {int{'Z'}, int{'V'}, int{'H'}, int{'S'}, 1, 0, 0, 0, 1})
    bypassed.push_back(static_cast<uint8_t>(b));
  for (const int channels : {1, 2})
  {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    Instance a(module);
    ASSERT_TRUE(a.Setup(channels, 48000.0, 512));
    ParamChanges queue;
    queue.Add(kBypassId, 0, 1.0);
    Signal<float> silent(static_cast<std::size_t>(channels), std::vector<float>(64, 0.0f));
    float* io[2] = {silent[0].data(), channels == 2 ? silent[1].data() : nullptr};
    ASSERT_EQ(a.Process<float>(io, io, 0, 64, &queue, nullptr), V3_OK);
    const std::vector<uint8_t> saved = a.State();
    EXPECT_EQ(saved, bypassed);

    Instance b(module);
    ASSERT_EQ(b.SetState(saved), V3_OK);
    EXPECT_EQ(b.State(), saved);
    Stream s(saved);
    ASSERT_EQ(b.E()->set_component_state(b.controller, s.Get()), V3_OK);
    EXPECT_EQ(b.E()->get_parameter_normalised(b.controller, kBypassId), 1.0);
    ASSERT_TRUE(b.Setup(channels, 48000.0, 512));
    const Signal<float> in = TestSignal<float>(channels, 512, 48000.0);
    Signal<float> out = in;
    float* inOut[2] = {out[0].data(), channels == 2 ? out[1].data() : nullptr};
    ASSERT_EQ(b.Process<float>(inOut, inOut, 0, 512, nullptr, nullptr), V3_OK);
    const int latency = static_cast<int>(b.P()->get_latency_samples(b.processor));
    EXPECT_EQ(latency, 16);
    for (int ch = 0; ch < channels; ++ch)
      for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out[ch][i], i < latency ? 0.0f : in[ch][i - latency]) << "channel " << ch << ", frame " << i;

    ASSERT_EQ(b.SetState(chunk), V3_OK);
    EXPECT_EQ(b.State(), chunk);
    EXPECT_EQ(b.E()->get_parameter_normalised(b.controller, kBypassId), 0.0);
  }
}

TEST_F(Vst3Test, RefusesAStateOfTheWrongSizeAndKeepsItsOwn)
{
  Instance inst(module);
  Engine changed;
  changed.SetParameter(kThreshold, -7.0);
  const std::vector<uint8_t> good = changed.State();
  const std::vector<uint8_t> before = inst.State();
  for (std::size_t size : {std::size_t{0}, std::size_t{12}, std::size_t{100}, kStateSize - 1})
  {
    SCOPED_TRACE(size);
    EXPECT_NE(inst.SetState(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size))), V3_OK);
    EXPECT_EQ(inst.State(), before);
    Stream s(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
    EXPECT_NE(inst.E()->set_component_state(inst.controller, s.Get()), V3_OK);
    EXPECT_EQ(inst.E()->get_parameter_normalised(inst.controller, ParamId(kThreshold)), Normalised(kThreshold, 10.0));
  }
  // Bytes after the chunk that are no host record make it no state.
  std::vector<uint8_t> longer = good;
  longer.push_back(0xAB);
  EXPECT_NE(inst.SetState(longer), V3_OK);
  EXPECT_EQ(inst.State(), before);
  EXPECT_EQ(inst.SetState(good), V3_OK);
  EXPECT_EQ(inst.State(), good);
}

// A preset file written by the command-line tool loads through setState as it is, and the plug-in then
// plays what the engine plays with those settings.
TEST_F(Vst3Test, LoadsAPresetFileOfTheTool)
{
  const std::string path = ::testing::TempDir() + "vst3_preset_" + std::to_string(getpid()) + ".zvp";
  const std::string command = std::string(ZELVARIN_CLI) + " preset save '" + path +
                              "' --set threshold=-12 --set ratio=6:1 --set 'preamp model=Tube' --set mid-gain=4.5 "
                              "--set oversampling=1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::remove(path.c_str());
  ASSERT_EQ(bytes.size(), kStateSize);

  Instance inst(module);
  ASSERT_EQ(inst.SetState(bytes), V3_OK);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 512));
  EXPECT_EQ(inst.State(), bytes);
  EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), 80u);
  v3_str_128 text{};
  ASSERT_EQ(
    inst.E()->get_parameter_string_for_value(
      inst.controller, ParamId(kRatio), inst.E()->get_parameter_normalised(inst.controller, ParamId(kRatio)), text),
    V3_OK);
  EXPECT_EQ(Text(text), "6:1");

  const Signal<float> in = TestSignal<float>(2, 4000, 48000.0);
  const Signal<float> want = RunEngine(in, 48000.0, {}, nullptr, bytes);
  const Signal<float> got = RunPlugin(inst, in, {512}, {});
  EXPECT_EQ(got, want);
}

} // namespace
} // namespace zelvarin::vst3::test

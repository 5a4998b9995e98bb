// The VST3 plug-in under the checks a validator makes, run by our own host (Vst3Host.h) so that they run in
// every build. The lists they follow are pluginval's and clap-validator's (its checks carried to VST3).
//
// Carried (pluginval's name, or clap-validator's -> where):
//   "Scan for plugins", "Open plugin (cold/warm)", "Plugin info", query-factory-nonexistent -> Factory
//   "Audio processing" (its rates and block sizes, and more), process-varying-sample-rates,
//   process-random-block-sizes, process-reset-reactivate -> EveryRateAndBlockSize
//   process-audio-{basic,double}-{out-of-place,in-place}, 0-frame blocks -> PlacesAndWidthsAgree
//   "Automatable Parameters", "Parameters", param-conversions -> TextsOfEveryParameterReadBack
//   "Fuzz parameters", "Automation", param-fuzz-* (out of range, NaN, points at random offsets), and
//   param-set-wrong-namespace as points for ids no parameter has -> ParameterFuzzGivesFiniteBoundedOutput
//   "Plugin state", "Plugin state restoration", state-reproducibility-{basic,binary,buffered},
//   state-invalid-{empty,random} -> StateReproduces, BrokenStatesAreRefused
//   bypass and latency across a state load -> BypassAndLatencyFollowTheState
//   process-audio-denormals, extreme input (silence, +60 dBFS, NaN) -> ExtremeInput
// Not applicable: "Plugin programs" (no program lists), note and MIDI tests (no event buses), "Basic bus",
// "Listing available buses", "Enabling/disabling buses" beyond the arrangements Vst3HostTest refuses
// (one fixed bus each way), transport tests (no transport is read), "Editor" and "Open editor whilst
// processing" (the gui tests), "Allocations during process" and load/unload cycles (suites of their own),
// "auval" (macOS only), "vst3 validator" (its SDK is not ours to run).

#include "TestSignals.h"
#include "Vst3Host.h"

#include "Engine.h"
#include "PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::vst3::test {
namespace {

using ::zelvarin::test::Buffers;
using ::zelvarin::test::ExpectInputDelayed;
using ::zelvarin::test::ExtremeInput;
using ::zelvarin::test::kExtremeInputs;
using ::zelvarin::test::kLatencyStateCases;
using ::zelvarin::test::LatencyStateCase;
using ::zelvarin::test::Noise;
using ::zelvarin::test::Peak;

// Processes `b` in place in blocks of the given lengths (cycled), `changes` in the first block.
template <typename T>
void Play(Instance& inst, Buffers<T>& b, const std::vector<int>& blocks, ParamChanges* changes = nullptr)
{
  size_t k = 0;
  for (size_t start = 0; start < b[0].size(); ++k)
  {
    const int n =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(blocks[k % blocks.size()]), b[0].size() - start));
    T* io[2] = {b[0].data(), b.size() == 2 ? b[1].data() : nullptr};
    ASSERT_EQ(inst.Process<T>(io, io, static_cast<int>(start), n, k == 0 ? changes : nullptr, nullptr), V3_OK);
    start += static_cast<size_t>(n);
  }
}

std::vector<v3_param_info> Infos(Instance& inst)
{
  std::vector<v3_param_info> infos(static_cast<size_t>(inst.E()->get_parameter_count(inst.controller)));
  for (size_t i = 0; i < infos.size(); ++i)
    EXPECT_EQ(inst.E()->get_parameter_info(inst.controller, static_cast<int32_t>(i), &infos[i]), V3_OK);
  return infos;
}

// The controller's values of every parameter a host can set.
std::vector<double> Values(Instance& inst)
{
  std::vector<double> v;
  for (const v3_param_info& info : Infos(inst))
    if (!(info.flags & V3_PARAM_READ_ONLY))
      v.push_back(inst.E()->get_parameter_normalised(inst.controller, info.param_id));
  return v;
}

class Vst3Validator : public ::testing::Test
{
protected:
  Module module;
};

TEST_F(Vst3Validator, Factory)
{
  v3_plugin_factory** f = module.Factory();
  v3_factory_info info{};
  ASSERT_EQ(v3_cpp_obj(f)->get_factory_info(f, &info), V3_OK);
  EXPECT_STREQ(info.vendor, "Brevanox");
  const int32_t classes = v3_cpp_obj(f)->num_classes(f);
  ASSERT_EQ(classes, 1);
  v3_class_info c{};
  EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, classes, &c), V3_OK);
  EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, -1, &c), V3_OK);
  // Unknown classes and interfaces give nothing.
  void* obj = reinterpret_cast<void*>(1);
  const v3_tuid unknown = V3_ID(0x5A564C4E, 0x42564E58, 0x5A656C76, 0x6172696F);
  EXPECT_NE(v3_cpp_obj(f)->create_instance(f, unknown, v3_component_iid, &obj), V3_OK);
  EXPECT_EQ(obj, nullptr);
  obj = reinterpret_cast<void*>(1);
  EXPECT_NE(v3_cpp_obj(f)->create_instance(f, kClassId, unknown, &obj), V3_OK);
  EXPECT_EQ(obj, nullptr);
  Instance inst(module);
  v3_funknown** none = reinterpret_cast<v3_funknown**>(1);
  EXPECT_EQ(v3_cpp_obj_query_interface(inst.component, unknown, &none), V3_NO_INTERFACE);
  EXPECT_EQ(none, nullptr);
}

// Setup and activation at every rate a host may run from 22050 to 384000 Hz and maximum blocks from 1 frame
// up, 32 and 64 bits, blocks of random lengths up to the maximum, deactivation and a second activation;
// rates outside are refused.
TEST_F(Vst3Validator, EveryRateAndBlockSize)
{
  const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0};
  const int maxBlocks[] = {1, 2, 17, 64, 512, 1000, 4096, 8192};
  std::mt19937 rng(7);
  for (const int channels : {1, 2})
    for (const double rate : rates)
      for (const int maxBlock : maxBlocks)
      {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << rate << " Hz, blocks up to " << maxBlock);
        Instance inst(module);
        const bool wide = maxBlock % 2 == 0;
        ASSERT_TRUE(inst.Setup(channels, rate, maxBlock, wide ? V3_SAMPLE_64 : V3_SAMPLE_32));
        for (int round = 0; round < 2; ++round)
        {
          std::vector<int> blocks;
          for (int k = 0; k < 8; ++k)
            blocks.push_back(std::uniform_int_distribution<int>(1, maxBlock)(rng));
          const size_t frames = std::min<size_t>(3000, 8 * static_cast<size_t>(maxBlock));
          if (wide)
          {
            auto b = Noise<double>(channels, frames, 11);
            Play(inst, b, blocks);
            EXPECT_LT(Peak(b), 100.0);
          }
          else
          {
            auto b = Noise<float>(channels, frames, 11);
            Play(inst, b, blocks);
            EXPECT_LT(Peak(b), 100.0);
          }
          ASSERT_TRUE(inst.Activate(false));
          ASSERT_TRUE(inst.Activate(true));
        }
      }
  Instance inst(module);
  for (const double refused : {0.0, -48000.0, 1000.0, 768000.0, std::nan("")})
  {
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, refused};
    EXPECT_NE(inst.P()->setup_processing(inst.processor, &setup), V3_OK) << refused;
  }
}

// A 0-frame block takes its points; apart and in place give the same bits; 64 bits what 32 bits give, to
// single precision's rounding.
TEST_F(Vst3Validator, PlacesAndWidthsAgree)
{
  for (const int channels : {1, 2})
  {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const auto in32 = Noise<float>(channels, 2048, 5);
    Buffers<double> in64(in32.size());
    for (size_t ch = 0; ch < in32.size(); ++ch)
      in64[ch].assign(in32[ch].begin(), in32[ch].end());
    ParamChanges settings;
    Engine reference;
    settings.Add(ParamId(kThreshold), 0, reference.NormalisedFromParameter(kThreshold, -18.0));
    settings.Add(ParamId(kMidGain), 0, reference.NormalisedFromParameter(kMidGain, 6.0));

    Instance inPlace(module), apart(module), wide(module);
    ASSERT_TRUE(inPlace.Setup(channels, 48000.0, 512));
    ASSERT_TRUE(apart.Setup(channels, 48000.0, 512));
    ASSERT_TRUE(wide.Setup(channels, 48000.0, 512, V3_SAMPLE_64));
    auto c = in32;
    Play(inPlace, c, {512}, &settings);
    float* none[2] = {nullptr, nullptr};
    ASSERT_EQ(apart.Process<float>(none, none, 0, 0, &settings, nullptr), V3_OK);
    Buffers<float> out(in32.size(), std::vector<float>(in32[0].size()));
    auto src = in32;
    float* ins[2] = {src[0].data(), channels == 2 ? src[1].data() : nullptr};
    float* outs[2] = {out[0].data(), channels == 2 ? out[1].data() : nullptr};
    for (int start = 0; start < 2048; start += 512)
      ASSERT_EQ(apart.Process<float>(ins, outs, start, 512, nullptr, nullptr), V3_OK);
    EXPECT_EQ(out, c);
    EXPECT_EQ(src, in32) << "the input was written";

    auto d = in64;
    Play(wide, d, {512}, &settings);
    double worst = 0.0;
    for (size_t ch = 0; ch < d.size(); ++ch)
      for (size_t i = 0; i < d[ch].size(); ++i)
        worst = std::max(worst, std::fabs(d[ch][i] - static_cast<double>(c[ch][i])));
    EXPECT_LT(worst, 1e-4);
  }
}

// Every parameter's text at every step of a host's grid (3241 points, 0.665 among them) reads back to a
// value that shows the same text, and no text is a negative zero.
TEST_F(Vst3Validator, TextsOfEveryParameterReadBack)
{
  Instance inst(module);
  for (const v3_param_info& info : Infos(inst))
  {
    SCOPED_TRACE(Text(info.title));
    if (info.flags & V3_PARAM_READ_ONLY)
      continue; // the meter and the latency report what the sound gives
    EXPECT_EQ(inst.E()->get_parameter_normalised(inst.controller, info.param_id), info.default_normalised_value);
    int failures = 0;
    for (int k = 0; k <= 3240; ++k)
    {
      v3_str_128 shown{}, again{};
      double back = std::nan("");
      const bool ok =
        inst.E()->get_parameter_string_for_value(inst.controller, info.param_id, k / 3240.0, shown) == V3_OK &&
        inst.E()->get_parameter_value_for_string(inst.controller, info.param_id, shown, &back) == V3_OK &&
        inst.E()->get_parameter_string_for_value(inst.controller, info.param_id, back, again) == V3_OK;
      const std::string s = Text(shown);
      const bool negativeZero = s[0] == '-' && s.find_first_not_of("-0.") == s.find(' ');
      if ((!ok || s != Text(again) || negativeZero) && ++failures <= 3)
        ADD_FAILURE() << k / 3240.0 << " shows '" << s << "', read back shows '" << Text(again) << "'";
    }
    EXPECT_EQ(failures, 0);
  }
}

// Points for every parameter, also for ids no parameter has, with values out of 0..1, NaN and infinite, at
// random offsets of blocks of random lengths: the output stays finite and bounded, and the controller's
// values inside 0..1.
TEST_F(Vst3Validator, ParameterFuzzGivesFiniteBoundedOutput)
{
  std::mt19937 rng(2024);
  for (const int channels : {1, 2})
  {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    Instance inst(module);
    ASSERT_TRUE(inst.Setup(channels, 48000.0, 1024));
    std::vector<v3_param_id> ids;
    for (const v3_param_info& info : Infos(inst))
      ids.push_back(info.param_id);
    ids.push_back(0);
    ids.push_back(9999);
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1.0, 2.0, -1e300};
    for (int block = 0; block < 300; ++block)
    {
      const int n = std::uniform_int_distribution<int>(1, 1024)(rng);
      ParamChanges changes;
      for (int e = std::uniform_int_distribution<int>(0, 12)(rng); e > 0; --e)
      {
        const v3_param_id id = ids[std::uniform_int_distribution<size_t>(0, ids.size() - 1)(rng)];
        const double value = rng() % 8 == 0 ? odd[rng() % 5] : std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        changes.Add(id, std::uniform_int_distribution<int>(0, n - 1)(rng), value);
        inst.E()->set_parameter_normalised(inst.controller, id, value);
      }
      auto b = Noise<float>(channels, static_cast<size_t>(n), static_cast<uint32_t>(block));
      Play(inst, b, {n}, &changes);
      ASSERT_LT(Peak(b), 1000.0) << "block " << block;
    }
    for (const double v : Values(inst))
      EXPECT_TRUE(v >= 0.0 && v <= 1.0) << v;
  }
}

// Settings through the processor's points, saved, loaded into a new instance through a stream that gives one
// byte a read: the same controller values and the same bytes, bypassed or not.
TEST_F(Vst3Validator, StateReproduces)
{
  std::mt19937 rng(99);
  for (const int channels : {1, 2})
    for (const bool bypass : {false, true})
    {
      SCOPED_TRACE(testing::Message() << channels << " channels" << (bypass ? ", bypassed" : ""));
      Instance a(module);
      ASSERT_TRUE(a.Setup(channels, 44100.0, 128));
      ParamChanges changes;
      for (int i = 0; i < kNumUserParams; ++i)
      {
        const double n = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        changes.Add(ParamId(i), 0, n);
        a.E()->set_parameter_normalised(a.controller, ParamId(i), n);
      }
      changes.Add(kBypassId, 0, bypass ? 1.0 : 0.0);
      a.E()->set_parameter_normalised(a.controller, kBypassId, bypass ? 1.0 : 0.0);
      auto b = Noise<float>(channels, 128, 1);
      Play(a, b, {128}, &changes);
      const std::vector<uint8_t> saved = a.State();
      EXPECT_EQ(a.State(), saved);

      Instance fresh(module);
      ASSERT_EQ(fresh.SetState(saved, 1), V3_OK);
      Stream s(saved, 1);
      ASSERT_EQ(fresh.E()->set_component_state(fresh.controller, s.Get()), V3_OK);
      const std::vector<double> got = Values(fresh), want = Values(a);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i; // the controller's normalised values of the same settings
      EXPECT_EQ(fresh.State(), saved);
    }
}

// Empty, cut-off, longer, foreign and random states are refused by processor and controller and leave both
// as they were.
TEST_F(Vst3Validator, BrokenStatesAreRefused)
{
  Engine engine;
  engine.SetParameter(kThreshold, -9.0);
  HostSettings on;
  on.bypass = true;
  const std::vector<uint8_t> good = PluginState(engine, {}, on);
  std::vector<std::vector<uint8_t>> broken = {{}, {0}};
  for (const size_t size : {size_t{12}, kStateSize - 1, kStateSize + 1, kStateSize + 4, good.size() - 1})
    broken.emplace_back(good.begin(), good.begin() + static_cast<long>(size));
  broken.push_back(good);
  broken.back().push_back(0);
  broken.push_back(good);
  broken.back()[kStateSize] = 'X';
  broken.push_back(good);
  broken.back().back() = 2;
  std::mt19937 rng(5);
  for (const size_t size : {size_t{100}, kStateSize + 9, size_t{1} << 20})
  {
    std::vector<uint8_t> random(size);
    for (uint8_t& byte : random)
      byte = static_cast<uint8_t>(rng());
    broken.push_back(random);
  }
  Instance inst(module);
  const std::vector<uint8_t> before = inst.State();
  const std::vector<double> values = Values(inst);
  for (const auto& bytes : broken)
  {
    SCOPED_TRACE(bytes.size());
    EXPECT_NE(inst.SetState(bytes), V3_OK);
    Stream s(bytes);
    EXPECT_NE(inst.E()->set_component_state(inst.controller, s.Get()), V3_OK);
    EXPECT_EQ(inst.State(), before);
    EXPECT_EQ(Values(inst), values);
  }
  EXPECT_EQ(inst.SetState(good), V3_OK);
  EXPECT_EQ(inst.E()->get_parameter_normalised(inst.controller, kBypassId), 1.0);
}

// A state load sets the latency and the bypass it holds: the processor reports that latency, and bypassed
// plays the input delayed by it.
TEST_F(Vst3Validator, BypassAndLatencyFollowTheState)
{
  Instance inst(module);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 512));
  for (const LatencyStateCase& c : kLatencyStateCases)
  {
    SCOPED_TRACE(testing::Message() << "oversampling " << c.oversampling << ", EQ " << c.eq << ", bypass " << c.bypass);
    Engine engine;
    engine.SetParameter(kOversampling, c.oversampling);
    engine.SetParameter(kEqBypass, c.eq);
    HostSettings settings;
    settings.bypass = c.bypass;
    ASSERT_TRUE(inst.Activate(false));
    ASSERT_EQ(inst.SetState(PluginState(engine, {}, settings)), V3_OK);
    ASSERT_TRUE(inst.Activate(true));
    EXPECT_EQ(inst.P()->get_latency_samples(inst.processor), c.latency);
    const auto in = Noise<float>(2, 1024, 17);
    auto out = in;
    Play(inst, out, {512});
    if (c.bypass)
    {
      ASSERT_NO_FATAL_FAILURE(ExpectInputDelayed(in, out, c.latency));
    }
  }
}

// Denormal, silent, +60 dBFS and NaN input: finite output where the input is, silence stays below -60 dBFS,
// and after a restart the strip plays sound again.
TEST_F(Vst3Validator, ExtremeInput)
{
  Engine reference;
  for (const int channels : {1, 2})
    for (const double oversampling : {0.0, 1.0})
      for (const ExtremeInput& c : kExtremeInputs)
      {
        SCOPED_TRACE(testing::Message() << channels << " channels, " << c.name << ", oversampling " << oversampling);
        Instance inst(module);
        ASSERT_TRUE(inst.Setup(channels, 96000.0, 256));
        ParamChanges settings;
        settings.Add(ParamId(kOversampling), 0, oversampling);
        settings.Add(ParamId(kThreshold), 0, 0.0);
        auto b = ::zelvarin::test::Alternating(channels, 2048, c.value);
        Play(inst, b, {256}, &settings);
        EXPECT_LE(Peak(b), c.bound);
        ASSERT_TRUE(inst.Activate(false));
        ASSERT_TRUE(inst.Activate(true));
        auto after = Noise<float>(channels, 4096, 4);
        Play(inst, after, {256});
        EXPECT_LT(Peak(after), 100.0);
      }
}

} // namespace
} // namespace zelvarin::vst3::test

// The LV2 plug-ins under the checks a validator makes, run by our own lilv host (Lv2Host.h) so that they run
// in every build. The lists they follow are clap-validator's and pluginval's, carried to LV2.
//
// Carried (the validators' name -> where):
//   scan, query-factory-nonexistent, descriptor-consistency ("Plugin info") -> Descriptors
//   process-varying-sample-rates, process-varying-block-sizes, process-random-block-sizes,
//   process-reset-reactivate ("Audio processing") -> EveryRateAndBlockSize
//   process-audio-basic-{out-of-place,in-place}, 0-frame runs -> InPlaceAndZeroFrames
//   param-conversions, as LV2 has them: every scale point's label reads back as its value, none shows
//   "-0.0" -> ScalePointsReadBack
//   param-fuzz-* ("Fuzz parameters": control ports out of range, NaN, infinite, changed between runs of
//   random lengths) -> ControlFuzzGivesFiniteBoundedOutput
//   state-reproducibility-basic and -binary ("Plugin state restoration"), latency across a state load ->
//   StateReproducesWithItsLatency
//   process-audio-denormals, extreme input (silence, +60 dBFS, NaN) -> ExtremeInput
// Not applicable: 64-bit samples (LV2 audio ports are 32-bit floats), parameter texts and text to value (a
// host shows LV2 control values itself), wrong-namespace events (the control port takes patch messages of
// its own properties; Lv2HostTest checks that others are ignored), note and transport tests (no such
// ports), the state-invalid tests (the LV2 state is a host's list of properties, not bytes: an invalid
// editor size is refused by Lv2State in Lv2HostTest), bus and layout tests (fixed ports). Real-time safety,
// load/unload cycles and the UI have suites of their own.

#include "Lv2Host.h"

#include "ParamText.h"
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::lv2::test {
namespace {

using Buffers = ::zelvarin::test::Buffers<float>;
using ::zelvarin::test::ExtremeInput;
using ::zelvarin::test::kExtremeInputs;
using ::zelvarin::test::Peak;

Buffers Noise(int channels, size_t frames, uint32_t seed)
{
  return ::zelvarin::test::Noise<float>(channels, frames, seed);
}

// Runs `b` in place in runs of the given lengths (cycled).
void Play(Instance& inst, Buffers& b, const std::vector<uint32_t>& runs)
{
  const float* in[2] = {b[0].data(), b.size() == 2 ? b[1].data() : nullptr};
  float* out[2] = {b[0].data(), b.size() == 2 ? b[1].data() : nullptr};
  size_t k = 0;
  for (uint32_t start = 0; start < b[0].size(); ++k)
  {
    const uint32_t n = std::min<uint32_t>(runs[k % runs.size()], static_cast<uint32_t>(b[0].size()) - start);
    inst.Run(in, out, start, n);
    start += n;
  }
}

std::string BinaryPath()
{
  const LilvPlugin* plugin = World::Get().Plugin(kStereoURI);
  char* path = plugin ? lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr) : nullptr;
  const std::string result = path ? path : "";
  lilv_free(path);
  return result;
}

TEST(Lv2Validator, Descriptors)
{
  const std::string path = BinaryPath();
  ASSERT_FALSE(path.empty());
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto descriptor = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
  ASSERT_NE(descriptor, nullptr);
  std::vector<std::string> uris;
  for (uint32_t i = 0; const LV2_Descriptor* d = descriptor(i); ++i)
  {
    uris.emplace_back(d->URI);
    EXPECT_EQ(d->extension_data("urn:zelvarin:no-such-extension"), nullptr);
  }
  EXPECT_EQ(uris, (std::vector<std::string>{kMonoURI, kStereoURI}));
  EXPECT_EQ(descriptor(1000), nullptr);
  // A rate the strip cannot run gives no instance.
  const LV2_Feature* none[] = {nullptr};
  EXPECT_EQ(descriptor(0)->instantiate(descriptor(0), 1000.0, "", none), nullptr);
  dlclose(handle);
  for (const char* uri : {kMonoURI, kStereoURI})
    EXPECT_NE(World::Get().Plugin(uri), nullptr) << uri;
}

// Instances at every rate from 22050 to 384000 Hz with maximum blocks from 1 frame up, runs of random lengths
// up to the maximum, deactivation and a second activation; rates outside give no instance.
TEST(Lv2Validator, EveryRateAndBlockSize)
{
  const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0};
  const int maxBlocks[] = {1, 2, 17, 64, 512, 1000, 4096, 8192};
  std::mt19937 rng(7);
  for (const char* uri : {kMonoURI, kStereoURI})
    for (const double rate : rates)
      for (const int maxBlock : maxBlocks)
      {
        SCOPED_TRACE(testing::Message() << uri << " " << rate << " Hz, runs up to " << maxBlock);
        Instance inst(uri, rate, maxBlock);
        ASSERT_TRUE(inst.ok());
        for (int round = 0; round < 2; ++round)
        {
          std::vector<uint32_t> runs;
          for (int k = 0; k < 8; ++k)
            runs.push_back(std::uniform_int_distribution<uint32_t>(1, static_cast<uint32_t>(maxBlock))(rng));
          auto b = Noise(inst.channels(), std::min<size_t>(3000, 8 * static_cast<size_t>(maxBlock)), 11);
          Play(inst, b, runs);
          EXPECT_LT(Peak(b), 100.0);
          lilv_instance_deactivate(inst.lilv());
          lilv_instance_activate(inst.lilv());
        }
      }
  for (const double refused : {0.0, -48000.0, 1000.0, 768000.0})
    EXPECT_FALSE(Instance(kStereoURI, refused).ok()) << refused;
}

// In place gives the bits of separate buffers, and a 0-frame run changes nothing.
TEST(Lv2Validator, InPlaceAndZeroFrames)
{
  for (const char* uri : {kMonoURI, kStereoURI})
  {
    SCOPED_TRACE(uri);
    Instance inPlace(uri, 48000.0, 512), apart(uri, 48000.0, 512);
    ASSERT_TRUE(inPlace.ok() && apart.ok());
    for (Instance* inst : {&inPlace, &apart})
    {
      inst->SetParam(kThreshold, -18.0f);
      inst->SetParam(kMidGain, 6.0f);
    }
    const Buffers in = Noise(inPlace.channels(), 2048, 5);
    Buffers a = in;
    Play(inPlace, a, {512});
    Buffers src = in, out(in.size(), std::vector<float>(in[0].size(), 0.0f));
    const float* ins[2] = {src[0].data(), src.size() == 2 ? src[1].data() : nullptr};
    float* outs[2] = {out[0].data(), out.size() == 2 ? out[1].data() : nullptr};
    apart.Run(ins, outs, 0, 0);
    EXPECT_EQ(Peak(out), 0.0) << "a 0-frame run wrote";
    for (uint32_t start = 0; start < 2048; start += 512)
      apart.Run(ins, outs, start, 512);
    EXPECT_EQ(out, a);
    EXPECT_EQ(src, in) << "the input was written";
  }
}

// Every scale point of every control port reads back through the parameter texts as its value, and none
// shows a negative zero.
TEST(Lv2Validator, ScalePointsReadBack)
{
  const LilvPlugin* plugin = World::Get().Plugin(kStereoURI);
  ASSERT_NE(plugin, nullptr);
  int points = 0;
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kPortFirstParam + static_cast<uint32_t>(i));
    LilvScalePoints* scale = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH(scale_points, it, scale)
    {
      const LilvScalePoint* p = lilv_scale_points_get(scale, it);
      const std::string label = lilv_node_as_string(lilv_scale_point_get_label(p));
      const double value = lilv_node_as_float(lilv_scale_point_get_value(p));
      const ParsedValue read = ParseValue(i, label);
      EXPECT_TRUE(read.ok && read.value == value) << kParamTable[i].name << ": " << label;
      EXPECT_FALSE(label[0] == '-' && label.find_first_not_of("-0.") == label.find(' ')) << label;
      ++points;
    }
    lilv_scale_points_free(scale);
  }
  EXPECT_GT(points, 0);
}

// Control ports out of range, NaN and infinite, changed between runs of random lengths: the output stays
// finite and bounded, and the latency reported one of the strip's.
TEST(Lv2Validator, ControlFuzzGivesFiniteBoundedOutput)
{
  std::mt19937 rng(2024);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), -1e30f, 1e30f};
  for (const char* uri : {kMonoURI, kStereoURI})
  {
    SCOPED_TRACE(uri);
    Instance inst(uri, 48000.0, 1024);
    ASSERT_TRUE(inst.ok());
    for (int run = 0; run < 300; ++run)
    {
      for (int e = std::uniform_int_distribution<int>(0, 6)(rng); e > 0; --e)
      {
        const uint32_t port = std::uniform_int_distribution<uint32_t>(0, kPortEnabled)(rng);
        float& control = inst.Control(port);
        if (rng() % 6 == 0)
          control = odd[rng() % 5];
        else if (port < kPortEnabled)
        {
          const ParamInfo& p = kParamTable[port];
          const double span = p.max - p.min;
          control = static_cast<float>(std::uniform_real_distribution<double>(p.min - span, p.max + span)(rng));
        }
        else
          control = static_cast<float>(rng() % 3) - 0.5f;
      }
      auto b = Noise(inst.channels(), std::uniform_int_distribution<size_t>(1, 1024)(rng), static_cast<uint32_t>(run));
      Play(inst, b, {1024});
      ASSERT_LT(Peak(b), 1000.0) << "run " << run;
      const float latency = inst.Control(kPortLatency);
      ASSERT_TRUE(latency == 0.0f || latency == 16.0f || latency == 64.0f || latency == 80.0f) << latency;
    }
  }
}

struct PortValues
{
  Instance* inst;
};

const void* GetPortValue(const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
  auto* self = static_cast<PortValues*>(userData);
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(self->inst->plugin(), sym);
  lilv_node_free(sym);
  if (!port)
    return nullptr;
  *size = sizeof(float);
  *type = self->inst->urids().Map(LV2_ATOM__Float);
  return &self->inst->Control(lilv_port_get_index(self->inst->plugin(), port));
}

void SetPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t)
{
  auto* self = static_cast<PortValues*>(userData);
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(self->inst->plugin(), sym);
  lilv_node_free(sym);
  if (port && size == sizeof(float))
    std::memcpy(&self->inst->Control(lilv_port_get_index(self->inst->plugin(), port)), value, sizeof(float));
}

std::string Saved(Instance& inst)
{
  PortValues values{&inst};
  LilvState* state = lilv_state_new_from_instance(inst.plugin(), inst.lilv(), inst.urids().map(), nullptr, nullptr,
                                                  nullptr, nullptr, GetPortValue, &values, 0, inst.features());
  if (!state)
    return {};
  char* text = lilv_state_to_string(World::Get().world(), inst.urids().map(), inst.urids().unmap(), state,
                                    "urn:zelvarin:test:state", nullptr);
  const std::string turtle = text ? text : "";
  lilv_free(text);
  lilv_state_free(state);
  return turtle;
}

// Random settings (the bypass among them) and an editor size, saved, restored into a new instance and saved
// again: the same text; the restored instance reports the latency its switches give.
TEST(Lv2Validator, StateReproducesWithItsLatency)
{
  std::mt19937 rng(99);
  for (const char* uri : {kMonoURI, kStereoURI})
    for (int round = 0; round < 4; ++round)
    {
      SCOPED_TRACE(testing::Message() << uri << ", round " << round);
      Instance a(uri, 44100.0, 256);
      ASSERT_TRUE(a.ok());
      for (int i = 0; i < kNumUserParams; ++i)
      {
        const ParamInfo& p = kParamTable[i];
        const double v = std::uniform_real_distribution<double>(p.min, p.max)(rng);
        a.SetParam(i, static_cast<float>(p.kind == EParamKind::kInteger ? std::round(v) : v));
      }
      a.Control(kPortEnabled) = round % 2 ? 1.0f : 0.0f;
      a.SendEditorSize(1300 + round, 400, 1.25f);
      auto b = Noise(a.channels(), 256, 1);
      Play(a, b, {256});
      const std::string saved = Saved(a);
      ASSERT_FALSE(saved.empty());

      LilvState* state = lilv_state_new_from_string(World::Get().world(), a.urids().map(), saved.c_str());
      ASSERT_NE(state, nullptr);
      Instance fresh(uri, 44100.0, 256);
      ASSERT_TRUE(fresh.ok());
      PortValues values{&fresh};
      lilv_state_restore(state, fresh.lilv(), SetPortValue, &values, 0, fresh.features());
      lilv_state_free(state);
      auto c = Noise(fresh.channels(), 256, 1);
      Play(fresh, c, {256});
      EXPECT_EQ(Saved(fresh), saved);
      EXPECT_EQ(fresh.Control(kPortLatency), a.Control(kPortLatency));
      // With both sections out the strip passes the audio untouched, without delay.
      const bool eq = a.Param(kEqBypass) >= 0.5f, comp = a.Param(kCompBypass) >= 0.5f;
      const float expected =
        !eq && !comp ? 0.0f : (eq ? 16.0f : 0.0f) + (a.Param(kOversampling) >= 0.5f ? 64.0f : 0.0f);
      EXPECT_EQ(fresh.Control(kPortLatency), expected);
    }
}

// Denormal, silent, +60 dBFS and NaN input: silence stays below -60 dBFS, loud input bounded, and after a
// restart the strip plays sound again.
TEST(Lv2Validator, ExtremeInput)
{
  for (const char* uri : {kMonoURI, kStereoURI})
    for (const float oversampling : {0.0f, 1.0f})
      for (const ExtremeInput& c : kExtremeInputs)
      {
        SCOPED_TRACE(testing::Message() << uri << ", " << c.name << ", oversampling " << oversampling);
        Instance inst(uri, 96000.0, 256);
        ASSERT_TRUE(inst.ok());
        inst.SetParam(kOversampling, oversampling);
        inst.SetParam(kThreshold, -20.0f);
        auto b = ::zelvarin::test::Alternating(inst.channels(), 2048, c.value);
        Play(inst, b, {256});
        EXPECT_LE(Peak(b), c.bound);
        lilv_instance_deactivate(inst.lilv());
        lilv_instance_activate(inst.lilv());
        auto after = Noise(inst.channels(), 4096, 4);
        Play(inst, after, {256});
        EXPECT_LT(Peak(after), 100.0);
      }
}

} // namespace
} // namespace zelvarin::lv2::test

// Zelvarin.clap under the checks a CLAP validator makes, run by our own host (ClapHost.h) so that they run
// in every build. The lists they follow are clap-validator's and pluginval's.
//
// Carried (clap-validator's name -> where):
//   scan-*, query-factory-nonexistent, create-id-with-trailing-garbage -> FactoryAndDescriptors
//   descriptor-consistency, features-categories, features-duplicates -> FactoryAndDescriptors
//   process-audio-{basic,double}-{out-of-place,in-place} -> PlacesAndWidthsAgree
//   process-varying-sample-rates, process-varying-block-sizes, process-random-block-sizes,
//   process-reset-reactivate (pluginval: "Audio processing" at its rates and sizes) -> EveryRateAndBlockSize
//   process-audio-denormals and pluginval's extreme input (silence, +60 dBFS, NaN) -> ExtremeInput
//   param-conversions, param-default-values -> TextsOfEveryParameterReadBack
//   param-fuzz-{basic,bounds,sample-accurate} (pluginval: "Fuzz parameters"; with NaN and values out of
//   range) -> ParameterFuzzGivesFiniteBoundedOutput
//   param-set-events (flush and process agree) -> ParameterFuzz..., param-set-wrong-namespace -> WrongNamespace
//   state-invalid-empty, state-invalid-random, state-reproducibility-{basic,binary,buffered} (pluginval:
//   "Plugin state", "Plugin state restoration") -> StateReproduces, BrokenStatesAreRefused
//   bypass and latency across a state load (pluginval: bypass, latency reports) -> BypassAndLatencyFollowTheState
// Not applicable: note tests (process-note-*, no note ports), layout-audio-ports-config and
// layout-configurable-audio-ports and audio-ports-activation (fixed layouts, none offered), param-fuzz-modulation
// and param-set-no-cookies (no modulation; cookies are never read), transport-* (the strip reads no
// transport), process-sleep-* (no constant mask or sleep status is offered), preset-discovery-* (no preset
// factory). Real-time safety and load/unload cycles have suites of their own; the editor has its gui tests.

#include "ClapHost.h"
#include "TestSignals.h"
#include "ZelvarinCLAP.h"

#include "Engine.h"
#include "PluginState.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::test {
namespace {

using zelvarin::clap::kBypassId;
using zelvarin::clap::kMeterId;
using zelvarin::clap::kMonoId;
using zelvarin::clap::kStereoId;
using zelvarin::clap::ParamId;

// Processes `b` in place in blocks of the given lengths (cycled), `events` in the first block.
template <typename T>
void Play(ClapTestHost& host, Buffers<T>& b, const std::vector<uint32_t>& blocks, const InputEvents& events = {})
{
  const auto channels = static_cast<uint32_t>(b.size());
  size_t k = 0;
  for (size_t start = 0; start < b[0].size(); ++k)
  {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks[k % blocks.size()], b[0].size() - start));
    T* io[2] = {b[0].data() + start, channels == 2 ? b[1].data() + start : nullptr};
    ASSERT_EQ(host.ProcessBlock(io, io, channels, n, k == 0 ? events : InputEvents{}), CLAP_PROCESS_CONTINUE);
    start += n;
  }
}

struct Variant
{
  const char* id;
  int channels;
};
const Variant kVariants[] = {{kMonoId, 1}, {kStereoId, 2}};

// Every parameter the host sees, by its info.
std::vector<clap_param_info_t> Infos(const ClapTestHost& host)
{
  std::vector<clap_param_info_t> infos(host.params->count(host.plugin));
  for (uint32_t i = 0; i < infos.size(); ++i)
    EXPECT_TRUE(host.params->get_info(host.plugin, i, &infos[i]));
  return infos;
}

// The values of every parameter a host can set (not the meter, which follows the sound).
std::vector<double> Values(const ClapTestHost& host)
{
  std::vector<double> v;
  for (const clap_param_info_t& info : Infos(host))
    if (!(info.flags & CLAP_PARAM_IS_READONLY))
      v.push_back(host.Value(info.id));
  return v;
}

TEST(ClapValidator, FactoryAndDescriptors)
{
  ASSERT_NE(Library().entry, nullptr);
  const clap_plugin_factory_t* f = Library().factory;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Library().entry->get_factory("clap.no-such-factory"), nullptr);
  const uint32_t count = f->get_plugin_count(f);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(f->get_plugin_descriptor(f, count), nullptr);
  clap_host_t host = {};
  host.clap_version = CLAP_VERSION;
  for (const std::string& unknown : {std::string(), std::string(kMonoId) + "x", std::string(kStereoId) + " ",
                                     std::string(kMonoId).substr(0, std::strlen(kMonoId) - 1), std::string("zelvarin")})
    EXPECT_EQ(f->create_plugin(f, &host, unknown.c_str()), nullptr) << "'" << unknown << "'";
  const char* const categories[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                                    CLAP_PLUGIN_FEATURE_NOTE_EFFECT, CLAP_PLUGIN_FEATURE_ANALYZER};
  for (uint32_t i = 0; i < count; ++i)
  {
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
    ASSERT_NE(d, nullptr);
    SCOPED_TRACE(d->id);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    std::vector<std::string> features;
    for (const char* const* p = d->features; *p; ++p)
      features.emplace_back(*p);
    int main = 0;
    for (const char* c : categories)
      main += static_cast<int>(std::count(features.begin(), features.end(), c));
    EXPECT_EQ(main, 1) << "one main category";
    std::vector<std::string> sorted = features;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a feature twice";
    // The instance's descriptor is the factory's.
    ClapTestHost instance(Library(), d->id);
    ASSERT_NE(instance.plugin, nullptr);
    const clap_plugin_descriptor_t* own = instance.plugin->desc;
    for (const auto& [a, b] : {std::pair{own->id, d->id},
                               {own->name, d->name},
                               {own->vendor, d->vendor},
                               {own->version, d->version},
                               {own->description, d->description}})
      EXPECT_STREQ(a, b);
    EXPECT_EQ(instance.plugin->get_extension(instance.plugin, "clap.no-such-extension"), nullptr);
  }
}

// Activation at every rate a host may run from 22050 to 384000 Hz and maximum blocks from 1 frame to the
// largest, blocks of random lengths up to the maximum, a reset and a second activation; rates outside are
// refused and leave the instance usable.
TEST(ClapValidator, EveryRateAndBlockSize)
{
  const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0};
  const uint32_t maxBlocks[] = {1, 2, 17, 64, 512, 1000, 4096, 65536};
  std::mt19937 rng(7);
  for (const Variant& v : kVariants)
    for (const double rate : rates)
      for (const uint32_t maxBlock : maxBlocks)
      {
        SCOPED_TRACE(testing::Message() << v.id << " " << rate << " Hz, blocks up to " << maxBlock);
        ClapTestHost host(Library(), v.id);
        ASSERT_NE(host.plugin, nullptr);
        for (int round = 0; round < 2; ++round)
        {
          ASSERT_TRUE(host.Activate(rate, maxBlock));
          std::vector<uint32_t> blocks;
          for (int k = 0; k < 8; ++k)
            blocks.push_back(std::uniform_int_distribution<uint32_t>(1, maxBlock)(rng));
          auto b = Noise<float>(v.channels, std::min<size_t>(3000, 8 * size_t{maxBlock}), 11);
          Play(host, b, blocks);
          EXPECT_LT(Peak(b), 100.0);
          host.plugin->reset(host.plugin);
          Play(host, b, {maxBlock});
          EXPECT_LT(Peak(b), 100.0);
          host.Deactivate();
        }
      }
  ClapTestHost host(Library(), kStereoId);
  for (const double refused : {0.0, -48000.0, 1000.0, 768000.0, std::nan("")})
    EXPECT_FALSE(host.Activate(refused, 512)) << refused;
  ASSERT_TRUE(host.Activate(48000.0, 512));
  auto b = Noise<float>(2, 512, 3);
  Play(host, b, {512});
  EXPECT_LT(Peak(b), 100.0);
}

// 0-frame blocks, in place and apart, 32 and 64 bits: apart and in place give the same bits, 64 bits what
// 32 bits give to single precision's rounding, and a 0-frame block changes nothing but its events.
TEST(ClapValidator, PlacesAndWidthsAgree)
{
  for (const Variant& v : kVariants)
  {
    SCOPED_TRACE(v.id);
    const auto in32 = Noise<float>(v.channels, 2048, 5);
    Buffers<double> in64(in32.size());
    for (size_t ch = 0; ch < in32.size(); ++ch)
      in64[ch].assign(in32[ch].begin(), in32[ch].end());
    InputEvents settings;
    settings.Add(0, ParamId(kThreshold), -18.0);
    settings.Add(0, ParamId(kMidGain), 6.0);

    ClapTestHost inPlace(Library(), v.id), apart(Library(), v.id), wide(Library(), v.id);
    for (ClapTestHost* h : {&inPlace, &apart, &wide})
      ASSERT_TRUE(h->Activate(48000.0, 512));
    auto c = in32;
    Play(inPlace, c, {512}, settings);
    // Apart, the settings in a 0-frame block first.
    float* none[2] = {nullptr, nullptr};
    ASSERT_EQ(apart.ProcessBlock(none, none, static_cast<uint32_t>(v.channels), 0, settings), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(apart.Value(ParamId(kThreshold)), -18.0);
    Buffers<float> out(in32.size(), std::vector<float>(in32[0].size()));
    auto src = in32;
    for (size_t start = 0; start < src[0].size(); start += 512)
    {
      float* ins[2] = {src[0].data() + start, v.channels == 2 ? src[1].data() + start : nullptr};
      float* outs[2] = {out[0].data() + start, v.channels == 2 ? out[1].data() + start : nullptr};
      ASSERT_EQ(apart.ProcessBlock(ins, outs, static_cast<uint32_t>(v.channels), 512, InputEvents{}),
                CLAP_PROCESS_CONTINUE);
    }
    EXPECT_EQ(out, c);
    EXPECT_EQ(src, in32) << "the input was written";

    wide.Flush(settings);
    auto d = in64;
    Play(wide, d, {512});
    double worst = 0.0;
    for (size_t ch = 0; ch < d.size(); ++ch)
      for (size_t i = 0; i < d[ch].size(); ++i)
        worst = std::max(worst, std::fabs(d[ch][i] - static_cast<double>(c[ch][i])));
    EXPECT_LT(worst, 1e-4);
  }
}

// Every parameter's text at every step of a host's grid reads back to a value that shows the same text, and
// no text is a negative zero; every parameter starts at its default.
TEST(ClapValidator, TextsOfEveryParameterReadBack)
{
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  for (const clap_param_info_t& info : Infos(host))
  {
    SCOPED_TRACE(info.name);
    EXPECT_EQ(host.Value(info.id), info.default_value);
    int failures = 0;
    for (int k = 0; k <= 1000; ++k)
    {
      const double value = info.min_value + (info.max_value - info.min_value) * k / 1000.0;
      char shown[CLAP_NAME_SIZE] = {}, again[CLAP_NAME_SIZE] = {};
      double back = std::nan("");
      const bool ok = host.params->value_to_text(host.plugin, info.id, value, shown, sizeof shown) &&
                      host.params->text_to_value(host.plugin, info.id, shown, &back) &&
                      host.params->value_to_text(host.plugin, info.id, back, again, sizeof again);
      const std::string s = shown;
      const bool negativeZero = s[0] == '-' && s.find_first_not_of("-0.") == s.find(' ');
      if ((!ok || s != again || negativeZero) && ++failures <= 3)
        ADD_FAILURE() << value << " shows '" << s << "', read back shows '" << again << "'";
    }
    EXPECT_EQ(failures, 0);
  }
}

// Random values for every parameter, also out of range, NaN and infinite, at random offsets of blocks of
// random lengths, through process and through flush: the output stays finite and bounded and every value
// the host reads is inside its range.
TEST(ClapValidator, ParameterFuzzGivesFiniteBoundedOutput)
{
  std::mt19937 rng(2024);
  for (const Variant& v : kVariants)
  {
    SCOPED_TRACE(v.id);
    ClapTestHost host(Library(), v.id);
    ASSERT_TRUE(host.Activate(48000.0, 1024));
    const std::vector<clap_param_info_t> infos = Infos(host);
    const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), -1e300, 1e300};
    for (int block = 0; block < 300; ++block)
    {
      const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 1024)(rng);
      InputEvents events;
      const int count = std::uniform_int_distribution<int>(0, 12)(rng);
      std::vector<uint32_t> offsets;
      for (int e = 0; e < count; ++e)
        offsets.push_back(std::uniform_int_distribution<uint32_t>(0, n - 1)(rng));
      std::sort(offsets.begin(), offsets.end());
      for (const uint32_t offset : offsets)
      {
        const clap_param_info_t& info = infos[std::uniform_int_distribution<size_t>(0, infos.size() - 1)(rng)];
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        const double span = info.max_value - info.min_value;
        const double value =
          kind == 0   ? odd[std::uniform_int_distribution<size_t>(0, 4)(rng)]
          : kind == 1 ? (rng() & 1 ? info.min_value : info.max_value)
                      : std::uniform_real_distribution<double>(info.min_value - span, info.max_value + span)(rng);
        events.Add(offset, info.id, value);
      }
      auto b = Noise<float>(v.channels, n, static_cast<uint32_t>(block));
      if (block % 10 == 9)
        host.Flush(events);
      else
        Play(host, b, {n}, events);
      ASSERT_LT(Peak(b), 1000.0) << "block " << block;
    }
    for (const clap_param_info_t& info : infos)
    {
      const double value = host.Value(info.id);
      EXPECT_TRUE(value >= info.min_value && value <= info.max_value) << info.name << " " << value;
    }
  }
}

// Parameter events of another namespace, and events of other types, change no value and no sound.
TEST(ClapValidator, WrongNamespaceEventsAreIgnored)
{
  ClapTestHost plain(Library(), kStereoId), other(Library(), kStereoId);
  ASSERT_TRUE(plain.Activate(48000.0, 256));
  ASSERT_TRUE(other.Activate(48000.0, 256));
  InputEvents foreign;
  for (const clap_param_info_t& info : Infos(other))
    foreign.Add(3, info.id, info.max_value);
  for (size_t e = 0; e < foreign.events.size(); ++e)
  {
    // Alternately another namespace, and the core's with a type that is no value.
    if (e % 2 == 0)
      foreign.events[e].header.space_id = 0x5a56;
    else
      foreign.events[e].header.type = CLAP_EVENT_PARAM_MOD;
  }
  const std::vector<double> before = Values(other);
  auto a = Noise<float>(2, 1024, 9), b = a;
  Play(plain, a, {256});
  Play(other, b, {256}, foreign);
  other.Flush(foreign);
  EXPECT_EQ(Values(other), before);
  EXPECT_EQ(a, b);
}

// Values set through process, saved, loaded into a new instance through a stream that gives one byte a read,
// saved through one that takes one byte a write: the same values and the same bytes.
TEST(ClapValidator, StateReproduces)
{
  std::mt19937 rng(99);
  for (const Variant& v : kVariants)
    for (const bool bypass : {false, true})
    {
      SCOPED_TRACE(testing::Message() << v.id << (bypass ? ", bypassed" : ""));
      ClapTestHost a(Library(), v.id);
      ASSERT_TRUE(a.Activate(44100.0, 128));
      InputEvents events;
      for (const clap_param_info_t& info : Infos(a))
        if (!(info.flags & CLAP_PARAM_IS_READONLY))
          events.Add(0, info.id,
                     info.flags & CLAP_PARAM_IS_BYPASS
                       ? (bypass ? 1.0 : 0.0)
                       : std::uniform_real_distribution<double>(info.min_value, info.max_value)(rng));
      auto b = Noise<float>(v.channels, 128, 1);
      Play(a, b, {128}, events);
      const std::vector<uint8_t> saved = a.Save();
      ASSERT_FALSE(saved.empty());
      EXPECT_EQ(a.Save(1), saved);

      ClapTestHost fresh(Library(), v.id);
      ASSERT_TRUE(fresh.Load(saved, 1));
      EXPECT_EQ(Values(fresh), Values(a));
      EXPECT_EQ(fresh.Save(1), saved);
    }
}

// Empty, cut-off, longer, foreign and random states are refused and leave values and state as they were.
TEST(ClapValidator, BrokenStatesAreRefused)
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
  broken.back().push_back(0); // one byte after the record
  broken.push_back(good);
  broken.back()[kStateSize] = 'X'; // another record's tag
  broken.push_back(good);
  broken.back().back() = 2; // a bypass that is neither off nor on
  std::mt19937 rng(5);
  for (const size_t size : {size_t{100}, kStateSize + 9, size_t{1} << 20})
  {
    std::vector<uint8_t> random(size);
    for (uint8_t& byte : random)
      byte = static_cast<uint8_t>(rng());
    broken.push_back(random);
  }
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  InputEvents set;
  set.Add(0, ParamId(kInput), 3.0);
  host.Flush(set);
  const std::vector<uint8_t> before = host.Save();
  const std::vector<double> values = Values(host);
  for (const auto& bytes : broken)
  {
    SCOPED_TRACE(bytes.size());
    EXPECT_FALSE(host.Load(bytes));
    EXPECT_EQ(Values(host), values);
    EXPECT_EQ(host.Save(), before);
  }
  EXPECT_EQ(host.valueRescans, 0);
  EXPECT_TRUE(host.Load(good));
  EXPECT_EQ(host.Value(kBypassId), 1.0);
}

// A state load changes the latency and the bypass as the values in it say: the plug-in asks for a restart,
// and after it reports the state's latency; bypassed, the output is the input delayed by that latency.
TEST(ClapValidator, BypassAndLatencyFollowTheState)
{
  ClapTestHost host(Library(), kStereoId);
  ASSERT_TRUE(host.Activate(48000.0, 512));
  for (const LatencyStateCase& c : kLatencyStateCases)
  {
    SCOPED_TRACE(testing::Message() << "oversampling " << c.oversampling << ", EQ " << c.eq << ", bypass " << c.bypass);
    Engine engine;
    engine.SetParameter(kOversampling, c.oversampling);
    engine.SetParameter(kEqBypass, c.eq);
    HostSettings settings;
    settings.bypass = c.bypass;
    host.Deactivate();
    ASSERT_TRUE(host.Load(PluginState(engine, {}, settings)));
    ASSERT_TRUE(host.Activate(48000.0, 512));
    EXPECT_EQ(host.latency->get(host.plugin), c.latency);
    EXPECT_EQ(host.Value(kBypassId), c.bypass ? 1.0 : 0.0);
    const auto in = Noise<float>(2, 1024, 17);
    auto out = in;
    Play(host, out, {512});
    if (c.bypass)
    {
      ASSERT_NO_FATAL_FAILURE(ExpectInputDelayed(in, out, c.latency));
    }
  }
}

// Denormal, silent, +60 dBFS and NaN input: finite output, silence stays (nearly) silent, and the strip
// plays normally again once the input is sound.
TEST(ClapValidator, ExtremeInput)
{
  for (const Variant& v : kVariants)
    for (const double oversampling : {0.0, 1.0})
      for (const ExtremeInput& c : kExtremeInputs)
      {
        SCOPED_TRACE(testing::Message() << v.id << ", " << c.name << ", oversampling " << oversampling);
        ClapTestHost host(Library(), v.id);
        ASSERT_TRUE(host.Activate(96000.0, 256));
        InputEvents settings;
        settings.Add(0, ParamId(kOversampling), oversampling);
        settings.Add(0, ParamId(kThreshold), -20.0);
        auto b = ::zelvarin::test::Alternating(v.channels, 2048, c.value);
        Play(host, b, {256}, settings);
        EXPECT_LE(Peak(b), c.bound);
        // Sound again: after a reset, as a host restarts a strip that was fed garbage, the output is finite.
        host.plugin->reset(host.plugin);
        auto after = Noise<float>(v.channels, 4096, 4);
        Play(host, after, {256});
        EXPECT_LT(Peak(after), 100.0);
      }
}

} // namespace
} // namespace zelvarin::test

// Zelvarin.clap through our own CLAP host: the description, the parameters with their texts, the audio
// against the Engine run directly and against `zelvarin process`, the bypass, the latency and the state.

#include "ClapHost.h"
#include "ZelvarinCLAP.h"

#include "AudioFiles.h"
#include "Engine.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zelvarin::test {
namespace {

using zelvarin::clap::kBypassId;
using zelvarin::clap::kMeterId;
using zelvarin::clap::kMonoId;
using zelvarin::clap::kStereoId;
using zelvarin::clap::ParamId;

const char* IdFor(int channels) { return channels == 1 ? kMonoId : kStereoId; }

// A parameter change at an absolute frame of a run.
struct Change
{
  uint32_t frame;
  int index;
  double value;
};

template <typename T> std::vector<std::vector<T>> Signal(int channels, int frames)
{
  const Audio a = TestSignal(channels, 48000, frames);
  std::vector<std::vector<T>> s(static_cast<size_t>(channels), std::vector<T>(static_cast<size_t>(frames)));
  for (int i = 0; i < frames; ++i)
    for (int ch = 0; ch < channels; ++ch)
      s[static_cast<size_t>(ch)][static_cast<size_t>(i)] =
        static_cast<T>(a.samples[static_cast<size_t>(i * channels + ch)]);
  return s;
}

// The run through the plug-in: blocks of `block` frames processed in place, each change an event at its
// offset in its block.
template <typename T>
std::vector<std::vector<T>> RunClap(ClapTestHost& host, std::vector<std::vector<T>> s,
                                    const std::vector<Change>& changes, uint32_t block)
{
  const auto channels = static_cast<uint32_t>(s.size());
  const auto frames = static_cast<uint32_t>(s[0].size());
  for (uint32_t start = 0; start < frames; start += block)
  {
    const uint32_t n = std::min(block, frames - start);
    InputEvents events;
    for (const Change& c : changes)
      if (c.frame >= start && c.frame < start + n)
        events.Add(c.frame - start, ParamId(c.index), c.value);
    T* io[2] = {};
    for (uint32_t ch = 0; ch < channels; ++ch)
      io[ch] = s[ch].data() + start;
    EXPECT_EQ(host.ProcessBlock(io, io, channels, n, events), CLAP_PROCESS_CONTINUE);
  }
  return s;
}

// The same run through the Engine directly: processing up to each change, then the change.
template <typename T>
std::vector<std::vector<T>> RunEngine(Engine& engine, std::vector<std::vector<T>> s, const std::vector<Change>& changes)
{
  const auto frames = static_cast<uint32_t>(s[0].size());
  uint32_t pos = 0;
  auto runTo = [&](uint32_t until) {
    T* io[2] = {};
    for (size_t ch = 0; ch < s.size(); ++ch)
      io[ch] = s[ch].data() + pos;
    if (until > pos)
      engine.Process(io, io, static_cast<int>(until - pos));
    pos = until;
  };
  for (const Change& c : changes)
  {
    runTo(c.frame);
    engine.SetParameter(c.index, c.value);
  }
  runTo(frames);
  return s;
}

template <typename T> size_t FirstDifference(const std::vector<std::vector<T>>& a, const std::vector<std::vector<T>>& b)
{
  for (size_t i = 0; i < a[0].size(); ++i)
    for (size_t ch = 0; ch < a.size(); ++ch)
      if (std::memcmp(&a[ch][i], &b[ch][i], sizeof(T)) != 0)
        return i;
  return a[0].size();
}

TEST(Clap, FactoryDescribesTheMonoAndTheStereoPlugin)
{
  ASSERT_NE(Library().factory, nullptr) << ZELVARIN_CLAP_FILE;
  const clap_plugin_factory_t* f = Library().factory;
  ASSERT_EQ(f->get_plugin_count(f), 2u);
  for (uint32_t i = 0; i < 2; ++i)
  {
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, i == 0 ? kMonoId : kStereoId);
    EXPECT_STREQ(d->vendor, "Brevanox");
    EXPECT_STREQ(d->version, ZELVARIN_VERSION);
    std::vector<std::string> features;
    for (const char* const* p = d->features; *p; ++p)
      features.emplace_back(*p);
    EXPECT_EQ(features,
              (std::vector<std::string>{"audio-effect", "compressor", "equalizer", i == 0 ? "mono" : "stereo"}));

    ClapTestHost host(Library(), d->id);
    ASSERT_NE(host.plugin, nullptr);
    for (bool isInput : {true, false})
    {
      ASSERT_EQ(host.audioPorts->count(host.plugin, isInput), 1u);
      clap_audio_port_info_t port;
      ASSERT_TRUE(host.audioPorts->get(host.plugin, 0, isInput, &port));
      EXPECT_EQ(port.channel_count, i + 1);
      EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_IS_MAIN);
      EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_SUPPORTS_64BITS);
    }
  }
  EXPECT_EQ(f->create_plugin(f, nullptr, kMonoId), nullptr);
}

TEST(Clap, ParametersAreTheTableWithTheBypassAndTheMeter)
{
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_EQ(host.params->count(host.plugin), static_cast<uint32_t>(kNumUserParams + 2));
  for (uint32_t i = 0; i < host.params->count(host.plugin); ++i)
  {
    clap_param_info_t info;
    ASSERT_TRUE(host.params->get_info(host.plugin, i, &info));
    if (i < static_cast<uint32_t>(kNumUserParams))
    {
      const ParamInfo& p = kParamTable[i];
      EXPECT_EQ(info.id, i + 1);
      EXPECT_STREQ(info.name, p.name);
      EXPECT_EQ(info.min_value, p.min);
      EXPECT_EQ(info.max_value, p.max);
      EXPECT_EQ(info.default_value, p.defaultValue);
      EXPECT_EQ(host.Value(info.id), p.defaultValue);
      const uint32_t flags =
        CLAP_PARAM_IS_AUTOMATABLE | (p.kind == EParamKind::kInteger ? uint32_t{CLAP_PARAM_IS_STEPPED} : 0u);
      EXPECT_EQ(info.flags, flags) << p.name;
    }
    else if (info.id == kBypassId)
      EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS);
    else
    {
      EXPECT_EQ(info.id, kMeterId);
      EXPECT_EQ(info.flags, CLAP_PARAM_IS_READONLY);
    }
  }
  clap_param_info_t info;
  EXPECT_FALSE(host.params->get_info(host.plugin, kNumUserParams + 2, &info));
  double v;
  EXPECT_FALSE(host.params->get_value(host.plugin, 0, &v));
  EXPECT_FALSE(host.params->get_value(host.plugin, 999, &v));
}

// Every parameter's text reads back as its value: at the ends, the default and each list entry, with the
// table's unit after a number and the table's text for a list entry.
TEST(Clap, TextAndValueConvertBothWaysForEveryParameter)
{
  ClapTestHost host(Library(), kMonoId);
  ASSERT_NE(host.plugin, nullptr);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const ParamInfo& p = kParamTable[i];
    std::vector<double> values = {p.min, p.max, p.defaultValue};
    if (p.kind == EParamKind::kInteger)
      for (int k = static_cast<int>(p.min); k <= static_cast<int>(p.max); ++k)
        values.push_back(k);
    for (double value : values)
    {
      char text[CLAP_NAME_SIZE];
      ASSERT_TRUE(host.params->value_to_text(host.plugin, ParamId(i), value, text, sizeof text));
      const int k = static_cast<int>(value);
      if (p.kind == EParamKind::kInteger && p.displayTexts[k])
      {
        EXPECT_STREQ(text, p.displayTexts[k]);
      }
      else if (p.label[0])
      {
        EXPECT_EQ(std::string(text).substr(std::strlen(text) - std::strlen(p.label)), p.label) << text;
      }
      double back = -1.0;
      ASSERT_TRUE(host.params->text_to_value(host.plugin, ParamId(i), text, &back)) << text;
      EXPECT_NEAR(back, value, p.step / 2.0 + 1e-9) << p.name << ": " << text;
    }
  }
  char text[8];
  EXPECT_TRUE(host.params->value_to_text(host.plugin, ParamId(kMidFreq), 1.5, text, sizeof text));
  EXPECT_STREQ(text, "1.50 kH"); // cut to the host's buffer, terminated
  double v;
  EXPECT_TRUE(host.params->text_to_value(host.plugin, ParamId(kHighpass), "300 Hz", &v));
  EXPECT_EQ(v, 300.0);
  EXPECT_TRUE(host.params->text_to_value(host.plugin, ParamId(kRatio), "X:1", &v));
  EXPECT_EQ(v, 6.0);
  EXPECT_FALSE(host.params->text_to_value(host.plugin, ParamId(kHighpass), "abc", &v));
  EXPECT_TRUE(host.params->text_to_value(host.plugin, kBypassId, "Bypassed", &v));
  EXPECT_EQ(v, 1.0);

  // Both conversions or neither, for every parameter the host lists, the read-only meter too: the text of a
  // value reads back to a value of the same text.
  for (uint32_t i = 0; i < host.params->count(host.plugin); ++i)
  {
    clap_param_info_t info;
    ASSERT_TRUE(host.params->get_info(host.plugin, i, &info));
    for (const double value : {info.min_value, info.default_value, 0.25 * info.min_value + 0.75 * info.max_value})
    {
      char shown[CLAP_NAME_SIZE], again[CLAP_NAME_SIZE];
      ASSERT_TRUE(host.params->value_to_text(host.plugin, info.id, value, shown, sizeof shown)) << info.name;
      double back = -1.0;
      ASSERT_TRUE(host.params->text_to_value(host.plugin, info.id, shown, &back)) << info.name << ": " << shown;
      ASSERT_TRUE(host.params->value_to_text(host.plugin, info.id, back, again, sizeof again));
      EXPECT_STREQ(again, shown) << info.name;
    }
  }
  EXPECT_TRUE(host.params->text_to_value(host.plugin, kMeterId, "0.50", &v));
  EXPECT_EQ(v, 0.5);
  EXPECT_FALSE(host.params->text_to_value(host.plugin, kMeterId, "half", &v));
}

// Automation at sample offsets gives the bits of the Engine changed at the same frames, in 32 and 64 bits.
TEST(Clap, OutputEqualsTheEngineForTheSameAutomation)
{
  const std::vector<Change> changes = {
    {0, kThreshold, -18.0},   {0, kRatio, 4.0},        {37, kMidGain, 6.0},      {300, kInput, 9.0},
    {301, kAttack, 0.0},      {4000, kOutput, -3.0},   {7777, kThreshold, -8.0}, {9000, kOversampling, 1.0},
    {12001, kHighGain, -5.0}, {15000, kCompMix, 40.0},
  };
  for (int channels : {1, 2})
  {
    SCOPED_TRACE(channels);
    ClapTestHost host(Library(), IdFor(channels));
    ASSERT_NE(host.plugin, nullptr);
    ASSERT_TRUE(host.Activate(48000.0, 512));
    Engine engine;
    ASSERT_TRUE(engine.Prepare(48000.0, channels, 512));
    const auto in = Signal<float>(channels, 20000);
    const auto a = RunClap(host, in, changes, 512);
    const auto b = RunEngine(engine, in, changes);
    EXPECT_EQ(FirstDifference(a, b), a[0].size());
    EXPECT_EQ(host.Value(kMeterId), engine.Meter());
    EXPECT_GT(host.Value(kMeterId), 0.0);

    ClapTestHost wide(Library(), IdFor(channels));
    ASSERT_TRUE(wide.Activate(48000.0, 700));
    Engine wideEngine;
    ASSERT_TRUE(wideEngine.Prepare(48000.0, channels, 700));
    const auto in64 = Signal<double>(channels, 20000);
    const auto c = RunClap(wide, in64, changes, 700);
    const auto d = RunEngine(wideEngine, in64, changes);
    EXPECT_EQ(FirstDifference(c, d), c[0].size());
  }
}

// The settings given through the plug-in and through the command-line tool give the same file.
TEST(Clap, OutputEqualsTheCommandLineTool)
{
  const zelvarin::test::TempFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  const std::string& dir = folder.dir;
  const std::vector<Change> settings = {
    {0, kThreshold, -15.0}, {0, kPreampModel, 1.0}, {0, kMidFreq, 0.5}, {0, kOversampling, 1.0}};
  PlanarSignal in = Signal<float>(2, 9000);
  ASSERT_TRUE(WriteFloatWav(dir + "/in.wav", in, 48000));
  std::string cli = Quote(ZELVARIN_CLI) + " process " + Quote(dir + "/in.wav") + " " + Quote(dir + "/out.wav") +
                    " --no-latency-compensation";
  for (const Change& s : settings)
  {
    char value[32];
    std::snprintf(value, sizeof value, "%g", s.value);
    cli += " --set " + Quote(std::string(kParamTable[s.index].name) + "=" + value);
  }
  int status = 0;
  const std::string output = Shell(cli, &status);
  ASSERT_EQ(status, 0) << cli << "\n" << output;
  const PlanarSignal expected = ReadFloatWav(dir + "/out.wav");

  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  InputEvents events;
  for (const Change& s : settings)
    events.Add(0, ParamId(s.index), s.value);
  host.Flush(events); // set before activation, as a host restores a project
  ASSERT_TRUE(host.Activate(48000.0, 1024));
  const PlanarSignal out = RunClap(host, in, {}, 1024);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(FirstDifference(out, expected), out[0].size());
}

// Bypassed, the output is the input delayed by the latency the strip reports, and the latency stays.
TEST(Clap, BypassGivesTheInputDelayedByTheReportedLatency)
{
  for (int channels : {1, 2})
  {
    ClapTestHost host(Library(), IdFor(channels));
    ASSERT_NE(host.plugin, nullptr);
    InputEvents settings;
    settings.Add(0, ParamId(kOversampling), 1.0);
    settings.Add(0, kBypassId, 1.0);
    host.Flush(settings);
    ASSERT_TRUE(host.Activate(44100.0, 256));
    const uint32_t latency = host.latency->get(host.plugin);
    EXPECT_EQ(latency, 80u); // the equaliser's 16 and the oversampler's 64
    EXPECT_EQ(host.Value(kBypassId), 1.0);

    const auto in = Signal<float>(channels, 3000);
    const auto out = RunClap(host, in, {}, 256);
    for (size_t ch = 0; ch < in.size(); ++ch)
      for (size_t i = 0; i < in[0].size(); ++i)
        ASSERT_EQ(out[ch][i], i < latency ? 0.0f : in[ch][i - latency]) << "frame " << i;
    EXPECT_EQ(host.restartRequests, 0);
  }
}

// A switch that changes the latency asks for a restart once; after it the new latency is reported.
TEST(Clap, LatencyChangeAsksForARestart)
{
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_TRUE(host.Activate(48000.0, 128));
  EXPECT_EQ(host.latency->get(host.plugin), 16u);
  auto s = Signal<float>(2, 512);
  RunClap(host, s, {{10, kOversampling, 1.0}, {300, kHighGain, 1.0}}, 128);
  EXPECT_EQ(host.restartRequests, 1);
  host.Deactivate();
  ASSERT_TRUE(host.Activate(48000.0, 128));
  EXPECT_EQ(host.latency->get(host.plugin), 80u);
  RunClap(host, s, {{3, kEqBypass, 0.0}}, 128);
  EXPECT_EQ(host.restartRequests, 2);
  host.Deactivate();
  ASSERT_TRUE(host.Activate(48000.0, 128));
  EXPECT_EQ(host.latency->get(host.plugin), 64u);
}

// The state is the Engine's chunk: a file of `zelvarin preset save` loads as it is and saves back the same,
// and a chunk with an editor size keeps it.
TEST(Clap, StateIsTheEngineChunk)
{
  const zelvarin::test::TempFolder folder;
  ASSERT_FALSE(folder.dir.empty());
  const std::string& dir = folder.dir;
  const std::string command = Quote(ZELVARIN_CLI) + " preset save " + Quote(dir + "/p.preset") +
                              " --set Threshold=-12.5 --set Ratio=X:1 --set 'Highpass Filter=123'";
  int status = 0;
  const std::string output = Shell(command, &status);
  ASSERT_EQ(status, 0) << command << "\n" << output;
  const std::string text = ReadText(dir + "/p.preset");
  const std::vector<uint8_t> preset(text.begin(), text.end());
  ASSERT_EQ(preset.size(), kStateSize);

  ClapTestHost host(Library(), kMonoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_TRUE(host.Load(preset));
  EXPECT_EQ(host.valueRescans, 1); // the host reads the values again
  EXPECT_EQ(host.Value(ParamId(kThreshold)), -12.5);
  EXPECT_EQ(host.Value(ParamId(kRatio)), 6.0);
  EXPECT_EQ(host.Value(ParamId(kHighpass)), 123.0);
  EXPECT_EQ(host.Save(), preset);

  Engine engine;
  engine.SetParameter(kMidGain, 3.0);
  const std::vector<uint8_t> sized = engine.State({1084, 332, 1.5f});
  ASSERT_TRUE(host.Load(sized));
  EXPECT_EQ(host.Save(), sized);
}

// The host's bypass travels with the state, mono and stereo: a state saved bypassed reopens bypassed and
// plays the input delayed by the latency. A state without it (an earlier version's, a preset file) loads with
// the bypass off, also into a bypassed instance.
TEST(Clap, BypassIsPartOfTheState)
{
  Engine engine;
  engine.SetParameter(kOversampling, 1.0);
  const std::vector<uint8_t> chunk = engine.State();
  // The chunk, then the host record: "ZVHS", its length 1 (32-bit little-endian), the bypass.
  std::vector<uint8_t> bypassed = chunk;
  for (const int b : {int{'Z'}, int{'V'}, int{'H'}, int{'S'}, 1, 0, 0, 0, 1})
    bypassed.push_back(static_cast<uint8_t>(b));
  for (const char* id : {kMonoId, kStereoId})
  {
    SCOPED_TRACE(id);
    const int channels = std::strcmp(id, kMonoId) == 0 ? 1 : 2;
    ClapTestHost a(Library(), id);
    ASSERT_NE(a.plugin, nullptr);
    ASSERT_TRUE(a.Load(chunk));
    InputEvents on;
    on.Add(0, kBypassId, 1.0);
    a.Flush(on);
    const std::vector<uint8_t> saved = a.Save();
    EXPECT_EQ(saved, bypassed);

    ClapTestHost b(Library(), id);
    ASSERT_NE(b.plugin, nullptr);
    ASSERT_TRUE(b.Load(saved));
    EXPECT_EQ(b.Value(kBypassId), 1.0);
    EXPECT_EQ(b.Save(), saved);
    ASSERT_TRUE(b.Activate(48000.0, 256));
    auto s = Signal<float>(channels, 256);
    const auto in = s;
    float* io[2] = {s[0].data(), channels == 2 ? s[1].data() : nullptr};
    ASSERT_EQ(b.ProcessBlock(io, io, static_cast<uint32_t>(channels), 256, InputEvents{}), CLAP_PROCESS_CONTINUE);
    const int latency = static_cast<int>(b.latency->get(b.plugin));
    EXPECT_EQ(latency, 80); // oversampling and the equaliser
    for (size_t ch = 0; ch < in.size(); ++ch)
      for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s[ch][static_cast<size_t>(i)], i < latency ? 0.0f : in[ch][static_cast<size_t>(i - latency)])
          << "channel " << ch << ", frame " << i;
    b.Deactivate();

    ASSERT_TRUE(b.Load(chunk));
    EXPECT_EQ(b.Value(kBypassId), 0.0);
    EXPECT_EQ(b.Save(), chunk);
  }
}

TEST(Clap, TruncatedOrOversizedStateIsRefusedAndChangesNothing)
{
  Engine engine;
  engine.SetParameter(kInput, 5.0);
  std::vector<uint8_t> chunk = engine.State();
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  const std::vector<uint8_t> before = host.Save();
  for (size_t size : {size_t{0}, size_t{12}, kStateSize - 1, kStateSize + 1, kStateSize + 1000})
  {
    std::vector<uint8_t> bytes = chunk;
    bytes.resize(size, 0);
    EXPECT_FALSE(host.Load(bytes)) << size;
    EXPECT_EQ(host.valueRescans, 0);
    EXPECT_EQ(host.Save(), before) << size;
  }
  EXPECT_TRUE(host.Load(chunk));
  EXPECT_EQ(host.Value(ParamId(kInput)), 5.0);
}

// The main thread saves and loads the state while the audio thread processes with automation.
TEST(ClapThreaded, StateOnTheMainThreadWhileTheAudioThreadProcesses)
{
  ClapTestHost host(Library(), kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_TRUE(host.Activate(48000.0, 256));
  Engine other;
  other.SetParameter(kThreshold, -20.0);
  const std::vector<uint8_t> chunk = other.State();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    auto s = Signal<float>(2, 256);
    float* io[2] = {s[0].data(), s[1].data()};
    for (int block = 0; block < 400; ++block)
    {
      InputEvents events;
      events.Add(static_cast<uint32_t>(block % 256), ParamId(kInput), (block % 10) - 5.0);
      events.Add(200, kBypassId, block % 7 == 0 ? 1.0 : 0.0);
      host.ProcessBlock(io, io, 2, 256, events);
      for (float v : s[0])
        ASSERT_TRUE(std::isfinite(v));
    }
    done = true;
  });
  int rounds = 0;
  while (!done)
  {
    const size_t saved = host.Save().size();
    EXPECT_TRUE(saved == kStateSize || saved == kStateSize + 9) << saved; // with the bypass record when on
    EXPECT_TRUE(host.Load(chunk));
    ++rounds;
  }
  audio.join();
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(host.Value(ParamId(kThreshold)), -20.0);
}

} // namespace
} // namespace zelvarin::test

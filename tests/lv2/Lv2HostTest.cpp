// The LV2 plug-ins in a lilv host, checked against the engine run directly: the same samples at every rate
// and block partition, port automation constrained like the parameters, the latency and gain-reduction
// ports, the bypass with its delay and crossfade, and the editor size kept in the state.

#include "Lv2Host.h"

#include "Zelvarin.h"

#include <gtest/gtest.h>
#include <lv2/log/log.h>
#include <lv2/port-props/port-props.h>

#include <cstdarg>
#include <cstdio>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zelvarin::lv2::test {
namespace {

using Signal = std::vector<std::vector<float>>; // [channel][frame]

// The fixed seed makes equal arguments give equal samples, so a signal can go to the plug-in and
// to the reference. The channels carry 180 Hz and 270 Hz with different noise, so a swapped or
// duplicated channel shows up.
Signal TestSignal(int channels, int frames, double rate, float amplitude = 0.8f)
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  Signal s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < frames; ++i)
    {
      // Frames 0 to 1999 are quiet and 2000 to 3999 loud: at the default amplitude the sine peaks
      // near 0.16, then 0.8. A 64-frame signal stays within the quiet part.
      const double burst = (i / 2000) % 2 ? 1.0 : 0.2; // level steps that make the compressor move
      s[ch][i] =
        static_cast<float>(amplitude * burst * std::sin(2.0 * M_PI * (180.0 + 90.0 * ch) * i / rate)) + noise(rng);
    }
  return s;
}

// A port or parameter write at a frame. Lists of initial settings are applied before any audio,
// and there the frame is not read.
struct ParamChange
{
  int frame;
  int param;
  float value;
};

// The engine as the offline tool runs it: settings, then the reset, then blocks; parameter changes land at
// their frames. Output rounded to float, as the LV2 audio ports hold it.
struct EngineRun
{
  Signal out;
  std::vector<double> meterAfter; // meter value after each change-free segment's end, by segment
  int latency = 0;
};

// Needs at least one channel and `changes` sorted by ascending frame, because a single index walks
// the list once. The audio is cut at each change's frame, so a value holds from exactly that
// sample on.
EngineRun RunEngine(const Signal& in, double rate, const std::vector<ParamChange>& initial,
                    const std::vector<ParamChange>& changes = {})
{
  const int channels = static_cast<int>(in.size());
  const int frames = static_cast<int>(in[0].size());
  Zelvarin z{iplug::InstanceInfo{}};
  // The record takes the value first, constrained by Set, and then OnParamChange is told which
  // parameter moved.
  auto set = [&z](const ParamChange& c) {
    z.ParamRecord(c.param)->Set(c.value);
    z.OnParamChange(c.param);
  };
  for (const ParamChange& c : initial)
    set(c);
  z.SetChannelConnections(channels, channels);
  z.SetSampleRate(rate);
  z.ResetProcessing();

  // Both channels get buffers even for mono input, so the pointer pairs below are valid. In mono
  // the second input stays silent and its output is not copied to the result.
  std::vector<double> inD[2], outD[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    inD[ch].assign(static_cast<size_t>(frames), 0.0);
    outD[ch].assign(static_cast<size_t>(frames), 0.0);
    if (ch < channels)
      for (int i = 0; i < frames; ++i)
        inD[ch][i] = in[ch][i];
  }

  EngineRun run;
  size_t next = 0;
  int start = 0;
  while (start < frames)
  {
    // Takes every change due by now, including several at one frame. The next change therefore
    // lies beyond `start`, which keeps each segment non-empty and the outer loop moving.
    while (next < changes.size() && changes[next].frame <= start)
      set(changes[next++]);
    // With changes at 256 and 512 the segments are 0 to 256, 256 to 512, and then 512 to the next
    // change or the end of the signal.
    const int end = next < changes.size() ? std::min(changes[next].frame, frames) : frames;
    double* ins[2] = {inD[0].data() + start, inD[1].data() + start};
    double* outs[2] = {outD[0].data() + start, outD[1].data() + start};
    z.ProcessAudioBlock(ins, outs, end - start);
    run.meterAfter.push_back(z.MeterValue());
    start = end;
  }
  run.out.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < frames; ++i)
      run.out[ch][i] = static_cast<float>(outD[ch][i]);
  // Read after the last block, so it reflects the settings in force at the end of the run.
  run.latency = z.GetLatency();
  return run;
}

// Runs the instance over the whole signal in blocks cycling through `blocks`; `beforeBlock` may change ports.
template <typename F>
Signal RunPlugin(Instance& inst, const Signal& in, const std::vector<int>& blocks, F&& beforeBlock)
{
  // Entries of `blocks` must be positive and the list not empty, or the loop would not advance.
  // The last block is cut to fit: 5000 frames with {1, 100, 4096, 7} run as 1, 100, 4096, 7, 1,
  // 100 and then 695.
  const int frames = static_cast<int>(in[0].size());
  Signal out(in.size(), std::vector<float>(static_cast<size_t>(frames), 0.0f));
  // The second pointer is null for mono, which is fine as ConnectAudio touches just the instance's
  // own channels.
  const float* ins[2] = {in[0].data(), in.size() > 1 ? in[1].data() : nullptr};
  float* outs[2] = {out[0].data(), out.size() > 1 ? out[1].data() : nullptr};
  int start = 0;
  for (size_t b = 0; start < frames; ++b)
  {
    const int n = std::min(blocks[b % blocks.size()], frames - start);
    // Called before the run, so it reads the output ports as the previous block left them, and
    // what it writes is in place for the coming block.
    beforeBlock(start, n);
    inst.Run(ins, outs, static_cast<uint32_t>(start), static_cast<uint32_t>(n));
    start += n;
  }
  return out;
}

Signal RunPlugin(Instance& inst, const Signal& in, const std::vector<int>& blocks)
{
  return RunPlugin(inst, in, blocks, [](int, int) {});
}

// The first frame where two signals differ, or -1.
int FirstDifference(const Signal& a, const Signal& b)
{
  // Compares bit patterns, not values: 0.0 and -0.0 count as different, while identical NaNs count
  // as equal. `b` must be at least as large as `a`. Channels are searched in turn, so the result
  // is the first differing frame of the lowest channel that differs.
  for (size_t ch = 0; ch < a.size(); ++ch)
    for (size_t i = 0; i < a[ch].size(); ++i)
      if (std::memcmp(&a[ch][i], &b[ch][i], sizeof(float)) != 0)
        return static_cast<int>(i);
  return -1;
}

TEST(Lv2Description, PortsFollowTheParameterRecords)
{
  LilvWorld* world = World::Get().world();
  // This object processes no audio; its parameter records are the expected values for the ports
  // described in the bundle.
  const Zelvarin records{iplug::InstanceInfo{}};
  LilvNode* integer = lilv_new_uri(world, LV2_CORE__integer);
  LilvNode* enumeration = lilv_new_uri(world, LV2_CORE__enumeration);
  LilvNode* toggled = lilv_new_uri(world, LV2_CORE__toggled);
  LilvNode* notAutomatic = lilv_new_uri(world, LV2_PORT_PROPS__notAutomatic);
  LilvNode* causesArtifacts = lilv_new_uri(world, LV2_PORT_PROPS__causesArtifacts);
  LilvNode* expensive = lilv_new_uri(world, LV2_PORT_PROPS__expensive);
  for (const char* uri : {kMonoURI, kStereoURI})
  {
    const LilvPlugin* plugin = World::Get().Plugin(uri);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), NumPorts(std::strcmp(uri, kMonoURI) == 0 ? 1 : 2));
    for (int i = 0; i < kNumUserParams; ++i)
    {
      const iplug::IParam& p = *records.ParamRecord(i);
      // Parameter i sits at the same offset from kPortFirstParam in the mono and the stereo
      // plug-in, so one index formula serves both.
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kPortFirstParam + static_cast<uint32_t>(i));
      LilvNode* name = lilv_port_get_name(plugin, port);
      EXPECT_STREQ(lilv_node_as_string(name), p.GetName());
      lilv_node_free(name);
      LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
      lilv_port_get_range(plugin, port, &def, &min, &max);
      // Port ranges are read as floats, so the record's doubles are narrowed the same way before
      // the exact comparison.
      EXPECT_EQ(lilv_node_as_float(def), static_cast<float>(p.Default())) << p.GetName();
      EXPECT_EQ(lilv_node_as_float(min), static_cast<float>(p.Min())) << p.GetName();
      EXPECT_EQ(lilv_node_as_float(max), static_cast<float>(p.Max())) << p.GetName();
      lilv_node_free(def);
      lilv_node_free(min);
      lilv_node_free(max);

      // Integer parameters split in two by their display texts: with texts the port must be an
      // enumeration, without any it must be a toggle. Other types must carry none of the three
      // properties.
      const bool isInteger = p.Type() == iplug::IParam::kTypeInt;
      EXPECT_EQ(lilv_port_has_property(plugin, port, integer), isInteger) << p.GetName();
      EXPECT_EQ(lilv_port_has_property(plugin, port, enumeration), isInteger && p.NDisplayTexts() > 0) << p.GetName();
      EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), isInteger && p.NDisplayTexts() == 0) << p.GetName();
      // A host automates what the record lets it; these properties make hosts refuse automation too.
      EXPECT_EQ(lilv_port_has_property(plugin, port, notAutomatic), !p.CanAutomate()) << p.GetName();
      EXPECT_FALSE(lilv_port_has_property(plugin, port, causesArtifacts)) << p.GetName();
      EXPECT_FALSE(lilv_port_has_property(plugin, port, expensive)) << p.GetName();
      LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
      // A port without scale points may yield null, which counts as 0. The assertion stops the
      // test on a wrong count before single labels are compared.
      ASSERT_EQ(points ? static_cast<int>(lilv_scale_points_size(points)) : 0, p.NDisplayTexts()) << p.GetName();
      LILV_FOREACH(scale_points, it, points)
      {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        // The point's value, not its place in the list, selects the text to compare, so the order
        // of the points does not matter.
        const int value = static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(point)));
        EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(point)), p.DisplayText(value));
      }
      lilv_scale_points_free(points);
    }
  }
  lilv_node_free(integer);
  lilv_node_free(enumeration);
  lilv_node_free(toggled);
  lilv_node_free(notAutomatic);
  lilv_node_free(causesArtifacts);
  lilv_node_free(expensive);
}

TEST(Lv2Instantiation, RefusesUnsupportedSampleRates)
{
  struct Case
  {
    double rate;
    bool accepted;
  };
  // The limits themselves are accepted and their neighbours refused: 22050 passes and 22049 fails,
  // 384000 passes and 384001 fails.
  for (const Case& c : {Case{8000.0, false}, Case{22049.0, false}, Case{22050.0, true}, Case{44100.0, true},
                        Case{48000.0, true}, Case{96000.0, true}, Case{384000.0, true}, Case{384001.0, false}})
    for (const char* uri : {kMonoURI, kStereoURI})
    {
      Instance inst(uri, c.rate);
      EXPECT_EQ(inst.ok(), c.accepted) << uri << " at " << c.rate << " Hz";
    }
}

// A host that offers its log hears why an instance was refused; one whose rate is accepted hears nothing.
TEST(Lv2Instantiation, ARefusedSampleRateIsLoggedThroughTheHost)
{
  // Stands in for the host's log. Its address travels as the opaque handle, so the static
  // callbacks can reach the entries.
  struct Log
  {
    UridMap& urids;
    std::vector<std::pair<LV2_URID, std::string>> entries;
    static int VPrintf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, va_list args)
    {
      // Text longer than 511 characters is cut but still terminated. The returned length is that
      // of the whole text, as printf-style functions report it.
      char text[512];
      const int n = std::vsnprintf(text, sizeof text, fmt, args);
      static_cast<Log*>(handle)->entries.emplace_back(type, text);
      return n;
    }
    // Forwards to the va_list variant, so a message is recorded the same way whichever of the two
    // callbacks the plug-in uses.
    static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...)
    {
      va_list args;
      va_start(args, fmt);
      const int n = VPrintf(handle, type, fmt, args);
      va_end(args);
      return n;
    }
  };
  UridMap& urids = World::Get().urids();
  Log log{urids, {}};
  LV2_Log_Log logFeatureData{&log, Log::Printf, Log::VPrintf};
  LV2_Feature mapFeature{LV2_URID__map, urids.map()};
  LV2_Feature logFeature{LV2_LOG__log, &logFeatureData};
  // The feature list is built by hand because the test needs the raw instantiation result; LV2
  // requires the closing null.
  const LV2_Feature* features[] = {&mapFeature, &logFeature, nullptr};
  for (const char* uri : {kMonoURI, kStereoURI})
  {
    // Emptied for each plug-in, so the single entry expected below belongs to this refusal.
    log.entries.clear();
    EXPECT_EQ(lilv_plugin_instantiate(World::Get().Plugin(uri), 8000.0, features), nullptr);
    ASSERT_EQ(log.entries.size(), 1u) << uri;
    EXPECT_EQ(log.entries[0].first, urids.Map(LV2_LOG__Error));
    // The message must name both the refused rate, printed without decimals, and the lowest
    // accepted one.
    EXPECT_NE(log.entries[0].second.find("8000 Hz"), std::string::npos) << log.entries[0].second;
    EXPECT_NE(log.entries[0].second.find("22050"), std::string::npos) << log.entries[0].second;

    log.entries.clear();
    LilvInstance* accepted = lilv_plugin_instantiate(World::Get().Plugin(uri), 48000.0, features);
    ASSERT_NE(accepted, nullptr);
    lilv_instance_free(accepted);
    EXPECT_TRUE(log.entries.empty());
  }
}

TEST(Lv2Processing, MatchesTheEngineAtEveryRateAndBlockPartition)
{
  const std::vector<ParamChange> settings = {
    {0, kThreshold, -15.0f}, {0, kOversampling, 1.0f}, {0, kMidGain, 4.0f}, {0, kAttack, 0.0f}, {0, kInput, 6.0f}};
  // 4096 is longer than the block length offered (1024) and than no offer at all would cover in one piece
  // for the default of the smallest partitions; 1 is the shortest block.
  const std::vector<int> blocks = {1, 4096, 37, 512, 1, 1, 2000, 4096, 3};
  // The partition adds up to 10747 frames, so 16000 frames go through it once and partly again,
  // ending on a 2000-frame block cut to 605.
  for (double rate : {44100.0, 48000.0, 96000.0})
    for (const char* uri : {kMonoURI, kStereoURI})
      for (int maxBlock : {0, 1024})
      {
        SCOPED_TRACE(std::string(uri) + " at " + std::to_string(rate) + " Hz, block option " +
                     std::to_string(maxBlock));
        Instance inst(uri, rate, maxBlock);
        ASSERT_TRUE(inst.ok());
        // Written before the first run, as the engine gets its settings before the reset. The
        // exact match below thus requires the plug-in to have these values in force from frame 0,
        // with no glide from the defaults.
        for (const ParamChange& c : settings)
          inst.SetParam(c.param, c.value);
        const Signal in = TestSignal(inst.channels(), 16000, rate);
        const Signal out = RunPlugin(inst, in, blocks);
        const EngineRun ref = RunEngine(in, rate, settings);
        // Bit equality with an engine that ran all 16000 frames in one call shows that splitting
        // into blocks leaves no trace in the samples.
        EXPECT_EQ(FirstDifference(out, ref.out), -1);
        EXPECT_EQ(inst.Control(kPortLatency), static_cast<float>(ref.latency));
      }
}

TEST(Lv2Processing, PortAutomationIsConstrainedLikeTheParameters)
{
  const double rate = 48000.0;
  const int block = 256;
  // Port values as a host may write them, at block starts; the engine gets the same values through Set,
  // which constrains them (clamped, integers rounded, NaN to the default).
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Sorted by frame and placed on block starts, as the walk below and the one in RunEngine both
  // need.
  const std::vector<ParamChange> changes = {
    {1 * block, kThreshold, -100.0f},                              // below the range: -20
    {2 * block, kRatio, 7.0f},                                     // above the range: X:1
    {3 * block, kAttack, 0.6f},                                    // rounds to 10ms
    {4 * block, kMidGain, 9.0f},       {5 * block, kMidGain, nan}, // the default, 0
    {6 * block, kOutput, 30.0f},                                   // 24
    {7 * block, kHighpass, 215.5f},    {8 * block, kOversampling, 1.0f}, {9 * block, kEqBypass, 0.0f},
    {10 * block, kCompMix, 33.3f},     {11 * block, kThreshold, nan}, // the default, 10
    {12 * block, kOversampling, 0.4f},                                // rounds to off
  };

  Instance inst(kStereoURI, rate);
  ASSERT_TRUE(inst.ok());
  // Fourteen blocks are 3584 frames. The last change lands at frame 3072, which leaves 512 frames
  // for its effect to show.
  const Signal in = TestSignal(2, 14 * block, rate);
  size_t next = 0;
  const Signal out = RunPlugin(inst, in, {block}, [&](int start, int) {
    // Matches the frame exactly, so a change off the 256-frame grid would never be taken and would
    // hold back all those after it.
    while (next < changes.size() && changes[next].frame == start)
    {
      inst.SetParam(changes[next].param, changes[next].value);
      ++next;
    }
  });
  // No initial settings: the instance starts from the port defaults and the engine from its
  // records' defaults, which have to agree.
  const EngineRun ref = RunEngine(in, rate, {}, changes);
  EXPECT_EQ(FirstDifference(out, ref.out), -1);
}

TEST(Lv2Ports, LatencyFollowsTheSwitches)
{
  struct Case
  {
    float eq, comp, oversampling;
    float latency;
  };
  // A value of 1 puts a section into the path, whatever the parameter's name suggests. The EQ
  // accounts for 16 frames and oversampling for 64, so both give 80. Oversampling adds its share
  // just while the compressor is in: the last case, with both sections out, gives 0.
  for (const Case& c : {Case{1, 1, 0, 16}, Case{1, 1, 1, 80}, Case{0, 1, 1, 64}, Case{0, 1, 0, 0}, Case{0, 0, 1, 0}})
  {
    Instance inst(kStereoURI, 48000.0);
    ASSERT_TRUE(inst.ok());
    const Signal in = TestSignal(2, 64, 48000.0);
    // One block at the defaults first, so the latency has to follow a switch on a running instance
    // and not just the settings of its first block.
    RunPlugin(inst, in, {64});
    inst.SetParam(kEqBypass, c.eq);
    inst.SetParam(kCompBypass, c.comp);
    inst.SetParam(kOversampling, c.oversampling);
    RunPlugin(inst, in, {64});
    EXPECT_EQ(inst.Control(kPortLatency), c.latency) << c.eq << c.comp << c.oversampling;
  }
}

TEST(Lv2Ports, GainReductionCarriesTheMeterValue)
{
  const double rate = 48000.0;
  const int block = 512;
  const std::vector<ParamChange> settings = {{0, kThreshold, -20.0f}, {0, kRatio, 6.0f}, {0, kInput, 12.0f}};
  Instance inst(kStereoURI, rate);
  ASSERT_TRUE(inst.ok());
  for (const ParamChange& c : settings)
    inst.SetParam(c.param, c.value);
  const Signal in = TestSignal(2, 40 * block, rate);

  // The engine's meter value at every block end, as the processor publishes it.
  std::vector<ParamChange> marks;
  // These marks repeat the threshold already set. Their purpose is to cut the engine's run at
  // every 512 frames, so that meterAfter holds one value per plug-in block.
  for (int b = 1; b < 40; ++b)
    marks.push_back({b * block, kThreshold, -20.0f});
  const EngineRun ref = RunEngine(in, rate, settings, marks);

  size_t b = 0;
  float peak = 0.0f;
  RunPlugin(inst, in, {block}, [&](int start, int) {
    // Nothing has run yet at frame 0. The call at frame 512 compares the ports with meterAfter[0],
    // the value at the end of the first block, and so on for 39 comparisons.
    if (start == 0)
      return;
    const float port = inst.Control(kPortGainReduction);
    const double meter = std::clamp(ref.meterAfter[b], 0.0, 1.0);
    EXPECT_EQ(port, static_cast<float>(meter)) << "block " << b;
    // The same reduction as a gain in dB: a share m taken away leaves 1 - m of the level.
    const float db = inst.Control(GainReductionDbPort(2));
    // A meter value of 0.5 is about -6.02 dB. At 1 the logarithm goes to minus infinity, and the
    // floor turns that into -60.
    EXPECT_NEAR(db, std::max(20.0 * std::log10(1.0 - meter), -60.0), 1e-4) << "block " << b;
    EXPECT_LE(db, 0.0f);
    peak = std::max(peak, port);
    ++b;
  });
  // Makes sure the comparisons above saw real reduction and did not merely match zeros.
  EXPECT_GT(peak, 0.2f);

  // Bypassed by the host, nothing is reduced: both ports read 0 once the crossfade is over, not the last
  // value before the bypass.
  RunPlugin(inst, in, {block});
  // The signal is played again on the same instance, without a reset. The reduction must be
  // present here, or the zeros read after the bypass would prove nothing.
  ASSERT_GT(inst.Control(kPortGainReduction), 0.2f);
  inst.Control(kPortEnabled) = 0.0f;
  // These 20480 frames are far longer than the crossfade of 480, so the ports are read well after
  // it ended.
  RunPlugin(inst, in, {block});
  EXPECT_EQ(inst.Control(kPortGainReduction), 0.0f);
  EXPECT_EQ(inst.Control(GainReductionDbPort(2)), 0.0f);
  inst.Control(kPortEnabled) = 1.0f;
  RunPlugin(inst, in, {block});
  EXPECT_GT(inst.Control(kPortGainReduction), 0.2f);

  // With both sections out the processor publishes 0.
  inst.SetParam(kEqBypass, 0.0f);
  inst.SetParam(kCompBypass, 0.0f);
  RunPlugin(inst, in, {block});
  EXPECT_EQ(inst.Control(kPortGainReduction), 0.0f);
  EXPECT_EQ(inst.Control(GainReductionDbPort(2)), 0.0f);
}

// The input delayed by `latency` frames.
Signal Delayed(const Signal& in, int latency)
{
  // The first `latency` frames stay silent, and a latency beyond the signal's length gives silence
  // throughout. It must not be negative, as it is converted to an unsigned index.
  Signal d(in.size(), std::vector<float>(in[0].size(), 0.0f));
  for (size_t ch = 0; ch < in.size(); ++ch)
    for (size_t i = static_cast<size_t>(latency); i < in[ch].size(); ++i)
      d[ch][i] = in[ch][i - static_cast<size_t>(latency)];
  return d;
}

TEST(Lv2Bypass, OutputIsTheInputDelayedByTheReportedLatency)
{
  struct Case
  {
    float oversampling;
    int latency;
  };
  for (const Case& c : {Case{0, 16}, Case{1, 80}})
    for (const char* uri : {kMonoURI, kStereoURI})
    {
      Instance inst(uri, 44100.0);
      ASSERT_TRUE(inst.ok());
      // Bypassed before the first run, so there is no processed signal to fade from and the output
      // can be compared bit for bit from frame 0.
      inst.Control(kPortEnabled) = 0.0f;
      inst.SetParam(kOversampling, c.oversampling);
      const Signal in = TestSignal(inst.channels(), 5000, 44100.0);
      const Signal out = RunPlugin(inst, in, {1, 100, 4096, 7});
      EXPECT_EQ(FirstDifference(out, Delayed(in, c.latency)), -1) << uri;
      EXPECT_EQ(inst.Control(kPortLatency), static_cast<float>(c.latency));
    }
}

TEST(Lv2Bypass, SwitchingCrossfadesOverTenMilliseconds)
{
  const double rate = 48000.0;
  const int fade = 480; // 10 ms
  // Both switch points are multiples of the 256-frame block (blocks 16 and 32). The callback tests
  // `start` for equality, so a point off that grid would never take effect.
  const int switchOff = 4096;
  const int switchOn = 8192;
  Instance inst(kStereoURI, rate);
  ASSERT_TRUE(inst.ok());
  const Signal in = TestSignal(2, 12288, rate);
  const Signal out = RunPlugin(inst, in, {256}, [&](int start, int) {
    if (start == switchOff)
      inst.Control(kPortEnabled) = 0.0f;
    if (start == switchOn)
      inst.Control(kPortEnabled) = 1.0f;
  });
  // This reference is never bypassed, so it serves for the part before the first switch and for
  // the fade out, but not for the sound after switching back on.
  const Signal processed = RunEngine(in, rate, {}).out;
  // The delay is 16 frames because oversampling is left at its default, off.
  const Signal delayed = Delayed(in, 16);

  for (int ch = 0; ch < 2; ++ch)
  {
    for (int i = 0; i < switchOff; ++i)
      ASSERT_EQ(out[ch][i], processed[ch][i]) << i;
    // Out: the processed share falls linearly to 0 over the fade, then the delayed input alone.
    for (int i = 0; i < fade; ++i)
    {
      const size_t t = static_cast<size_t>(switchOff + i);
      // The first faded sample already moves by one step, to 479/480, and sample 479 reaches 0.
      const float share = 1.0f - static_cast<float>(i + 1) / fade;
      const float expected = processed[ch][t] * share + delayed[ch][t] * (1.0f - share);
      ASSERT_NEAR(out[ch][t], expected, 1e-4f) << "fade out, sample " << i;
    }
    // Starts two samples after the nominal end of the fade; from there the delayed input must come
    // through exactly.
    for (int t = switchOff + fade + 2; t < switchOn; ++t)
      ASSERT_EQ(out[ch][t], delayed[ch][t]) << t;
    // In: the processing resumes under a fade that starts from the delayed input.
    for (int i = 0; i < 48; ++i)
    {
      const size_t t = static_cast<size_t>(switchOn + i);
      // The resumed processing need not match the reference, so just its distance from the delayed
      // input is limited. The limit grows with the fade: about 0.005 at the first sample and 0.25
      // at the 48th, a tenth of the way in.
      const float bound = 2.5f * static_cast<float>(i + 1) / fade;
      ASSERT_LE(std::fabs(out[ch][t] - delayed[ch][t]), bound) << "fade in, sample " << i;
    }
  }
}

// Carries the instance through the untyped user pointer of lilv's state callbacks.
struct PortValues
{
  Instance* inst;
};

// Looks the port up by symbol and returns a pointer into the instance's own control values, so the
// instance must outlive its use. An unknown symbol gives null and leaves size and type unset.
const void* GetPortValue(const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
  auto* self = static_cast<PortValues*>(userData);
  const LilvPlugin* plugin = self->inst->plugin();
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
  lilv_node_free(sym);
  if (!port)
    return nullptr;
  *size = sizeof(float);
  *type = self->inst->urids().Map(LV2_ATOM__Float);
  return &self->inst->Control(lilv_port_get_index(plugin, port));
}

void SetPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
  auto* self = static_cast<PortValues*>(userData);
  const LilvPlugin* plugin = self->inst->plugin();
  LilvNode* sym = lilv_new_string(World::Get().world(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, sym);
  lilv_node_free(sym);
  // A value for an unknown port, or one that is not a float atom, is dropped and the port keeps
  // what it had.
  if (port && size == sizeof(float) && type == self->inst->urids().Map(LV2_ATOM__Float))
    std::memcpy(&self->inst->Control(lilv_port_get_index(plugin, port)), value, sizeof(float));
}

// What the plug-in tells its UI on the notify port, hosts read too: Ardour warns of a patch:Set whose value is
// no plain atom. The editor size is readable and not writable, since hosts list a plug-in's writable properties
// among its controls (Ardour in its generic UI and as automation lanes).
TEST(Lv2Description, TheNotifyPortSetsOnlyReadableNotWritablePropertiesOfTheirDeclaredPlainType)
{
  LilvWorld* world = World::Get().world();
  LilvNode* readable = lilv_new_uri(world, LV2_PATCH__readable);
  LilvNode* writable = lilv_new_uri(world, LV2_PATCH__writable);
  LilvNode* range = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#range");
  const std::set<std::string> plain = {LV2_ATOM__Int,  LV2_ATOM__Long,   LV2_ATOM__Float, LV2_ATOM__Double,
                                       LV2_ATOM__Bool, LV2_ATOM__String, LV2_ATOM__Path,  LV2_ATOM__URI};
  for (const char* uri : {kMonoURI, kStereoURI})
  {
    const LilvPlugin* plugin = World::Get().Plugin(uri);
    ASSERT_NE(plugin, nullptr);
    // Either list may be null when the plug-in declares no such property, hence the null checks
    // below. For the writable ones, an empty answer is a good result.
    LilvNodes* declared = lilv_plugin_get_value(plugin, readable);
    LilvNodes* controls = lilv_plugin_get_value(plugin, writable);
    Instance inst(uri, 48000.0);
    ASSERT_TRUE(inst.ok());
    const Signal input = TestSignal(inst.channels(), 64, 48000.0);
    RunPlugin(inst, input, {64});
    // Asks in a block of its own: NotifiedPatchSets reads the last run's sequence, so the three
    // expected messages (width, height and scale) are those of the answering run.
    inst.SendEditorSizeRequest();
    RunPlugin(inst, input, {64});
    const auto sets = inst.NotifiedPatchSets();
    EXPECT_EQ(sets.size(), 3u) << uri;
    for (const auto& [property, type] : sets)
    {
      LilvNode* node = lilv_new_uri(world, property.c_str());
      EXPECT_TRUE(declared && lilv_nodes_contains(declared, node)) << property << " is not readable in " << uri;
      EXPECT_FALSE(controls && lilv_nodes_contains(controls, node)) << property << " is writable in " << uri;
      // Looks up the type the bundle declares for the property. If there is none, "(none)" equals
      // no type URI and the comparison fails with a readable message.
      LilvNode* declaredType = lilv_world_get(world, node, range, nullptr);
      EXPECT_EQ(declaredType ? lilv_node_as_uri(declaredType) : "(none)", type) << property;
      EXPECT_EQ(plain.count(type), 1u) << property << " has a value of type " << type;
      lilv_node_free(declaredType);
      lilv_node_free(node);
    }
    lilv_nodes_free(controls);
    lilv_nodes_free(declared);
  }
  lilv_node_free(readable);
  lilv_node_free(writable);
  lilv_node_free(range);
}

TEST(Lv2State, KeepsTheEditorSizeAndNothingElse)
{
  const Signal in = TestSignal(2, 64, 48000.0);
  // Each message needs a run before the next is sent: a new message is written over the control
  // buffer from its start, and the run empties it afterwards.
  auto run = [&in](Instance& inst) { RunPlugin(inst, in, {64}); };

  Instance a(kStereoURI, 48000.0);
  ASSERT_TRUE(a.ok());
  run(a);
  a.SendEditorSizeRequest();
  run(a);
  const Instance::EditorSize fresh = a.NotifiedEditorSize();
  EXPECT_EQ(fresh.messages, 3);
  // Zeros are the plug-in's answer for no stored size. A property that was not notified would read
  // -1 instead.
  EXPECT_EQ(fresh.width, 0);
  EXPECT_EQ(fresh.height, 0);
  EXPECT_EQ(fresh.scale, 0.0f);

  // The UI reports its size; nonsensical values are ignored.
  a.SendEditorSize(1626, 498, 1.5f);
  run(a);
  a.SendEditorSize(-3, -1, std::nanf(""));
  run(a);
  a.SendEditorSize(1626, 498, -1.0f);
  run(a);
  // In each case a single value is too large and the other two repeat the stored ones, so each
  // limit is tried on its own.
  for (const Instance::EditorSize beyond :
       {Instance::EditorSize{kEditorMaxWidth + 1, 498, 1.5f}, Instance::EditorSize{1626, kEditorMaxHeight + 1, 1.5f},
        Instance::EditorSize{1626, 498, kEditorMaxScale * 1.25f}})
  {
    a.SendEditorSize(beyond.width, beyond.height, beyond.scale);
    run(a);
  }
  // Set on the port with no run after it. It reaches the state through GetPortValue, which reads
  // the host's copy of the controls.
  a.SetParam(kThreshold, -12.0f);

  PortValues aPorts{&a};
  LilvState* state = lilv_state_new_from_instance(a.plugin(), a.lilv(), a.urids().map(), nullptr, nullptr, nullptr,
                                                  nullptr, GetPortValue, &aPorts, 0, a.features());
  ASSERT_NE(state, nullptr);
  char* text = lilv_state_to_string(World::Get().world(), a.urids().map(), a.urids().unmap(), state,
                                    "urn:zelvarin:test:state", nullptr);
  // Copied first, because the text belongs to lilv and is released on the next line.
  const std::string turtle = text;
  lilv_free(text);
  EXPECT_NE(turtle.find("editorScale"), std::string::npos) << turtle;
  EXPECT_NE(turtle.find("1626"), std::string::npos) << turtle;

  Instance b(kStereoURI, 48000.0);
  ASSERT_TRUE(b.ok());
  // Runs once before the restore, so the state arrives at an instance that is already processing.
  run(b);
  PortValues bPorts{&b};
  lilv_state_restore(state, b.lilv(), SetPortValue, &bPorts, 0, b.features());
  lilv_state_free(state);
  EXPECT_EQ(b.Param(kThreshold), -12.0f); // the host's port values, restored by the host

  // The restored size reaches an open UI without being asked, and again when asked.
  run(b);
  Instance::EditorSize restored = b.NotifiedEditorSize();
  EXPECT_EQ(restored.messages, 3);
  EXPECT_EQ(restored.width, 1626);
  EXPECT_EQ(restored.height, 498);
  EXPECT_EQ(restored.scale, 1.5f);
  run(b);
  // The unasked notice goes out once per restore; the following block carries no message.
  EXPECT_EQ(b.NotifiedEditorSize().messages, 0);
  b.SendEditorSizeRequest();
  run(b);
  restored = b.NotifiedEditorSize();
  EXPECT_EQ(restored.messages, 3);
  EXPECT_EQ(restored.width, 1626);
  EXPECT_EQ(restored.scale, 1.5f);

  // A stored size beyond the editor's largest is refused as NaN and negative ones are: the instance keeps
  // the size it had (here: none).
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"1626", "2147483647"}, {"498", "665"}})
  {
    SCOPED_TRACE(to);
    std::string damaged = turtle;
    // Replaces the first occurrence. The number must be present in the text, or replace would
    // throw.
    damaged.replace(damaged.find(from), from.size(), to);
    LilvState* bad = lilv_state_new_from_string(World::Get().world(), a.urids().map(), damaged.c_str());
    ASSERT_NE(bad, nullptr) << damaged;
    Instance c(kStereoURI, 48000.0);
    ASSERT_TRUE(c.ok());
    run(c);
    PortValues cPorts{&c};
    lilv_state_restore(bad, c.lilv(), SetPortValue, &cPorts, 0, c.features());
    lilv_state_free(bad);
    run(c);
    // Asked in a separate run after the restore, so the sequence read below is the answer to this
    // request.
    c.SendEditorSizeRequest();
    run(c);
    const Instance::EditorSize kept = c.NotifiedEditorSize();
    // A pair of zeros is what a fresh instance answers, whereas -1 would mean that no answer came.
    EXPECT_EQ(std::make_pair(kept.width, kept.height), std::make_pair(0, 0));
  }
}

} // namespace
} // namespace zelvarin::lv2::test

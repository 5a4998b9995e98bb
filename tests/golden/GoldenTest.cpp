// The whole strip against golden renders: a table of settings that reaches every processing path, and renders
// in which controls move at every block, each with the gain-reduction meter after every block beside the audio.
// A later build may move a sample by floating-point rounding only: at most 1e-6 anywhere, at most 1 % of the
// samples more than 1e-9 away, the meter within 1e-9 after every block.
//
// The renders in renders/ were made by a trusted build and are rewritten only on purpose, never to make this
// test pass:  ZELVARIN_WRITE_GOLDEN=1 golden_tests
// File layout (doubles in the machine's byte order, little-endian on every target we build for): channels,
// frames, blocks, then each channel's frames, then the meter value after each block.

#include "Zelvarin.h"
#include "vectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using namespace zelvarin;
using namespace zelvarin::dsp;

namespace {

constexpr int kBlock = 256;
constexpr double kSeconds = 0.2;

struct Setting
{
  int param;
  double value;
};

// Controls moved while audio runs: called before every block with the block's number.
using Automation = std::function<void(Zelvarin&, int block)>;

struct GoldenCase
{
  const char* name;
  double fs;
  int channels;
  std::vector<Setting> settings;
  Automation automation;
};

void Set(Zelvarin& plugin, int param, double value)
{
  plugin.ParamRecord(param)->Set(value);
  plugin.OnParamChange(param);
}

// 0 .. 1, a different slow wave per control and a jump every block.
double Wave(int block, double rate, double phase) { return 0.5 + 0.5 * std::sin(block * rate + phase); }

// Several continuous controls get a new value at every block, the input gain among them.
void MoveControls(Zelvarin& p, int b)
{
  Set(p, kInput, -6.0 + 24.0 * Wave(b, 0.37, 0.0));
  Set(p, kThreshold, -20.0 + 25.0 * Wave(b, 0.23, 1.0));
  Set(p, kMidFreq, 0.3 + 6.0 * Wave(b, 0.41, 2.0));
  Set(p, kMidGain, -12.0 + 24.0 * Wave(b, 0.19, 0.5));
  Set(p, kHighGain, -12.0 + 24.0 * Wave(b, 0.29, 3.0));
  Set(p, kLowFreq, 30.0 + 60.0 * Wave(b, 0.31, 4.0));
  Set(p, kLowBoost, 8.0 * Wave(b, 0.17, 1.5));
  Set(p, kHighpass, 20.0 + 180.0 * Wave(b, 0.13, 2.5));
  Set(p, kHighAtten, 10.0 * Wave(b, 0.11, 0.2));
  Set(p, kOutput, -6.0 + 12.0 * Wave(b, 0.53, 5.0));
  Set(p, kCompMix, 40.0 + 60.0 * Wave(b, 0.07, 0.3));
}

// Frequencies swept at held gains: the sections redo only the frequency-dependent part of their designs.
void SweepFrequencies(Zelvarin& p, int b)
{
  Set(p, kLowFreq, 20.0 + 80.0 * Wave(b, 0.21, 0.0));
  Set(p, kMidFreq, 0.2 + 8.0 * Wave(b, 0.33, 1.0));
  Set(p, kHighFreq, 3.3 + 11.0 * Wave(b, 0.27, 2.0));
  Set(p, kHighAttenFreq, 5.0 + 15.0 * Wave(b, 0.15, 3.0));
}

// Lists and switches changed every few blocks, so the cached per-block state must follow them.
void FlipSwitches(Zelvarin& p, int b)
{
  Set(p, kPreampModel, (b / 3) % 2);
  Set(p, kCompModel, (b / 4) % 2);
  Set(p, kRatio, (b / 2) % 7);
  Set(p, kAttack, (b / 5) % 3);
  Set(p, kRelease, (b / 6) % 3);
  Set(p, kEqBypass, (b / 7) % 2);
  Set(p, kOversampling, (b / 9) % 2);
  Set(p, kInput, b % 2 ? 12.0 : 3.0);
}

const std::vector<Setting> kWorking = {{kInput, 6},    {kThreshold, -15}, {kRatio, 2},   {kPreampModel, 1},
                                       {kLowBoost, 3}, {kMidGain, 3},     {kHighGain, 3}};

std::vector<Setting> With(std::vector<Setting> base, std::initializer_list<Setting> more)
{
  base.insert(base.end(), more);
  return base;
}

const std::vector<GoldenCase>& Cases()
{
  static const std::vector<GoldenCase> cases = {
    {"default", 48000, 2, {}, {}},
    {"solid_state_oversampled", 48000, 2, {{kInput, 12}, {kOversampling, 1}}, {}},
    {"tube", 48000, 2, {{kInput, 12}, {kPreampModel, 1}}, {}},
    {"tube_oversampled", 48000, 2, {{kInput, 12}, {kPreampModel, 1}, {kOversampling, 1}}, {}},
    // Knee regions: solid state 10 dB wide at -20 dB, tube 4.4 dB wide at -44 dB; the input sweeps through both.
    {"compressor_solid_state_knee", 48000, 2, {{kThreshold, -10}, {kRatio, 3}, {kAttack, 0}, {kRelease, 0}}, {}},
    {"compressor_tube_knee",
     48000,
     2,
     {{kThreshold, -17.5}, {kRatio, 6}, {kCompModel, 1}, {kCompMix, 70}, {kAttack, 2}, {kRelease, 2}},
     {}},
    {"eq_extremes_up",
     48000,
     2,
     {{kHighpass, 800},
      {kLowBoost, 10},
      {kLowAtten, 10},
      {kLowFreq, 100},
      {kMidGain, 12},
      {kMidFreq, 12.5},
      {kHighGain, 18},
      {kHighFreq, 15},
      {kHighAtten, 10},
      {kHighAttenFreq, 5}},
     {}},
    {"eq_extremes_down",
     48000,
     2,
     {{kHighpass, 20},
      {kLowBoost, 10},
      {kLowFreq, 20},
      {kMidGain, -12},
      {kMidFreq, 0.075},
      {kHighGain, -18},
      {kHighFreq, 3.3},
      {kHighAtten, 0},
      {kHighAttenFreq, 20}},
     {}},
    {"eq_out", 48000, 2, {{kEqBypass, 0}, {kThreshold, -12}}, {}},
    {"compressor_out", 48000, 2, {{kCompBypass, 0}, {kMidGain, -6}}, {}},
    {"both_out", 48000, 2, {{kEqBypass, 0}, {kCompBypass, 0}}, {}},
    {"working_44100", 44100, 2, kWorking, {}},
    {"working_96000_oversampled", 96000, 2, With(kWorking, {{kOversampling, 1}}), {}},
    {"mono", 48000, 1, With(kWorking, {{kCompModel, 1}}), {}},
    {"moving_controls", 48000, 2, {}, MoveControls},
    {"moving_controls_oversampled", 48000, 2, {{kOversampling, 1}, {kPreampModel, 1}}, MoveControls},
    {"switches", 44100, 2, {{kThreshold, -12}}, FlipSwitches},
    {"sweep_frequencies",
     48000,
     2,
     {{kLowBoost, 6}, {kLowAtten, 4}, {kMidGain, -8}, {kHighGain, 9}, {kHighAtten, 5}, {kThreshold, -12}},
     SweepFrequencies},
  };
  return cases;
}

// A music-like test signal with the level swept in dB (-60 to +6 dBFS, twice per render, the channels out of
// step) so that the compressor passes through its knee: a low and a high sine and seeded noise.
std::vector<double> Input(double fs, int frames, int ch)
{
  std::vector<double> x(static_cast<size_t>(frames));
  uint32_t noise = 12345u + 777u * static_cast<uint32_t>(ch);
  const double f1 = ch ? 103.0 : 97.0, f2 = ch ? 3100.0 : 2750.0;
  for (int n = 0; n < frames; ++n)
  {
    noise = noise * 1664525u + 1013904223u;
    const double t = n / fs;
    const double sweep = std::fmod(t / (kSeconds / 2.0) + 0.3 * ch, 1.0);
    const double level = std::pow(10.0, (-60.0 + 66.0 * sweep) / 20.0);
    const double white = noise / 2147483648.0 - 1.0;
    x[static_cast<size_t>(n)] =
      level * (0.5 * std::sin(2.0 * M_PI * f1 * t) + 0.3 * std::sin(2.0 * M_PI * f2 * t + ch) + 0.2 * white);
  }
  return x;
}

struct Render
{
  int channels = 0;
  int frames = 0;
  std::vector<std::vector<double>> audio;
  std::vector<double> meter;
};

Render RenderCase(const GoldenCase& c, simdTarget target)
{
  Render r;
  r.channels = c.channels;
  r.frames = static_cast<int>(std::lround(kSeconds * c.fs));
  Zelvarin plugin{iplug::InstanceInfo{}};
  plugin.SetVectorMath(vectorMathFor(target));
  for (const Setting& s : c.settings)
    Set(plugin, s.param, s.value);
  plugin.SetChannelConnections(c.channels, c.channels);
  plugin.SetSampleRate(c.fs);
  plugin.SetBlockSize(kBlock);
  plugin.ResetProcessing();

  std::vector<std::vector<double>> in;
  for (int ch = 0; ch < c.channels; ++ch)
    in.push_back(Input(c.fs, r.frames, ch));
  r.audio.assign(static_cast<size_t>(c.channels), std::vector<double>(static_cast<size_t>(r.frames)));
  for (int start = 0, block = 0; start < r.frames; start += kBlock, ++block)
  {
    if (c.automation)
      c.automation(plugin, block);
    const int n = std::min(kBlock, r.frames - start);
    const double* ins[2] = {};
    double* outs[2] = {};
    for (int ch = 0; ch < c.channels; ++ch)
    {
      ins[ch] = in[static_cast<size_t>(ch)].data() + start;
      outs[ch] = r.audio[static_cast<size_t>(ch)].data() + start;
    }
    plugin.Render(ins, outs, n);
    r.meter.push_back(plugin.MeterValue());
  }
  return r;
}

std::string PathOf(const GoldenCase& c) { return std::string(ZELVARIN_GOLDEN_DIR) + "/" + c.name + ".f64"; }

bool Write(const std::string& path, const Render& r)
{
  std::vector<double> data = {double(r.channels), double(r.frames), double(r.meter.size())};
  for (const auto& ch : r.audio)
    data.insert(data.end(), ch.begin(), ch.end());
  data.insert(data.end(), r.meter.begin(), r.meter.end());
  const std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f)
    return false;
  const bool ok = std::fwrite(data.data(), sizeof(double), data.size(), f) == data.size();
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0)
  {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool Read(const std::string& path, Render& r)
{
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::vector<double> data;
  double chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, sizeof(double), 4096, f)) > 0)
    data.insert(data.end(), chunk, chunk + got);
  std::fclose(f);
  if (data.size() < 3)
    return false;
  r.channels = static_cast<int>(data[0]);
  r.frames = static_cast<int>(data[1]);
  const size_t blocks = static_cast<size_t>(data[2]);
  if (r.channels < 1 || r.channels > 2 || r.frames < 0 ||
      data.size() != 3 + static_cast<size_t>(r.channels) * static_cast<size_t>(r.frames) + blocks)
    return false;
  auto at = data.begin() + 3;
  for (int ch = 0; ch < r.channels; ++ch, at += r.frames)
    r.audio.emplace_back(at, at + r.frames);
  r.meter.assign(at, data.end());
  return true;
}

// Every case on every vector unit this build has; the ones this CPU cannot run are skipped.
class GoldenTest : public ::testing::TestWithParam<std::tuple<size_t, simdTarget>>
{
};

TEST_P(GoldenTest, RenderStaysWithinRoundingOfTheGoldenRender)
{
  const GoldenCase& c = Cases()[std::get<0>(GetParam())];
  const simdTarget target = std::get<1>(GetParam());
  if (!simdTargetAvailable(target))
    GTEST_SKIP() << "this CPU or build has no " << vectorMathFor(target).name << " unit";
  const Render now = RenderCase(c, target);
  const std::string path = PathOf(c);

  if (std::getenv("ZELVARIN_WRITE_GOLDEN"))
  {
    if (target != simdTarget::scalar)
      GTEST_SKIP() << "golden renders are written from the scalar unit";
    ASSERT_TRUE(Write(path, now)) << "cannot write " << path;
    GTEST_SKIP() << "golden render written: " << path;
  }

  Render golden;
  ASSERT_TRUE(Read(path, golden)) << "missing or malformed golden render " << path;
  ASSERT_EQ(golden.channels, now.channels);
  ASSERT_EQ(golden.frames, now.frames);
  ASSERT_EQ(golden.meter.size(), now.meter.size());

  double worst = 0.0;
  size_t worstAt = 0, off = 0, total = 0;
  for (int ch = 0; ch < now.channels; ++ch)
    for (int n = 0; n < now.frames; ++n, ++total)
    {
      const double d = std::fabs(now.audio[size_t(ch)][size_t(n)] - golden.audio[size_t(ch)][size_t(n)]);
      if (!(d <= 1e-9))
        ++off;
      if (!(d <= worst))
      {
        worst = d;
        worstAt = size_t(n);
      }
    }
  std::printf("%s on %s: largest difference %.3g, %zu of %zu samples beyond 1e-9\n", c.name, vectorMathFor(target).name,
              worst, off, total);
  EXPECT_LE(worst, 1e-6) << "largest difference at frame " << worstAt;
  EXPECT_LE(off, total / 100) << off << " of " << total << " samples differ by more than 1e-9";

  for (size_t b = 0; b < now.meter.size(); ++b)
    ASSERT_NEAR(now.meter[b], golden.meter[b], 1e-9) << "meter after block " << b;
}

const char* const kTargetNames[] = {"scalar", "sse2", "avx2", "avx512", "neon"};
static_assert(std::size(kTargetNames) == static_cast<size_t>(simdTarget::count));

INSTANTIATE_TEST_SUITE_P(Settings, GoldenTest,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(simdTarget::scalar, simdTarget::sse2, simdTarget::avx2,
                                                              simdTarget::avx512, simdTarget::neon)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, simdTarget>>& p) {
                           return std::string(Cases()[std::get<0>(p.param)].name) + "_" +
                                  kTargetNames[static_cast<int>(std::get<1>(p.param))];
                         });

} // namespace

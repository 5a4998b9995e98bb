// The audio core against the module's plug-in class: the same parameter arithmetic as the framework's records,
// the same state bytes, the same audio.

#include "Engine.h"
#include "Zelvarin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace zelvarin;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool SameBitsOrBothNaN(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

// Values around and beyond every parameter's range, halves of list indices and the non-finite ones.
std::vector<double> Probes(int index)
{
  const ParamInfo& e = kParamTable[index];
  std::vector<double> v = {kNaN, kInf,  -kInf,  0.0,   -0.0,  0.5,         -0.5,        1.5,           2.5,
                           -2.5, 1e300, -1e300, e.min, e.max, e.min - 1.0, e.max + 1.0, e.defaultValue};
  for (int i = 0; i <= 8; ++i)
    v.push_back(e.min + (e.max - e.min) * i / 8.0 + 0.01);
  return v;
}

TEST(EngineTest, ConstraintAndNormalisedFormEqualTheFrameworkRecords)
{
  Zelvarin plugin{iplug::InstanceInfo{}};
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const iplug::IParam& record = *plugin.ParamRecord(i);
    const ParamInfo& entry = kParamTable[i];
    for (double v : Probes(i))
    {
      EXPECT_TRUE(SameBitsOrBothNaN(ConstrainValue(entry, v), record.ConstrainValue(v))) << entry.name << " " << v;
      EXPECT_TRUE(SameBitsOrBothNaN(NormalisedFromValue(entry, v), record.NormalisedFromValue(v)))
        << entry.name << " " << v;
    }
    for (double n : {kNaN, -kInf, kInf, -0.5, 0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.7, 0.999, 1.0, 1.5})
      EXPECT_TRUE(SameBitsOrBothNaN(ValueFromNormalised(entry, n), record.ValueFromNormalised(n)))
        << entry.name << " " << n;
  }
}

// Both doors set the same values (the engine directly, the module through its records and notifications).
void SetBoth(Engine& engine, Zelvarin& plugin, int index, double value)
{
  engine.SetParameter(index, value);
  plugin.ParamRecord(index)->Set(value);
  plugin.OnParamChange(index);
}

std::vector<uint8_t> ModuleChunk(const Zelvarin& plugin)
{
  iplug::IByteChunk chunk;
  plugin.WriteStateChunk(chunk);
  return {chunk.GetData(), chunk.GetData() + chunk.Size()};
}

TEST(EngineTest, StateHasTheBytesOfTheModulesChunk)
{
  Engine engine;
  Zelvarin plugin{iplug::InstanceInfo{}};
  EXPECT_EQ(engine.State(), ModuleChunk(plugin));
  ASSERT_EQ(engine.State().size(), kStateSize);

  SetBoth(engine, plugin, kInput, 3.33);
  SetBoth(engine, plugin, kRatio, 5.5);
  SetBoth(engine, plugin, kMidFreq, 100.0);
  SetBoth(engine, plugin, kThreshold, kNaN);
  SetBoth(engine, plugin, kOversampling, 1.0);
  EXPECT_EQ(engine.State(), ModuleChunk(plugin));

  // A chunk with a meter slot value, out-of-range values and a foreign editor size, read by both doors.
  std::vector<uint8_t> foreign = engine.State();
  const double meterSlot = 0.25, tooHigh = 99.0, list = 2.6;
  std::memcpy(foreign.data() + 12 + 8 * kMeter, &meterSlot, 8);
  std::memcpy(foreign.data() + 12 + 8 * kOutput, &tooHigh, 8);
  std::memcpy(foreign.data() + 12 + 8 * kAttack, &list, 8);
  ASSERT_TRUE(engine.SetState(foreign.data(), foreign.size()));
  iplug::IByteChunk chunk;
  chunk.PutBytes(foreign.data(), static_cast<int>(foreign.size()));
  ASSERT_EQ(plugin.ReadStateChunk(chunk, 0), static_cast<int>(kStateSize));
  EXPECT_EQ(engine.State(), ModuleChunk(plugin));
  EXPECT_EQ(engine.Parameter(kAttack), 2.0);

  // Cut off inside a value: it counts as 0 and the ones after keep theirs, at both doors.
  SetBoth(engine, plugin, kHighGain, 5.0);
  const std::size_t cut = 12 + 8 * kMidFreq + 3;
  EXPECT_FALSE(engine.SetState(foreign.data(), cut));
  iplug::IByteChunk shortChunk;
  shortChunk.PutBytes(foreign.data(), static_cast<int>(cut));
  EXPECT_EQ(plugin.ReadStateChunk(shortChunk, 0), -1);
  EXPECT_EQ(engine.State(), ModuleChunk(plugin));
  EXPECT_EQ(engine.Parameter(kHighGain), 5.0);
}

// The engine is the module's processing: the same blocks give the same bits through either door.
TEST(EngineTest, RendersTheModulesAudio)
{
  Engine engine;
  Zelvarin plugin{iplug::InstanceInfo{}};
  ASSERT_TRUE(engine.Prepare(44100.0, 2, 300));
  plugin.SetSampleRate(44100.0);
  plugin.ResetProcessing();
  SetBoth(engine, plugin, kInput, 9.0);
  SetBoth(engine, plugin, kThreshold, -12.0);
  SetBoth(engine, plugin, kPreampModel, 1.0);
  SetBoth(engine, plugin, kOversampling, 1.0);

  const int frames = 1000;
  std::vector<double> l(frames), r(frames);
  for (int i = 0; i < frames; ++i)
  {
    l[size_t(i)] = 0.8 * std::sin(0.031 * i);
    r[size_t(i)] = 0.5 * std::sin(0.017 * i);
  }
  std::vector<double> el(frames), er(frames), ml(frames), mr(frames);
  const double* in[2] = {l.data(), r.data()};
  double* engineOut[2] = {el.data(), er.data()};
  engine.Process(in, engineOut, frames); // in pieces of 300
  for (int start = 0; start < frames; start += 300)
  {
    const int n = std::min(300, frames - start);
    double* ins[2] = {l.data() + start, r.data() + start};
    double* outs[2] = {ml.data() + start, mr.data() + start};
    plugin.ProcessAudioBlock(ins, outs, n);
  }
  for (int i = 0; i < frames; ++i)
  {
    ASSERT_EQ(el[size_t(i)], ml[size_t(i)]) << i;
    ASSERT_EQ(er[size_t(i)], mr[size_t(i)]) << i;
  }
  EXPECT_EQ(engine.Latency(), plugin.GetLatency());
  EXPECT_EQ(engine.Latency(), 80);
  EXPECT_EQ(engine.MeterBallistics(), plugin.MeterValue());
}

} // namespace

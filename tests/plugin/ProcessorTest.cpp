// The channel processor, mapping and reset, checked on whole signals.

#include "ProcessorFixture.h"

#include <cstring>

using namespace zelvarin;
using namespace zelvarin::dsp;
using namespace zelvarin::test;

namespace {

using ProcessorTest = ProcessorFixture;

bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using Settings = std::vector<std::pair<int, double>>;

// A fresh instance with the given settings runs first in blocks of 512; then the controls are turned and it
// runs rest in blocks of blockSize. Without glide the turns are made before the start instead, so that they hold
// from the first frame.
Stereo RenderTurns(const Settings& settings, const Settings& turns, bool glide, const Stereo& first, const Stereo& rest,
                   int blockSize)
{
  Zelvarin instance{iplug::InstanceInfo{}};
  auto set = [&instance](int index, double value) {
    instance.ParamRecord(index)->Set(value);
    instance.OnParamChange(index);
  };
  for (const auto& [index, value] : settings)
    set(index, value);
  instance.SetChannelConnections(2, 2);
  instance.SetSampleRate(ProcessorFixture::kFs);
  if (!glide)
    for (const auto& [index, value] : turns)
      set(index, value);
  instance.ResetProcessing();
  ProcessorFixture::ProcessOn(instance, first, 512);
  for (const auto& [index, value] : turns)
    set(index, value);
  return ProcessorFixture::ProcessOn(instance, rest, blockSize);
}

TEST_F(ProcessorTest, BothSectionsOutCopiesBitExactResetsLatencyAndMeter)
{
  const Stereo in = Sine(kFs, 997.0, 0.7, 600);
  Process(in);
  ASSERT_EQ(plugin.GetLatency(), 16);

  SetParam(kEqBypass, 0);
  SetParam(kCompBypass, 0);
  const Stereo out = Process(in, 300);
  for (size_t i = 0; i < in.l.size(); ++i)
  {
    ASSERT_TRUE(BitEqual(out.l[i], in.l[i])) << i;
    ASSERT_TRUE(BitEqual(out.r[i], in.r[i])) << i;
  }
  EXPECT_EQ(plugin.GetLatency(), 0);
  EXPECT_EQ(TakeMeter(), 0.0);
}

TEST_F(ProcessorTest, ReportedLatencyFollowsTheSwitchesAtTheEndOfTheBlock)
{
  struct Case
  {
    int eq;
    int comp;
    int oversampling;
    int latency;
  };
  const Case cases[] = {{1, 1, 0, 16}, {0, 1, 0, 0}, {0, 1, 1, 64}, {1, 0, 1, 80}, {1, 1, 1, 80}, {0, 0, 1, 0}};
  const Stereo in = Sine(kFs, 440.0, 0.1, 64);
  for (const auto& c : cases)
  {
    SetParam(kEqBypass, c.eq);
    SetParam(kCompBypass, c.comp);
    SetParam(kOversampling, c.oversampling);
    EXPECT_EQ(plugin.ProcessingLatency(), c.latency) << c.eq << c.comp << c.oversampling;
    Process(in);
    EXPECT_EQ(plugin.GetLatency(), c.latency) << c.eq << c.comp << c.oversampling;
  }
}

TEST_F(ProcessorTest, LatencyQueryAnswersWithoutRendering)
{
  Process(Sine(kFs, 100.0, 0.9, 2000));
  TakeMeter();
  SetParam(kOversampling, 1);
  EXPECT_EQ(plugin.ProcessingLatency(), 80);
  EXPECT_EQ(plugin.GetLatency(), 16); // the next block reports it
  EXPECT_EQ(TakeMeter(), -1.0);       // nothing rendered, nothing published
}

TEST_F(ProcessorTest, SilenceInGivesTheTransformedOffsetOut)
{
  const Stereo out = Process(Stereo{std::vector<double>(256, 0.0), std::vector<double>(256, 0.0)});
  bool anyNonZero = false;
  for (size_t i = 0; i < out.l.size(); ++i)
  {
    ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i]));
    anyNonZero = anyNonZero || out.l[i] != 0.0;
    EXPECT_LT(std::fabs(out.l[i]), 1e-3);
  }
  EXPECT_TRUE(anyNonZero);
}

TEST_F(ProcessorTest, OutputDoesNotDependOnTheBlockSize)
{
  SetParam(kThreshold, -15);
  SetParam(kOversampling, 1);
  SetParam(kPreampModel, 1);
  const Stereo in = Sine(kFs, 220.0, 0.8, 3000);
  const Stereo reference = ProcessFresh(in, 512);
  for (int blockSize : {1, 7, 64, 4096})
  {
    const Stereo out = ProcessFresh(in, blockSize);
    for (size_t i = 0; i < in.l.size(); ++i)
      ASSERT_TRUE(BitEqual(out.l[i], reference.l[i]) && BitEqual(out.r[i], reference.r[i]))
        << "block size " << blockSize << " frame " << i;
  }
}

TEST_F(ProcessorTest, CompressionAloneDoesNotDependOnTheBlockSize)
{
  // With the equaliser out nothing rounds the compressor's output to single precision, so the gain's last bit
  // reaches the output: the first frame of a block must be computed as any other.
  SetParam(kEqBypass, 0);
  SetParam(kThreshold, -20);
  SetParam(kRatio, 5);
  Stereo in = Sine(kFs, 220.0, 0.5, 6000);
  uint32_t seed = 1;
  for (size_t i = 0; i < in.l.size(); ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    in.l[i] = (0.1 + 0.8 * (0.5 + 0.5 * std::sin(static_cast<double>(i) * 0.002))) * (seed / 4294967296.0 - 0.5);
    in.r[i] = 0.7 * in.l[i];
  }
  const Stereo reference = ProcessFresh(in, 512);
  for (int blockSize : {1, 7, 64})
  {
    const Stereo out = ProcessFresh(in, blockSize);
    for (size_t i = 0; i < in.l.size(); ++i)
      ASSERT_TRUE(BitEqual(out.l[i], reference.l[i]) && BitEqual(out.r[i], reference.r[i]))
        << "block size " << blockSize << " frame " << i;
  }
}

TEST_F(ProcessorTest, GlidesDoNotDependOnTheBlockSize)
{
  // Controls turned after the first 1000 frames glide through the rest, which the host cuts in various ways.
  const int head = 1000, frames = 9000;
  const Stereo in = Sine(kFs, 220.0, 0.5, frames);
  const Stereo first{{in.l.begin(), in.l.begin() + head}, {in.r.begin(), in.r.begin() + head}};
  const Stereo rest{{in.l.begin() + head, in.l.end()}, {in.r.begin() + head, in.r.end()}};
  const Settings turns = {{kInput, 9.0},     {kOutput, -4.0},   {kMidGain, -5.0},   {kMidFreq, 3.0},
                          {kLowFreq, 60.0},  {kLowBoost, 6.0},  {kHighGain, 4.0},   {kHighFreq, 8.0},
                          {kHighpass, 80.0}, {kHighAtten, 3.0}, {kThreshold, -20.0}};
  for (int oversampling : {0, 1})
  {
    SetParam(kOversampling, oversampling);
    Settings settings;
    for (int i = 0; i < kNumUserParams; ++i)
      settings.emplace_back(i, plugin.ParamRecord(i)->Value());
    auto render = [&](int blockSize, bool glide) {
      return RenderTurns(settings, turns, glide, first, rest, blockSize);
    };
    const Stereo reference = render(512, true);
    for (int blockSize : {1, 7, 64, 4096})
    {
      const Stereo out = render(blockSize, true);
      for (size_t i = 0; i < rest.l.size(); ++i)
        ASSERT_TRUE(BitEqual(out.l[i], reference.l[i]) && BitEqual(out.r[i], reference.r[i]))
          << "oversampling " << oversampling << " block size " << blockSize << " frame " << i;
    }
    // The controls did glide: from the start, the new settings give another output.
    EXPECT_GT(std::fabs(render(512, false).l[100] - reference.l[100]), 1e-3);
  }
}

TEST_F(ProcessorTest, AGlideEndsOnTheDesignOfItsTarget)
{
  // A glide reaches its target's bits and the section keeps the target's design from then on: once the
  // histories have forgotten the glide, the output is the one of the same setting made before the start.
  const int head = 1000, frames = 72000, tail = 4800;
  Stereo in{std::vector<double>(frames), std::vector<double>(frames)};
  for (int i = 0; i < frames; ++i)
  {
    const double t = i / kFs;
    in.l[size_t(i)] = 0.2 * std::sin(2.0 * M_PI * 55.0 * t) + 0.2 * std::sin(2.0 * M_PI * 700.0 * t) +
                      0.1 * std::sin(2.0 * M_PI * 9000.0 * t);
    in.r[size_t(i)] = 0.2 * std::sin(2.0 * M_PI * 140.0 * t) + 0.1 * std::sin(2.0 * M_PI * 3100.0 * t);
  }
  const Stereo first{{in.l.begin(), in.l.begin() + head}, {in.r.begin(), in.r.begin() + head}};
  const Stereo rest{{in.l.begin() + head, in.l.end()}, {in.r.begin() + head, in.r.end()}};
  // The high-pass rounds its input and output to single precision: rounding differences stay at that level.
  const struct
  {
    Settings turns;
    double tolerance;
  } cases[] = {{{{kHighpass, 80.0}}, 1e-6},
               {{{kLowFreq, 30.0}, {kLowBoost, 6.0}}, 1e-12},
               {{{kHighAtten, 8.0}, {kHighAttenFreq, 10.0}}, 1e-12},
               {{{kHighGain, 5.0}, {kHighFreq, 5.0}}, 1e-12},
               {{{kHighGain, -4.0}}, 1e-12},
               {{{kMidGain, 6.0}, {kMidFreq, 1.5}}, 1e-12},
               {{{kMidFreq, 4.0}}, 1e-12}};
  for (const auto& [turns, tolerance] : cases)
  {
    const Settings settings = {{kMidGain, 3.0}}; // the bell is the identity at 0 dB
    const Stereo glided = RenderTurns(settings, turns, true, first, rest, 256),
                 set = RenderTurns(settings, turns, false, first, rest, 256);
    double worst = 0.0;
    for (size_t i = rest.l.size() - tail; i < rest.l.size(); ++i)
      worst = std::max({worst, std::fabs(glided.l[i] - set.l[i]), std::fabs(glided.r[i] - set.r[i])});
    EXPECT_LT(worst, tolerance) << "control " << turns[0].first;
    // The glide did move the sound.
    EXPECT_GT(std::fabs(glided.l[200] - set.l[200]) + std::fabs(glided.r[200] - set.r[200]), 1e-6)
      << "control " << turns[0].first;
  }
}

TEST_F(ProcessorTest, MappingWritesTheTargetsOfTheControls)
{
  struct Case
  {
    int index;
    double value;
    int smoother;
    double target;
  };
  const Case cases[] = {
    {kInput, 0, kSmoothInputGain, std::pow(10.0, 6.0 / 20.0)},
    {kInput, -24, kSmoothInputGain, std::pow(10.0, -24.0 / 20.0)},
    {kInput, 24, kSmoothInputGain, std::pow(10.0, 36.0 / 20.0)},
    {kOutput, -6, kSmoothOutputGain, std::pow(10.0, -6.0 / 20.0)},
    {kHighpass, 20, kSmoothHighpass, 1.0},
    {kHighpass, 800, kSmoothHighpass, 100.0},
    {kLowBoost, 10, kSmoothLowBoost, 0.9},
    {kLowAtten, 0, kSmoothLowAtten, 0.01},
    {kLowFreq, 20, kSmoothLowFreq, 10.0},
    {kLowFreq, 100, kSmoothLowFreq, 1.0},
    {kMidFreq, 1.5, kSmoothMidFreq, 1500.0},
    {kHighGain, 0, kSmoothHighGain, 0.5},
    {kHighFreq, 15, kSmoothHighFreq, 1.0},
    {kHighAtten, 10, kSmoothHighAtten, 0.99},
    {kHighAttenFreq, 5, kSmoothHighAttenFreq, 10.0},
  };
  for (const auto& c : cases)
  {
    SetParam(c.index, c.value);
    EXPECT_NEAR(plugin.SmootherTarget(c.smoother), c.target, 1e-12 * std::fabs(c.target)) << c.index << " " << c.value;
  }
}

TEST_F(ProcessorTest, ResetStartsEverySmootherAtItsTarget)
{
  Process(Sine(kFs, 300.0, 0.5, 100));
  SetParam(kInput, 12);
  SetParam(kMidGain, -7);
  SetParam(kHighpass, 400);
  plugin.ResetProcessing();
  plugin.ResetProcessing(); // twice is the same as once
  for (int k = 0; k < kNumSmoothers; ++k)
    EXPECT_EQ(plugin.Smoother(k).state, plugin.SmootherTarget(k)) << k;
  EXPECT_EQ(plugin.Compressor().envelope, 0.0);
  EXPECT_EQ(plugin.Compressor().ratio, 10.0);
}

TEST_F(ProcessorTest, InputGainGlidesFourStepsPerSampleOrTwelveWithOversampling)
{
  const double g = std::exp(-2.0 * M_PI / (0.1 * kFs));
  for (int oversampling : {0, 1})
  {
    SetParam(kOversampling, oversampling);
    SetParam(kInput, 0);
    SetParam(kOutput, 0);
    Process(Sine(kFs, 300.0, 0.1, 10));
    plugin.ResetProcessing();
    SetParam(kInput, 12);
    SetParam(kOutput, 12);
    const double inputDistance = plugin.SmootherTarget(kSmoothInputGain) - plugin.Smoother(kSmoothInputGain).state;
    const double outputDistance = plugin.SmootherTarget(kSmoothOutputGain) - plugin.Smoother(kSmoothOutputGain).state;
    const int n = 10;
    Process(Sine(kFs, 300.0, 0.1, n));
    const double inputLeft = plugin.SmootherTarget(kSmoothInputGain) - plugin.Smoother(kSmoothInputGain).state;
    const double outputLeft = plugin.SmootherTarget(kSmoothOutputGain) - plugin.Smoother(kSmoothOutputGain).state;
    EXPECT_NEAR(inputLeft / inputDistance, std::pow(g, n * (oversampling ? 12 : 4)), 1e-9);
    EXPECT_NEAR(outputLeft / outputDistance, std::pow(g, n * 2), 1e-9);
  }
}

TEST_F(ProcessorTest, SmallSignalsPassTheChainAtTheClipperTrimWithTheShaperOffset)
{
  // EQ out, threshold at its top: the chain is the clipper (the emphasis pair cancels; the sine clip's slope
  // at 0, 0.785 / sin(0.785), and the -0.5 dB trim), the preamp at unity for small signals followed by the
  // Solid State shaper, linear near 0 with the slope c1 - 3 c3 + 5 c5 - 7 c7 of its odd Chebyshev terms and
  // the offset H(0) = -c2 + c4 - c6 + c8; no gain reduction, unity output.
  SetParam(kEqBypass, 0);
  SetParam(kThreshold, 10);
  plugin.ResetProcessing();
  const Stereo in = Sine(kFs, 1000.0, 1e-3, 2000);
  const Stereo out = Process(in);
  const double shaperSlope = 1.0 - 3.0 * 2.044e-4 + 5.0 * 1.755e-4 - 7.0 * 1.714e-4;
  const double gain = 0.785 / std::sin(0.785) * std::pow(10.0, -0.05) * shaperSlope;
  const double offset = -3.83e-5 - 2.233e-5 - 2.371e-5 + 1.889e-5;
  for (size_t i = 100; i < in.l.size(); ++i)
    ASSERT_NEAR(out.l[i], gain * in.l[i] + offset, 2e-9) << i;
}

TEST_F(ProcessorTest, OversamplingDelaysByTheReportedLatency)
{
  SetParam(kEqBypass, 0);
  SetParam(kThreshold, 10);
  const Stereo in = Sine(kFs, 150.0, 0.05, 4000);
  const Stereo base = Process(in);
  SetParam(kOversampling, 1);
  plugin.ResetProcessing();
  const Stereo over = Process(in);
  ASSERT_EQ(plugin.GetLatency(), 64);
  for (size_t i = 500; i + 64 < in.l.size(); ++i)
    ASSERT_NEAR(over.l[i + 64], base.l[i], 2e-4) << i;
}

TEST_F(ProcessorTest, EqualiserKeepsThePolarity)
{
  const Stereo in = Sine(kFs, 1000.0, 0.05, 4800);
  SetParam(kThreshold, 10);
  SetParam(kEqBypass, 0);
  const Stereo dry = Process(in);
  SetParam(kEqBypass, 1);
  const Stereo wet = Process(in);
  double correlation = 0.0, energyDry = 0.0, energyWet = 0.0;
  for (size_t i = 1000; i + 16 < in.l.size(); ++i)
  {
    correlation += dry.l[i] * wet.l[i + 16];
    energyDry += dry.l[i] * dry.l[i];
    energyWet += wet.l[i + 16] * wet.l[i + 16];
  }
  EXPECT_GT(correlation / std::sqrt(energyDry * energyWet), 0.9);
}

TEST_F(ProcessorTest, CompressorReducesLoudSignalsAndDrivesTheMeter)
{
  SetParam(kThreshold, -20);
  SetParam(kRatio, 6);
  const Stereo in = Sine(kFs, 200.0, 0.5, 24000);
  const Stereo squeezed = Process(in);
  const double meterIn = TakeMeter();
  SetParam(kCompBypass, 0);
  const Stereo open = Process(in);
  const double meterOut = TakeMeter();

  auto rms = [](const std::vector<double>& x) {
    double sum = 0.0;
    for (size_t i = x.size() / 2; i < x.size(); ++i)
      sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() / 2));
  };
  EXPECT_LT(rms(squeezed.l), 0.5 * rms(open.l));
  EXPECT_GT(meterIn, 0.3);
  EXPECT_LT(meterOut, meterIn); // falling toward 0 with the section out
  EXPECT_EQ(plugin.Compressor().slope, 1.0 - 1.0 / 100.0);
}

TEST_F(ProcessorTest, UnknownListIndexLeavesTheSlotAlone)
{
  SetParam(kRatio, 0);
  plugin.OnParamChange(kMeter);
  plugin.OnParamChange(99);
  compressor configured;
  plugin.ConfigureCompressor(configured);
  EXPECT_EQ(configured.ratio, 1.5);
}

// The settings a caller reads through ConfigureCompressor are the ones the stage gives its compressor.
TEST_F(ProcessorTest, ConfiguredCompressorMatchesTheStageAfterOneSample)
{
  struct Case
  {
    double threshold;
    double ratio;
    int model;
    double attack;
    double release;
    double kneeWidth;
  };
  const Case cases[] = {{-20, 3, 0, 0, 2, 25.0}, {-20, 6, 1, 2, 0, 5.0}, {10, 0, 0, 1, 1, -5.0}};
  for (const auto& c : cases)
  {
    SetParam(kThreshold, c.threshold);
    SetParam(kRatio, c.ratio);
    SetParam(kCompModel, c.model);
    SetParam(kAttack, c.attack);
    SetParam(kRelease, c.release);
    plugin.ResetProcessing();
    compressor configured;
    configured.setup(10.0, 100.0, 0.0, kFs);
    plugin.ConfigureCompressor(configured);
    Process(Sine(kFs, 100.0, 0.1, 1));
    const compressor& stage = plugin.Compressor();
    EXPECT_EQ(configured.thresholdDb, stage.thresholdDb) << c.threshold;
    EXPECT_EQ(configured.ratio, stage.ratio) << c.ratio;
    EXPECT_EQ(configured.kneeFactor, stage.kneeFactor) << c.model;
    EXPECT_DOUBLE_EQ(configured.kneeWidth, c.kneeWidth) << c.threshold << " " << c.model;
    EXPECT_EQ(configured.attackCoef, stage.attackCoef) << c.attack;
    EXPECT_EQ(configured.releaseCoef, stage.releaseCoef) << c.release;
  }
}

TEST_F(ProcessorTest, MonoRenderMatchesTheLeftChannelOfAStereoRunWithASilentRight)
{
  Stereo in = Sine(kFs, 330.0, 0.6, 2048);
  for (auto& x : in.l)
    x = static_cast<float>(x); // what a 32-bit host can deliver
  std::fill(in.r.begin(), in.r.end(), 0.0);
  const Stereo stereo = Process(in, 256);

  Zelvarin mono{iplug::InstanceInfo{}};
  mono.SetChannelConnections(1, 1);
  mono.SetSampleRate(kFs);
  mono.ResetProcessing();
  std::vector<float> hostIn(256), hostOut(256);
  for (size_t start = 0; start < in.l.size(); start += 256)
  {
    for (size_t i = 0; i < 256; ++i)
      hostIn[i] = static_cast<float>(in.l[start + i]);
    const float* ins[1] = {hostIn.data()};
    float* outs[1] = {hostOut.data()};
    mono.Render(ins, outs, 256);
    for (size_t i = 0; i < 256; ++i)
      ASSERT_EQ(hostOut[i], static_cast<float>(stereo.l[start + i])) << start + i;
  }
}

TEST_F(ProcessorTest, LongerRenderBlockGrowsTheBufferAndResets)
{
  SetParam(kInput, 10);
  std::vector<double> l(1500, 0.1), r(1500, 0.1), ol(1500), orr(1500);
  const double* ins[2] = {l.data(), r.data()};
  double* outs[2] = {ol.data(), orr.data()};
  plugin.Render(ins, outs, 1500);
  EXPECT_EQ(plugin.GetBlockSize(), 1500);
  for (double v : ol)
    ASSERT_TRUE(std::isfinite(v));
}

// A render call longer than the render buffers is processed in parts: the same samples as the same audio
// handed over in shorter calls (each instance raises its block size, and resets, at its first call).
TEST_F(ProcessorTest, RenderLongerThanItsBuffersIsTheSameAsShorterCalls)
{
  constexpr int kFrames = 3 * iplug::IPlugProcessor::kMaxRenderFrames + 123;
  const Stereo in = Sine(kFs, 440.0, 0.9, kFrames);
  auto render = [&](std::initializer_list<int> calls) {
    Zelvarin p{iplug::InstanceInfo{}};
    p.SetChannelConnections(2, 2);
    p.SetSampleRate(kFs);
    p.ParamRecord(kInput)->Set(10.0);
    p.OnParamChange(kInput);
    p.ResetProcessing();
    Stereo out{std::vector<double>(kFrames), std::vector<double>(kFrames)};
    int at = 0;
    for (int n : calls)
    {
      const double* ins[2] = {in.l.data() + at, in.r.data() + at};
      double* outs[2] = {out.l.data() + at, out.r.data() + at};
      p.Render(ins, outs, n);
      at += n;
    }
    EXPECT_EQ(at, kFrames);
    return out;
  };
  const Stereo whole = render({kFrames});
  for (const auto& calls : {std::initializer_list<int>{iplug::IPlugProcessor::kMaxRenderFrames + 1, kFrames - 4097},
                            std::initializer_list<int>{5000, 7000, kFrames - 12000}})
  {
    const Stereo parts = render(calls);
    for (int i = 0; i < kFrames; ++i)
    {
      ASSERT_EQ(parts.l[static_cast<size_t>(i)], whole.l[static_cast<size_t>(i)]) << i;
      ASSERT_EQ(parts.r[static_cast<size_t>(i)], whole.r[static_cast<size_t>(i)]) << i;
    }
  }
}

} // namespace

namespace {

TEST_F(ProcessorTest, BadHostSamplesCountAsSilenceOrTheLargestSample)
{
  // Bad samples in a real signal: the output is exactly that of the signal with those samples replaced
  // (non-finite by 0, huge by the largest sample the chain takes), so it stays finite and follows the
  // input again as soon as they end.
  const Stereo clean = Sine(kFs, 440.0, 0.5, 4096);
  Stereo bad = clean, replaced = clean;
  const struct
  {
    size_t at;
    double value;
    double becomes;
  } hits[] = {
    {100, std::nan(""), 0.0}, {101, HUGE_VAL, 0.0}, {500, -HUGE_VAL, 0.0}, {900, 1e300, 1e6}, {901, -4e38, -1e6},
  };
  for (const auto& h : hits)
  {
    bad.l[h.at] = bad.r[h.at + 7] = h.value;
    replaced.l[h.at] = replaced.r[h.at + 7] = h.becomes;
  }
  for (int oversampling : {0, 1})
  {
    SetParam(kOversampling, oversampling);
    plugin.ResetProcessing();
    const Stereo expected = ProcessFresh(replaced);
    const Stereo out = ProcessFresh(bad);
    for (size_t i = 0; i < out.l.size(); ++i)
    {
      ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
      ASSERT_TRUE(BitEqual(out.l[i], expected.l[i]) && BitEqual(out.r[i], expected.r[i])) << i;
    }
  }
}

} // namespace

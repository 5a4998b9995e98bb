// A strip left idle, in silence or with nothing to reduce, keeps no subnormal number anywhere in its state:
// without flush-to-zero (the file tool, the Python package, hosts that leave it off) each step on one costs the
// processor's slow path. Its visible state is checked directly, and everything else through the floating-point
// flags of a further second: nothing in the chain may produce a subnormal (underflow) or, on x86, take one in.
#include "Engine.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

using namespace zelvarin;

namespace {

bool NormalOrZero(double v) { return v == 0.0 || std::fabs(v) >= DBL_MIN; }

// Processes frames of stereo at the engine's rate in blocks of 256: a tone that makes the compressor work, or
// silence.
void Play(Engine& engine, double seconds, bool tone)
{
  constexpr int kBlock = 256;
  std::vector<float> l(kBlock), r(kBlock);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {l.data(), r.data()};
  const auto frames = static_cast<long>(seconds * engine.SampleRate());
  for (long f = 0; f < frames; f += kBlock)
  {
    for (int i = 0; i < kBlock; ++i)
    {
      const double t = static_cast<double>(f + i) / engine.SampleRate();
      l[static_cast<size_t>(i)] = tone ? static_cast<float>(0.7 * std::sin(2 * M_PI * 220.0 * t)) : 0.0f;
      r[static_cast<size_t>(i)] = tone ? static_cast<float>(0.5 * std::sin(2 * M_PI * 330.0 * t)) : 0.0f;
    }
    engine.Process(in, out, kBlock);
  }
}

TEST(IdleState, HoldsNoSubnormalAfterSilenceOrIdleCompression)
{
  struct Case
  {
    const char* name;
    std::vector<std::pair<int, double>> settings;
    bool tone; // a tone all along (nothing to reduce at the default threshold), else a second of it, then silence
  };
  const std::vector<std::pair<int, double>> working = {
    {kInput, 6}, {kThreshold, -15}, {kRatio, 2}, {kPreampModel, 1}, {kLowBoost, 3}, {kMidGain, 3}, {kHighGain, 3}};
  std::vector<std::pair<int, double>> oversampled = working;
  oversampled.push_back({kOversampling, 1});
  const Case cases[] = {
    {"default settings, a tone the compressor leaves alone", {}, true},
    {"default settings, then silence", {}, false},
    {"working settings with oversampling, then silence", oversampled, false},
    {"tube compressor at mix 0, compressor out, then silence",
     {{kCompModel, 1}, {kCompMix, 0}, {kCompBypass, 0}, {kThreshold, -20}},
     false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The lowest rate, so that the meter's fall from full scale (46 s to the subnormals) takes fewest frames.
    Engine engine;
    ASSERT_TRUE(engine.Prepare(22050.0, 2, 256));
    for (const auto& [index, value] : c.settings)
      engine.SetParameter(index, value);
    Play(engine, 1.0, true);
    Play(engine, 48.0, c.tone);

    EXPECT_TRUE(NormalOrZero(engine.MeterBallistics())) << engine.MeterBallistics();
    EXPECT_TRUE(NormalOrZero(engine.Compressor().envelope)) << engine.Compressor().envelope;
    for (int k = 0; k < kNumSmoothers; ++k)
      EXPECT_TRUE(NormalOrZero(engine.Smoother(k).state)) << "smoother " << k;

    std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() & ~0x3fu); // the flags, among them "denormal operand", which <cfenv> does not name
#endif
    Play(engine, 1.0, c.tone);
    EXPECT_FALSE(std::fetestexcept(FE_UNDERFLOW)) << "a subnormal was produced";
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_FALSE(_mm_getcsr() & 0x2u) << "a subnormal was taken in";
#endif
  }
}

} // namespace

#pragma once
// The module loaded once per test program through our host harness; each test makes its own instances.

#include "AAXHostHarness.h"
#include "IPlugAAX.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::harness::testing {

class HostTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (sHost)
      return;
    sHost = new Host(ZELVARIN_AAX_MODULE_PATH);
    std::string error;
    ASSERT_TRUE(sHost->Load(&error)) << error;
    ASSERT_EQ(sHost->Startup(), AAX_SUCCESS);
    ASSERT_EQ(sHost->Register(), AAX_SUCCESS);
  }

  static Host& TheHost() { return *sHost; }

  static std::unique_ptr<Instance> Make(int nChannels = 2, double sampleRate = 48000.0)
  {
    AAX_Result r = -1;
    auto instance = sHost->CreateInstance(nChannels, sampleRate, &r);
    EXPECT_EQ(r, AAX_SUCCESS);
    return instance;
  }

  // The plug-in object behind an instance, to look at what its editor would receive.
  static iplug::IPlugAAX& Plug(Instance& instance) { return *static_cast<iplug::IPlugAAX*>(instance.Effect()); }

  static std::string ID(int paramIdx) { return std::to_string(paramIdx + 1); }

public:
  // Signal helpers, also for the tests' own helpers outside the fixture.
  static std::vector<std::vector<float>> Noise(int nChannels, int nFrames, unsigned seed, float level = 0.5f)
  {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<std::vector<float>> x(static_cast<size_t>(nChannels), std::vector<float>(static_cast<size_t>(nFrames)));
    for (auto& ch : x)
      for (float& v : ch)
        v = dist(rng);
    return x;
  }

  // Renders `input` in blocks of `block` frames; returns the output.
  static std::vector<std::vector<float>> RenderBlocks(Instance& instance, const std::vector<std::vector<float>>& input,
                                                      int block)
  {
    std::vector<std::vector<float>> out = input;
    const int n = static_cast<int>(input[0].size());
    std::vector<std::vector<float>> inCopy = input;
    for (int start = 0; start < n; start += block)
    {
      const int len = std::min(block, n - start);
      float* in[2] = {};
      float* o[2] = {};
      for (size_t ch = 0; ch < input.size(); ++ch)
      {
        in[ch] = inCopy[ch].data() + start;
        o[ch] = out[ch].data() + start;
      }
      instance.Render(in, o, len);
    }
    return out;
  }

private:
  static inline Host* sHost = nullptr;
};

} // namespace zelvarin::harness::testing

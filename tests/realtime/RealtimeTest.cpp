// Real-time safety of every door, proven with the real-time check (rtcheck.cpp, loaded with LD_PRELOAD):
// each host below marks only its process call (CLAP's process, VST3's process, LV2's run, the module's
// render), and inside those marks the plug-in may not allocate or free, lock or wait, or touch a file.
// The hosts drive the plug-ins as hosts do: parameter automation (events at offsets inside the blocks, or
// between them), the host's bypass switched on and off, states loaded between blocks, blocks of odd
// lengths up to the maximum, and sample-rate changes. First, the check is seen to catch calls it is
// made to see.

#include "ClapHost.h"
#include "HostFixture.h"
#include "Lv2Host.h"
#include "RealtimeCheck.h"
#include "RealtimeHosts.h"
#include "Vst3Host.h"
#include "ZelvarinCLAP.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace zelvarin::test {
namespace {

const RealtimeCheck& Check()
{
  const RealtimeCheck* check = RealtimeCheck::Find();
  if (!check)
  {
    std::fprintf(stderr, "the real-time check is not loaded: run with LD_PRELOAD naming librtcheck.so\n");
    std::abort();
  }
  return *check;
}

// The lengths of the blocks a host hands over, up to the maximum it announced.
constexpr uint32_t kMaxBlock = 1024;
constexpr uint32_t kBlocks[] = {1, 7, 256, 333, kMaxBlock, 64, 0, 2, 1000, 511};
constexpr double kRates[] = {44100.0, 96000.0, 22050.0, 192000.0};

// Counts inside the marks over a scenario, with the report when there were any.
void ExpectNoCalls(const char* what)
{
  const RealtimeCheck& check = Check();
  EXPECT_EQ(check.count(ZELVARIN_RT_ALL), 0u) << what << ": " << check.Report();
}

// ---------------------------------------------------------------------------------------------------------
// The check itself

struct Planted
{
  const char* function;
  int kind;
  std::function<void()> call;
};

TEST(RealtimeCheck, CountsTheCallsMadeInsideTheMarksOnly)
{
  // Through pointers that the compiler cannot see through, so that no pair of calls is optimised away.
  static void* (*volatile allocate)(size_t) = &std::malloc;
  static void (*volatile release)(void*) = &std::free;
  static std::mutex mutex;
  const std::vector<Planted> planted = {
    {"malloc", ZELVARIN_RT_Alloc, [] { release(allocate(64)); }},
    {"operator_new", ZELVARIN_RT_Alloc, [] { std::vector<int> v(100, 1); }},
    {"pthread_mutex_lock", ZELVARIN_RT_Lock, [] { std::lock_guard<std::mutex> lock(mutex); }},
    {"fopen", ZELVARIN_RT_File,
     [] {
       if (FILE* f = std::fopen("/dev/null", "w"))
         std::fclose(f);
     }},
    {"write", ZELVARIN_RT_File,
     [] {
       const int fd = ::open("/dev/null", O_WRONLY);
       EXPECT_EQ(::write(fd, "x", 1), 1);
       ::close(fd);
     }},
  };
  const RealtimeCheck& check = Check();
  for (const Planted& p : planted)
  {
    check.reset();
    p.call(); // outside the marks: not counted
    EXPECT_EQ(check.count(ZELVARIN_RT_ALL), 0u) << p.function << ": " << check.Report();
    {
      RealtimeScope scope(check);
      p.call();
    }
    EXPECT_GE(check.count(p.kind), 1u) << p.function;
    EXPECT_NE(check.Report().find(p.function), std::string::npos) << check.Report();
    EXPECT_NE(check.Report().find("realtime_tests"), std::string::npos)
      << "the report names where the call came from: " << check.Report();
  }
  check.reset();
}

// ---------------------------------------------------------------------------------------------------------
// CLAP

TEST(RealtimeClap, ProcessMakesNoCallUnderAutomationBypassStateLoadsAndRateChanges)
{
  static ClapLibrary library(ZELVARIN_CLAP_FILE);
  ASSERT_NE(library.factory, nullptr);
  const RealtimeCheck& check = Check();
  for (const char* id : {clap::kMonoId, clap::kStereoId})
  {
    check.reset();
    {
      // Making an instance allocates inside the plug-in binary, and the check sees it there.
      RealtimeScope scope(check);
      ClapTestHost made(library, id);
    }
    EXPECT_GT(check.count(ZELVARIN_RT_Alloc), 0u);
    EXPECT_NE(check.Report().find("Zelvarin.clap"), std::string::npos) << check.Report();

    ClapTestHost host(library, id);
    ASSERT_NE(host.plugin, nullptr) << id;
    const uint32_t channels = std::strstr(id, "mono") ? 1 : 2;
    std::vector<clap_param_info_t> params(host.params->count(host.plugin));
    for (uint32_t i = 0; i < params.size(); ++i)
      ASSERT_TRUE(host.params->get_info(host.plugin, i, &params[i]));

    // Two states to load while running: the defaults, and one with oversampling and other settings.
    const std::vector<uint8_t> defaults = host.Save();
    const std::vector<uint8_t> other = SaveWithSettingsAt(host, params, 0.7);
    ASSERT_FALSE(defaults.empty());

    std::mt19937 rng(1);
    Signal signal(kMaxBlock);
    OutputEvents sent;
    sent.events.reserve(1 << 16); // the host's list must not grow inside the marks
    check.reset();
    for (double rate : kRates)
    {
      ASSERT_TRUE(host.Activate(rate, kMaxBlock));
      host.plugin->start_processing(host.plugin);
      for (int b = 0; b < 40; ++b)
      {
        const uint32_t n = kBlocks[b % std::size(kBlocks)];
        InputEvents events;
        events.events.reserve(64);
        for (uint32_t e = 0; e < 6 && n > 0; ++e)
        {
          const auto& p = params[rng() % params.size()];
          if (p.flags & CLAP_PARAM_IS_READONLY)
            continue;
          const double v =
            p.min_value + std::uniform_real_distribution<double>(0.0, 1.0)(rng) * (p.max_value - p.min_value);
          events.Add(std::min<uint32_t>(n - 1, e * n / 6), p.id, v);
        }
        std::sort(events.events.begin(), events.events.end(),
                  [](const auto& a, const auto& c) { return a.header.time < c.header.time; });
        if (b % 5 == 0)
          events.Add(0, clap::kBypassId, (b / 5) % 2 ? 1.0 : 0.0);
        if (b % 9 == 4)
        {
          ASSERT_TRUE(host.Load(b % 2 ? other : defaults));
        }
        sent.events.clear();
        float* in[2] = {signal.in[0].data(), signal.in[1].data()};
        float* out[2] = {signal.out[0].data(), signal.out[1].data()};
        double* in64[2] = {signal.in64[0].data(), signal.in64[1].data()};
        double* out64[2] = {signal.out64[0].data(), signal.out64[1].data()};
        RealtimeScope scope(check);
        if (b % 4 == 3)
          host.ProcessBlock(in64, out64, channels, n, events, &sent);
        else
          host.ProcessBlock(in, out, channels, n, events, &sent);
      }
      host.plugin->stop_processing(host.plugin);
      host.Deactivate();
    }
    ExpectNoCalls(id);
  }
}

// ---------------------------------------------------------------------------------------------------------
// VST3

TEST(RealtimeVst3, ProcessMakesNoCallUnderAutomationBypassStateLoadsAndRateChanges)
{
  static vst3::test::Module module;
  const RealtimeCheck& check = Check();
  for (int channels : {1, 2})
  {
    vst3::test::Instance instance(module);
    const std::vector<uint8_t> defaults = instance.State();
    const std::vector<uint8_t> other = ProcessedStateWithSettingsAt(instance, channels, kMaxBlock, 0.7);
    ASSERT_FALSE(other.empty());

    std::mt19937 rng(2);
    Signal signal(kMaxBlock);
    FixedChanges outputs;
    check.reset();
    for (double rate : kRates)
    {
      for (int sampleSize : {V3_SAMPLE_32, V3_SAMPLE_64})
      {
        ASSERT_TRUE(instance.Setup(channels, rate, static_cast<int>(kMaxBlock), sampleSize));
        for (int b = 0; b < 30; ++b)
        {
          const int n = static_cast<int>(kBlocks[b % std::size(kBlocks)]);
          vst3::test::ParamChanges changes;
          for (int e = 0; e < 6 && n > 0; ++e)
            changes.Add(vst3::ParamId(static_cast<int>(rng() % kNumUserParams)), std::min(n - 1, e * n / 6),
                        std::uniform_real_distribution<double>(0.0, 1.0)(rng));
          if (b % 5 == 0)
            changes.Add(vst3::kBypassId, 0, (b / 5) % 2 ? 1.0 : 0.0);
          if (b % 9 == 4)
          {
            ASSERT_EQ(instance.SetState(b % 2 ? other : defaults), V3_OK);
          }
          outputs.Clear();
          RealtimeScope scope(check);
          if (sampleSize == V3_SAMPLE_64)
          {
            double* in[2] = {signal.in64[0].data(), signal.in64[1].data()};
            double* out[2] = {signal.out64[0].data(), signal.out64[1].data()};
            instance.Process(in, out, 0, n, &changes, reinterpret_cast<vst3::test::ParamChanges*>(&outputs));
          }
          else
          {
            float* in[2] = {signal.in[0].data(), signal.in[1].data()};
            float* out[2] = {signal.out[0].data(), signal.out[1].data()};
            instance.Process(in, out, 0, n, &changes, reinterpret_cast<vst3::test::ParamChanges*>(&outputs));
          }
        }
        instance.P()->set_processing(instance.processor, 0);
        instance.Activate(false);
      }
    }
    ExpectNoCalls(channels == 1 ? "mono" : "stereo");
  }
}

// ---------------------------------------------------------------------------------------------------------
// LV2

TEST(RealtimeLv2, RunMakesNoCallUnderAutomationBypassStateLoadsAndRateChanges)
{
  setenv("LV2_PATH", ZELVARIN_LV2_PATH, 1); // before the world is made
  const RealtimeCheck& check = Check();
  for (const char* uri : {lv2::kMonoURI, lv2::kStereoURI})
  {
    // A state with the editor at another size and other settings, to restore while running.
    LilvState* state = OtherLv2State(uri, kMaxBlock);
    ASSERT_NE(state, nullptr);

    std::mt19937 rng(3);
    check.reset();
    for (double rate : kRates)
    {
      lv2::test::Instance instance(uri, rate, static_cast<int>(kMaxBlock));
      ASSERT_TRUE(instance.ok());
      Signal signal(kMaxBlock);
      const float* in[2] = {signal.in[0].data(), signal.in[1].data()};
      float* out[2] = {signal.out[0].data(), signal.out[1].data()};
      for (int b = 0; b < 40; ++b)
      {
        const uint32_t n = kBlocks[b % std::size(kBlocks)];
        SetRandomLv2Params(instance, rng, 3);
        if (b % 5 == 0)
          instance.Control(lv2::kPortEnabled) = (b / 5) % 2 ? 0.0f : 1.0f;
        if (b % 9 == 4)
          lilv_state_restore(state, instance.lilv(), SetPortBySymbol, &instance, 0, instance.features());
        if (b % 7 == 2)
          instance.SendEditorSizeRequest();
        instance.ConnectAudio(in, out, 0);
        RealtimeScope scope(check);
        instance.RunConnected(n);
      }
    }
    lilv_state_free(state);
    ExpectNoCalls(uri);
  }
}

// ---------------------------------------------------------------------------------------------------------
// The module, through the host harness

class RealtimeModule : public harness::testing::HostTest
{
};

TEST_F(RealtimeModule, RenderMakesNoCallUnderAutomationBypassChunkLoadsAndRateChanges)
{
  const RealtimeCheck& check = Check();
  for (int channels : {1, 2})
  {
    std::vector<uint8_t> other;
    {
      auto source = Make(channels, 48000.0);
      for (int p = 0; p < kNumUserParams; ++p)
        source->UpdateParameter(ID(p).c_str(), 0.7);
      other = source->GetChunkData();
    }
    std::mt19937 rng(4);
    check.reset();
    for (double rate : kRates)
    {
      auto instance = Make(channels, rate);
      ASSERT_NE(instance, nullptr);
      const std::vector<uint8_t> defaults = instance->GetChunkData();
      constexpr int kLongBlock = 9000;
      Signal signal(kLongBlock);
      for (int b = 0; b < 40; ++b)
      {
        // Also a block longer than any before: the processor raises its block size inside the render.
        const int n = b == 20 ? kLongBlock : static_cast<int>(kBlocks[b % std::size(kBlocks)]);
        for (int e = 0; e < 3; ++e)
          instance->UpdateParameter(ID(static_cast<int>(rng() % kNumUserParams)).c_str(),
                                    std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        if (b % 5 == 0)
          instance->SetBypass((b / 5) % 2 != 0);
        if (b % 9 == 4)
        {
          ASSERT_EQ(instance->SetChunkData(b % 2 ? other : defaults), AAX_SUCCESS);
        }
        const float* in[2] = {signal.in[0].data(), signal.in[1].data()};
        float* out[2] = {signal.out[0].data(), signal.out[1].data()};
        RealtimeScope scope(check);
        instance->Render(in, out, n);
      }
    }
    ExpectNoCalls(channels == 1 ? "mono" : "stereo");
  }
}

} // namespace
} // namespace zelvarin::test

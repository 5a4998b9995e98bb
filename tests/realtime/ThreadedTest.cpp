// Every door driven in the shape of a real host: an audio thread processes block after block while another
// thread (the host's main, controller or parameter thread) loads states, sets parameters and switches the
// bypass through the calls each format gives that thread. With the real-time check loaded (LD_PRELOAD of
// librtcheck.so, plain builds), the audio thread's process calls are marked and must make no allocation,
// lock, wait or file call; without it (the sanitizer builds, ThreadSanitizer among them), the same threads
// run unmarked and the test checks that the output stays finite.
//
//   CLAP:   state.load, get_value and value_to_text on the main thread while active; the main thread's
//           edits and bypass reach the plug-in as events in the next process call.
//   VST3:   the component's set_state, the controller's set_component_state and set_parameter_normalised,
//           and get_state, on the controller thread; its edits and bypass reach process as changes.
//   LV2:    control ports, lv2:enabled, editor-size messages and state restores written between runs, the
//           host keeping the audio thread out while it writes (restore may not run beside run).
//   Module: UpdateParameter, SetBypass and SetChunkData on the parameter thread, beside Render.

#include "ClapHost.h"
#include "HostFixture.h"
#include "Lv2Host.h"
#include "RealtimeCheck.h"
#include "RealtimeHosts.h"
#include "Vst3Host.h"
#include "ZelvarinCLAP.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zelvarin::test {
namespace {

// The audio thread runs at least this many blocks, and on until the other thread has made this many rounds.
constexpr int kMinBlocks = 400;
constexpr int kMinRounds = 60;
constexpr uint32_t kMaxBlock = 512;
constexpr uint32_t kBlocks[] = {256, 1, 333, kMaxBlock, 64, 0, 7, 500};

// The check, when it is loaded; builds that must have it fail without it.
const RealtimeCheck* Check()
{
  const RealtimeCheck* check = RealtimeCheck::Find();
#ifdef ZELVARIN_RT_REQUIRED
  if (!check)
  {
    std::fprintf(stderr, "the real-time check is not loaded: run with LD_PRELOAD naming librtcheck.so\n");
    std::abort();
  }
#endif
  return check;
}

// Marks the audio thread's process call, when the check is loaded.
class Marks
{
public:
  explicit Marks(const RealtimeCheck* check) : mCheck(check)
  {
    if (mCheck)
      mCheck->enter();
  }
  ~Marks()
  {
    if (mCheck)
      mCheck->leave();
  }
  Marks(const Marks&) = delete;
  Marks& operator=(const Marks&) = delete;

private:
  const RealtimeCheck* mCheck;
};

void ResetCounts()
{
  if (const RealtimeCheck* check = Check())
    check->reset();
}

void ExpectNoCalls(const char* what)
{
  if (const RealtimeCheck* check = Check())
  {
    EXPECT_EQ(check->count(ZELVARIN_RT_ALL), 0u) << what << ": " << check->Report();
  }
}

// Values the other thread wants the audio thread to send with its next block: one slot per parameter,
// the bypass last. Lock-free, as a host's queue to its audio thread is.
class Mailbox
{
public:
  explicit Mailbox(size_t slots) : mValues(slots), mPosted(slots) {}
  void Post(size_t slot, double value)
  {
    mValues[slot].store(value, std::memory_order_relaxed);
    mPosted[slot].store(true, std::memory_order_release);
  }
  // Calls f(slot, value) for every slot posted since the last call.
  template <typename F> void Take(F f)
  {
    for (size_t slot = 0; slot < mPosted.size(); ++slot)
      if (mPosted[slot].exchange(false, std::memory_order_acquire))
        f(slot, mValues[slot].load(std::memory_order_relaxed));
  }

private:
  std::vector<std::atomic<double>> mValues;
  std::vector<std::atomic<bool>> mPosted;
};

// Runs audio(block) on a thread of its own, at least kMinBlocks times and until control(round) has run
// kMinRounds times on this thread. Returns the number of blocks.
template <typename Audio, typename Control> int RunBeside(Audio audio, Control control)
{
  std::atomic<int> rounds{0};
  std::atomic<bool> done{false};
  int blocks = 0;
  std::thread thread([&] {
    for (; blocks < kMinBlocks || rounds.load() < kMinRounds; ++blocks)
      audio(blocks);
    done = true;
  });
  for (int round = 0; !done; ++round)
  {
    control(round);
    rounds = round + 1;
    std::this_thread::yield();
  }
  thread.join();
  return blocks;
}

bool Finite(const std::vector<float>& x, uint32_t n)
{
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i]))
      return false;
  return true;
}

// The check counts the audio thread's calls inside its marks, and none of the other thread's.
TEST(RealtimeThreaded, TheCheckCountsTheMarkedAudioThreadOnly)
{
  const RealtimeCheck* check = Check();
  if (!check)
    GTEST_SKIP() << "the real-time check is not loaded";
  static void* (*volatile allocate)(size_t) = &std::malloc;
  static void (*volatile release)(void*) = &std::free;
  std::atomic<int> planted{0};
  ResetCounts();
  RunBeside(
    [&](int b) {
      Marks marks(check);
      if (b == kMinBlocks / 2)
      {
        release(allocate(64));
        ++planted;
      }
    },
    [&](int) { release(allocate(64)); }); // unmarked: not counted
  EXPECT_EQ(planted, 1);
  EXPECT_EQ(check->count(ZELVARIN_RT_Alloc), 2u) << check->Report(); // the malloc and its free
  ResetCounts();
}

// ---------------------------------------------------------------------------------------------------------
// CLAP

TEST(RealtimeThreaded, ClapProcessBesideTheMainThreadsStateLoadsEditsAndBypass)
{
  static ClapLibrary library(ZELVARIN_CLAP_FILE);
  ASSERT_NE(library.factory, nullptr);
  for (const char* id : {clap::kMonoId, clap::kStereoId})
  {
    ClapTestHost host(library, id); // made here: this thread is the main thread
    ASSERT_NE(host.plugin, nullptr) << id;
    const uint32_t channels = std::strstr(id, "mono") ? 1 : 2;
    std::vector<clap_param_info_t> params(host.params->count(host.plugin));
    for (uint32_t i = 0; i < params.size(); ++i)
      ASSERT_TRUE(host.params->get_info(host.plugin, i, &params[i]));
    const std::vector<uint8_t> defaults = host.Save();
    const std::vector<uint8_t> other = SaveWithSettingsAt(host, params, 0.7);
    ASSERT_FALSE(defaults.empty());

    for (double rate : {48000.0, 96000.0})
    {
      ASSERT_TRUE(host.Activate(rate, kMaxBlock));
      Mailbox mailbox(params.size() + 1);
      Signal signal(kMaxBlock);
      InputEvents events;
      events.events.reserve(64);
      OutputEvents sent;
      sent.events.reserve(1 << 12);
      std::atomic<bool> finite{true};
      ResetCounts();
      std::atomic<bool> started{false};
      RunBeside(
        [&](int b) {
          if (!started.exchange(true))
            host.plugin->start_processing(host.plugin);
          const uint32_t n = kBlocks[b % std::size(kBlocks)];
          events.events.clear();
          mailbox.Take([&](size_t slot, double v) {
            events.Add(0, slot == params.size() ? clap::kBypassId : params[slot].id, v);
          });
          sent.events.clear();
          float* in[2] = {signal.in[0].data(), signal.in[1].data()};
          float* out[2] = {signal.out[0].data(), signal.out[1].data()};
          {
            Marks marks(Check());
            host.ProcessBlock(in, out, channels, n, events, &sent);
          }
          if (!Finite(signal.out[0], n))
            finite = false;
        },
        [&, rng = std::mt19937(5)](int round) mutable {
          for (int e = 0; e < 4; ++e)
          {
            const size_t slot = rng() % params.size();
            const auto& p = params[slot];
            if (!(p.flags & CLAP_PARAM_IS_READONLY))
              mailbox.Post(slot, p.min_value +
                                   std::uniform_real_distribution<double>(0.0, 1.0)(rng) * (p.max_value - p.min_value));
          }
          if (round % 3 == 0)
            mailbox.Post(params.size(), (round / 3) % 2 ? 1.0 : 0.0);
          if (round % 4 == 1)
          {
            EXPECT_TRUE(host.Load(round % 8 == 1 ? other : defaults));
          }
          const clap_param_info_t& p = params[static_cast<size_t>(round) % params.size()];
          double value = 0.0;
          char text[64];
          EXPECT_TRUE(host.params->get_value(host.plugin, p.id, &value));
          host.params->value_to_text(host.plugin, p.id, value, text, sizeof text);
        });
      // The audio thread has ended: stop_processing is the audio thread's in CLAP, deactivate the main's.
      std::thread([&] { host.plugin->stop_processing(host.plugin); }).join();
      host.Deactivate();
      ExpectNoCalls(id);
      EXPECT_TRUE(finite) << id;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// VST3

TEST(RealtimeThreaded, Vst3ProcessBesideTheControllersStatesEditsAndBypass)
{
  static vst3::test::Module module;
  for (int channels : {1, 2})
  {
    vst3::test::Instance instance(module);
    const std::vector<uint8_t> defaults = instance.State();
    for (int p = 0; p < kNumUserParams; ++p)
      instance.E()->set_parameter_normalised(instance.controller, vst3::ParamId(p), 0.7);
    const std::vector<uint8_t> other = ProcessedStateWithSettingsAt(instance, channels, kMaxBlock, 0.7);
    ASSERT_FALSE(other.empty());

    for (int sampleSize : {V3_SAMPLE_32, V3_SAMPLE_64})
    {
      ASSERT_TRUE(instance.Setup(channels, sampleSize == V3_SAMPLE_32 ? 44100.0 : 96000.0, static_cast<int>(kMaxBlock),
                                 sampleSize));
      Mailbox mailbox(kNumUserParams + 1);
      Signal signal(kMaxBlock);
      vst3::test::ParamChanges changes;
      FixedChanges outputs;
      std::atomic<bool> finite{true};
      ResetCounts();
      RunBeside(
        [&](int b) {
          const int n = static_cast<int>(kBlocks[b % std::size(kBlocks)]);
          changes.Clear();
          mailbox.Take([&](size_t slot, double v) {
            changes.Add(slot == kNumUserParams ? vst3::kBypassId : vst3::ParamId(static_cast<int>(slot)), 0, v);
          });
          outputs.Clear();
          auto* sent = reinterpret_cast<vst3::test::ParamChanges*>(&outputs);
          if (sampleSize == V3_SAMPLE_64)
          {
            double* in[2] = {signal.in64[0].data(), signal.in64[1].data()};
            double* out[2] = {signal.out64[0].data(), signal.out64[1].data()};
            Marks marks(Check());
            instance.Process(in, out, 0, n, &changes, sent);
          }
          else
          {
            float* in[2] = {signal.in[0].data(), signal.in[1].data()};
            float* out[2] = {signal.out[0].data(), signal.out[1].data()};
            {
              Marks marks(Check());
              instance.Process(in, out, 0, n, &changes, sent);
            }
            if (!Finite(signal.out[0], static_cast<uint32_t>(n)))
              finite = false;
          }
        },
        [&, rng = std::mt19937(6)](int round) mutable {
          for (int e = 0; e < 4; ++e)
          {
            const int p = static_cast<int>(rng() % kNumUserParams);
            const double v = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            instance.E()->set_parameter_normalised(instance.controller, vst3::ParamId(p), v);
            mailbox.Post(static_cast<size_t>(p), v);
          }
          if (round % 3 == 0)
          {
            const double bypass = (round / 3) % 2 ? 1.0 : 0.0;
            instance.E()->set_parameter_normalised(instance.controller, vst3::kBypassId, bypass);
            mailbox.Post(kNumUserParams, bypass);
          }
          if (round % 4 == 1)
          {
            // A preset loaded by the host: the component's state, then the controller's copy of it.
            const std::vector<uint8_t>& state = round % 8 == 1 ? other : defaults;
            EXPECT_EQ(instance.SetState(state), V3_OK);
            vst3::test::Stream copy(state);
            EXPECT_EQ(instance.E()->set_component_state(instance.controller, copy.Get()), V3_OK);
          }
          if (round % 4 == 3)
          {
            EXPECT_FALSE(instance.State().empty());
          }
          instance.E()->get_parameter_normalised(instance.controller, vst3::kMeterId);
        });
      instance.P()->set_processing(instance.processor, 0);
      instance.Activate(false);
      ExpectNoCalls(channels == 1 ? "mono" : "stereo");
      EXPECT_TRUE(finite);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// LV2

TEST(RealtimeThreaded, Lv2RunBesidePortWritesAndStateRestoresBetweenRuns)
{
  setenv("LV2_PATH", ZELVARIN_LV2_PATH, 1); // before the world is made
  for (const char* uri : {lv2::kMonoURI, lv2::kStereoURI})
  {
    LilvState* state = OtherLv2State(uri, kMaxBlock);
    ASSERT_NE(state, nullptr);

    lv2::test::Instance instance(uri, 96000.0, static_cast<int>(kMaxBlock));
    ASSERT_TRUE(instance.ok());
    Signal signal(kMaxBlock);
    const float* in[2] = {signal.in[0].data(), signal.in[1].data()};
    float* out[2] = {signal.out[0].data(), signal.out[1].data()};
    // The host's own lock: the other thread writes the ports and restores only between runs. The audio
    // thread takes it outside the marks (a host would rather skip a run than wait; either way it is not
    // the plug-in's call).
    std::mutex between;
    std::atomic<bool> finite{true};
    ResetCounts();
    RunBeside(
      [&](int b) {
        const uint32_t n = kBlocks[b % std::size(kBlocks)];
        std::lock_guard<std::mutex> lock(between);
        instance.ConnectAudio(in, out, 0);
        {
          Marks marks(Check());
          instance.RunConnected(n);
        }
        if (!Finite(signal.out[0], n))
          finite = false;
      },
      [&, rng = std::mt19937(7)](int round) mutable {
        std::lock_guard<std::mutex> lock(between);
        SetRandomLv2Params(instance, rng, 3);
        if (round % 3 == 0)
          instance.Control(lv2::kPortEnabled) = (round / 3) % 2 ? 0.0f : 1.0f;
        if (round % 4 == 1)
          lilv_state_restore(state, instance.lilv(), SetPortBySymbol, &instance, 0, instance.features());
        if (round % 5 == 2)
          instance.SendEditorSizeRequest();
      });
    lilv_state_free(state);
    ExpectNoCalls(uri);
    EXPECT_TRUE(finite) << uri;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The module, through the host harness

class RealtimeThreadedModule : public harness::testing::HostTest
{
};

TEST_F(RealtimeThreadedModule, RenderBesideTheParameterThreadsChunksEditsAndBypass)
{
  for (int channels : {1, 2})
  {
    std::vector<uint8_t> other;
    {
      auto source = Make(channels, 48000.0);
      for (int p = 0; p < kNumUserParams; ++p)
        source->UpdateParameter(ID(p).c_str(), 0.7);
      other = source->GetChunkData();
    }
    auto instance = Make(channels, 44100.0);
    ASSERT_NE(instance, nullptr);
    const std::vector<uint8_t> defaults = instance->GetChunkData();
    Signal signal(kMaxBlock);
    std::atomic<bool> finite{true};
    ResetCounts();
    RunBeside(
      [&](int b) {
        const int n = static_cast<int>(kBlocks[b % std::size(kBlocks)]);
        const float* in[2] = {signal.in[0].data(), signal.in[1].data()};
        float* out[2] = {signal.out[0].data(), signal.out[1].data()};
        {
          Marks marks(Check());
          instance->Render(in, out, n);
        }
        if (!Finite(signal.out[0], static_cast<uint32_t>(n)))
          finite = false;
      },
      [&, rng = std::mt19937(8)](int round) mutable {
        for (int e = 0; e < 4; ++e)
          instance->UpdateParameter(ID(static_cast<int>(rng() % kNumUserParams)).c_str(),
                                    std::uniform_real_distribution<double>(0.0, 1.0)(rng));
        if (round % 3 == 0)
          instance->SetBypass((round / 3) % 2 != 0);
        if (round % 4 == 1)
        {
          EXPECT_EQ(instance->SetChunkData(round % 8 == 1 ? other : defaults), AAX_SUCCESS);
        }
      });
    ExpectNoCalls(channels == 1 ? "mono" : "stereo");
    EXPECT_TRUE(finite);
  }
}

} // namespace
} // namespace zelvarin::test

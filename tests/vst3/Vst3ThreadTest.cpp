// One instance touched by two threads as a host does: the audio thread processes blocks with automation
// while a UI-like thread sets parameters on the controller, reads their values and texts, and reads and
// restores the state. Run under ThreadSanitizer (label `threaded`); here it checks that the output stays
// finite and the state stays whole.

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace zelvarin::vst3::test {
namespace {

TEST(Vst3Threads, ControllerAndStateCallsBesideTheAudioThread)
{
  Module module;
  Instance inst(module);
  Handler handler;
  ASSERT_EQ(inst.E()->set_component_handler(inst.controller, handler.Get()), V3_OK);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 256));
  const std::vector<uint8_t> initial = inst.State();

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<float> l(256), r(256);
    float* io[2] = {l.data(), r.data()};
    ParamChanges queue;
    ParamChanges outputs;
    for (int block = 0; !stop.load(); ++block)
    {
      for (int i = 0; i < 256; ++i)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] =
          static_cast<float>(0.7 * std::sin(0.05 * (block * 256 + i)));
      queue.Clear();
      outputs.Clear();
      queue.Add(ParamId(kThreshold), block % 256, (block % 10) / 10.0);
      queue.Add(kBypassId, 128, block % 7 == 0 ? 1.0 : 0.0);
      inst.Process<float>(io, io, 0, 256, &queue, &outputs);
      for (float v : l)
        if (!std::isfinite(v))
          finite = false;
    }
  });

  for (int round = 0; round < 200; ++round)
  {
    for (int i = 0; i < kNumUserParams; ++i)
    {
      const v3_param_id id = ParamId(i);
      inst.E()->set_parameter_normalised(inst.controller, id, ((round + i) % 5) / 4.0);
      v3_str_128 text{};
      inst.E()->get_parameter_string_for_value(inst.controller, id,
                                               inst.E()->get_parameter_normalised(inst.controller, id), text);
    }
    inst.E()->get_parameter_normalised(inst.controller, kMeterId);
    inst.P()->get_latency_samples(inst.processor);
    const std::vector<uint8_t> state = inst.State();
    // The core's chunk, whole, and the bypass record while the audio thread has the bypass on.
    ASSERT_TRUE(state.size() == std::size_t{196} || state.size() == std::size_t{205}) << state.size();
    if (round % 20 == 0)
    {
      ASSERT_EQ(inst.SetState(initial), V3_OK);
    }
  }
  stop = true;
  audio.join();
  EXPECT_TRUE(finite);
  inst.E()->set_component_handler(inst.controller, nullptr);
}

} // namespace
} // namespace zelvarin::vst3::test

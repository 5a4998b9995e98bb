// Host updates, editor-queue draining and rendering on three threads at once, as a host runs them.
// Meant for the ThreadSanitizer build; in any build it checks that the results stay sane.

#include "HostFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace zelvarin::harness::testing {

using ThreadsTest = HostTest;

TEST_F(ThreadsTest, UpdatesTimerAndRenderRunConcurrently)
{
  auto instance = Make();
  std::atomic<bool> done{false};
  std::atomic<bool> finite{true};

  std::thread audio([&] {
    std::vector<std::vector<float>> buffer = Noise(2, 1024, 5);
    for (int block = 0; block < 300; ++block)
    {
      const int n = block == 150 ? 1024 : 256; // one block grows the block size mid-run
      instance->RenderInPlace(buffer, n);
      for (int i = 0; i < n; ++i)
        if (!std::isfinite(buffer[0][size_t(i)]) || !std::isfinite(buffer[1][size_t(i)]))
          finite = false;
      buffer = Noise(2, 1024, unsigned(block));
    }
    done = true;
  });

  std::thread timer([&] {
    while (!done)
    {
      instance->Tick();
      std::this_thread::yield();
    }
  });

  // Host parameter thread: automation of every parameter, the bypass, and chunk restores.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<uint8_t> chunk = instance->GetChunkData();
  int k = 0;
  while (!done)
  {
    const int param = k % kNumUserParams;
    instance->UpdateParameter(ID(param).c_str(), unit(rng));
    if (k % 97 == 0)
      instance->SetBypass(k % 2 == 0);
    if (k % 211 == 0)
      instance->SetChunkData(chunk);
    if (k % 53 == 0)
    {
      AAX_CBoolean equal = 0;
      ChunkRecord record = ChunkRecord::FromData(chunk, instance->ChunkID());
      instance->Effect()->CompareActiveChunk(record.Get(), &equal);
    }
    ++k;
  }
  audio.join();
  timer.join();

  EXPECT_TRUE(finite);
  const iplug::IPlugAAX& plug = Plug(*instance);
  const std::vector<double> values = instance->ParameterValues();
  for (int i = 0; i < kNumParams; ++i)
  {
    EXPECT_GE(values[size_t(i)], plug.ParamRecord(i)->Min()) << i;
    EXPECT_LE(values[size_t(i)], plug.ParamRecord(i)->Max()) << i;
  }
}

TEST_F(ThreadsTest, ConcurrentCreationsAllSucceed)
{
  std::vector<std::unique_ptr<Instance>> made(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < made.size(); ++i)
    threads.emplace_back([&made, i] { made[i] = Make(i % 2 ? 2 : 1); });
  for (auto& t : threads)
    t.join();
  for (auto& m : made)
    ASSERT_NE(m, nullptr);
  // The test host keeps its plug-in definition throughout.
  EXPECT_EQ(TheHost().CanUnloadNow(), 1 + 4);
  made.clear();
  EXPECT_EQ(TheHost().CanUnloadNow(), 1);
}

} // namespace zelvarin::harness::testing

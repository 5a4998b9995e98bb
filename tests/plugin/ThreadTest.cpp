// Parameters change on another thread while blocks run: every value crosses as one atomic word, so
// ThreadSanitizer stays silent and the output stays finite.

#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using namespace zelvarin;
using namespace zelvarin::test;

namespace {

using ThreadTest = ProcessorFixture;

TEST_F(ThreadTest, ParameterChangesFromAnotherThreadWhileBlocksRun)
{
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (unsigned n = 0; !done.load(); ++n)
    {
      const int index = static_cast<int>(n % kNumUserParams);
      iplug::IParam& param = *plugin.ParamRecord(index);
      param.SetNormalised((n * 37 % 101) / 100.0);
      plugin.NotifyParamChange(index, iplug::kHost);
      plugin.SendParamValueToEditor(index, param.Value(), false);
    }
  });

  const Stereo in = Sine(kFs, 180.0, 0.7, 256);
  bool finite = true;
  for (int block = 0; block < 300; ++block)
  {
    const Stereo out = Process(in, 256);
    for (size_t i = 0; i < out.l.size(); ++i)
      finite = finite && std::isfinite(out.l[i]) && std::isfinite(out.r[i]);
    double value;
    bool normalised;
    plugin.TakeParamValueForEditor(kMeter, value, normalised);
  }
  done = true;
  host.join();
  EXPECT_TRUE(finite);
}

} // namespace

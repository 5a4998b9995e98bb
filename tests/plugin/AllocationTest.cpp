// The audio path allocates nothing: every operator new in this program is counted while a block runs.

#include "ProcessorFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Off outside the measured stretch, so allocations by gtest and the fixture's set-up don't count.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
} // namespace

void* operator new(std::size_t size)
{
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would read as out of memory, so a size of 0 asks for one
  // byte.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace zelvarin;
using namespace zelvarin::test;

namespace {

using AllocationTest = ProcessorFixture;

TEST_F(AllocationTest, ProcessingAndParameterChangesAllocateNothing)
{
  const Stereo in = Sine(kFs, 220.0, 0.9, 2048);
  // Signal and output buffers exist before counting starts, as their own allocations would be
  // counted.
  std::vector<double> outL(512), outR(512);
  double* outs[2] = {outL.data(), outR.data()};

  gCounting = true;
  for (int round = 0; round < 4; ++round)
  {
    // Rounds 0 to 3 give oversampling 0, 1, 0, 1 and preamp model 0, 0, 1, 1, so each pairing runs
    // once; round 3 alone sets both bypasses to 0.
    SetParam(kOversampling, round & 1);
    SetParam(kPreampModel, (round >> 1) & 1);
    SetParam(kEqBypass, round == 3 ? 0 : 1);
    SetParam(kCompBypass, round == 3 ? 0 : 1);
    for (int start = 0; start < 2048; start += 512)
    {
      double* ins[2] = {const_cast<double*>(in.l.data()) + start, const_cast<double*>(in.r.data()) + start};
      plugin.ProcessAudioBlock(ins, outs, 512);
    }
    const double* hostIn[2] = {in.l.data(), in.r.data()};
    plugin.Render(hostIn, outs, 512); // within the block size: no growth
  }
  // Stopped before the check, since gtest may itself allocate.
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

} // namespace

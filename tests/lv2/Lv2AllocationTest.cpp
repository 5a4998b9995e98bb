// run() allocates nothing: every operator new (and, outside sanitizer builds, every malloc) of this process,
// the plug-in binary's included, is counted while the host's run call executes.

#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Gate for the tally. It is raised just around the code under measurement, so allocations by lilv,
// gtest and the test's own vectors leave the count alone.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void Count()
{
  // Relaxed order is enough, as the atomics carry a plain tally and publish no other data.
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* operator new(std::size_t size)
{
  Count();
  // A request for 0 bytes becomes 1, because malloc(0) may return null and that would be taken for
  // exhaustion. Where malloc is replaced below, one new counts twice, which is harmless to checks
  // against zero.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
  Count();
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The C allocator too, for allocations that bypass operator new. Sanitizers own malloc themselves.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t size)
{
  Count();
  // Forwards to glibc's inner entry point, since calling malloc from here would recurse.
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size)
{
  Count();
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size)
{
  Count();
  return __libc_realloc(p, size);
}
#endif

namespace zelvarin::lv2::test {
namespace {

TEST(Lv2Allocation, RunAllocatesNothing)
{
  // With 0 the host offers no block length; with 256 the 4096-frame blocks below exceed the one
  // offered.
  for (int maxBlock : {0, 256})
  {
    gAllocations = 0;
    gCounting = true;
    Instance inst(kStereoURI, 48000.0, maxBlock);
    gCounting = false;
    ASSERT_TRUE(inst.ok());
    ASSERT_GT(gAllocations.load(), 0) << "the counter must see the plug-in's own allocations";

    const int frames = 20000;
    std::vector<float> in[2], out[2];
    for (int ch = 0; ch < 2; ++ch)
    {
      in[ch].resize(frames);
      out[ch].resize(frames);
      for (int i = 0; i < frames; ++i)
        in[ch][i] = static_cast<float>(0.9 * std::sin(0.01 * i * (ch + 1)));
    }
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};

    const int blocks[] = {1, 4096, 300, 7, 4096, 2048, 1};
    gAllocations = 0;
    int start = 0;
    // Stops while a whole 4096-frame block still fits: the first seven blocks cover 10549 frames,
    // five more reach 19049, and 19049 + 4096 passes 20000.
    for (int b = 0; start + 4096 <= frames; ++b)
    {
      // Automation, bypass and the UI's messages between blocks.
      inst.SetParam(kThreshold, -20.0f + static_cast<float>(b % 5));
      inst.SetParam(kOversampling, static_cast<float>((b / 2) % 2));
      inst.SetParam(kPreampModel, static_cast<float>(b % 2));
      inst.SetParam(kMidGain, b == 3 ? NAN : 2.0f);
      inst.Control(kPortEnabled) = (b / 3) % 2 ? 0.0f : 1.0f;
      if (b % 4 == 1)
        inst.SendEditorSize(1084, 332, 1.0f + 0.25f * static_cast<float>(b % 3));
      if (b % 4 == 2)
        inst.SendEditorSizeRequest();
      const int n = blocks[b % 7];
      inst.ConnectAudio(ins, outs, static_cast<uint32_t>(start));
      // Ports are connected and messages written before this point. The window does include the
      // harness's own work in RunConnected, so its URID lookups must not allocate either.
      gCounting = true;
      inst.RunConnected(static_cast<uint32_t>(n));
      gCounting = false;
      start += n;
    }
    EXPECT_EQ(gAllocations.load(), 0) << "block option " << maxBlock;
  }
}

} // namespace
} // namespace zelvarin::lv2::test

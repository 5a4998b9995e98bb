#pragma once
// What both benchmark programs measure, declared once: `zelvarin bench` and the Google Benchmark target
// zelvarin_bench run the same cases on the same signal, in the same blocks, and read memory the same way.
// Header-only, so that the command-line tool needs no benchmark library.

#include "Engine.h"
#include "OfflineProcessor.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zelvarin::bench {

constexpr double kRate = 48000.0;
// The block size of the published comparison with peer plug-ins.
constexpr int kBlock = 256;
// A short block, as hosts run at low latency: what the strip costs per block shows more.
constexpr int kShortBlock = 32;

// A test signal with level changes the compressor works on: a two-tone chord under a 2 Hz amplitude pattern and
// a little noise, different in each channel. Call in frame order; frame n, channel ch.
struct Synth
{
  uint32_t noise = 22222;
  double Sample(int64_t n, int ch)
  {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(n) / kRate;
    const double level = 0.1 + 0.7 * (std::fmod(t * 2.0, 1.0) < 0.25 ? 1.0 : 0.2);
    return level * (0.6 * std::sin(2 * M_PI * (110.0 + 3.0 * ch) * t) + 0.3 * std::sin(2 * M_PI * 1234.5 * t)) +
           0.01 * (noise / 4294967296.0 - 0.5);
  }
};

// The settings the peer comparison uses: Input +6 dB, Threshold -15, 3:1, "Tube" preamp, EQ gains up.
inline std::vector<Setting> WorkingSettings()
{
  return {{"Input", "6"},     {"Threshold", "-15"}, {"Ratio", "3:1"},  {"Preamp Model", "Tube"},
          {"Low Boost", "3"}, {"Mid Gain", "3"},    {"High Gain", "3"}};
}

struct BenchCase
{
  const char* name;
  std::vector<Setting> settings;
  bool automated;     // five controls get a new value at every block
  int block = kBlock; // frames per Process call
};

inline const std::vector<BenchCase>& Cases()
{
  static const std::vector<BenchCase> cases = [] {
    std::vector<Setting> oversampled = WorkingSettings();
    oversampled.push_back({"Oversampling", "Oversampling On"});
    return std::vector<BenchCase>{
      {"default", {}, false},
      {"working", WorkingSettings(), false},
      {"oversampling", oversampled, false},
      {"automated", WorkingSettings(), true},
      {"tube_compressor", {{"Preamp Model", "Tube"}, {"Compressor Model", "Tube"}}, false},
      {"sections_out", {{"EQ Bypass", "0"}, {"Compressor Bypass", "0"}}, false},
      {"working_block32", WorkingSettings(), false, kShortBlock},
      // Against working_block32: where the host sets five controls every 32 frames, what every block of moving
      // controls costs once shows most.
      {"automated_block32", WorkingSettings(), true, kShortBlock},
    };
  }();
  return cases;
}

// The automation of the "automated" case, as the comparison draws it: Threshold, Input, Mid Frequency, High
// Gain and Low Frequency sweep back and forth (periods of 2 to 6 s), a new value at every block.
inline void Automate(Engine& engine, int64_t frame)
{
  const double t = static_cast<double>(frame) / kRate;
  auto sweep = [t](double low, double high, double period) {
    const double phase = std::fmod(t / period, 1.0);
    return low + (high - low) * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
  };
  const struct
  {
    int param;
    double value;
  } moves[] = {
    {kThreshold, sweep(-20, 0, 2)}, {kInput, sweep(0, 12, 3)},    {kMidFreq, sweep(0.3, 6, 4)},
    {kHighGain, sweep(-6, 6, 5)},   {kLowFreq, sweep(30, 90, 6)},
  };
  for (const auto& m : moves)
    engine.SetParameter(m.param, m.value);
}

// The stereo signal of `seconds`, channel by channel.
struct Signal
{
  std::vector<double> l, r;
  Signal() = default;
  static Signal Silence(size_t frames)
  {
    Signal s;
    s.l.assign(frames, 0.0);
    s.r.assign(frames, 0.0);
    return s;
  }
  explicit Signal(double seconds)
  {
    const auto frames = static_cast<size_t>(seconds * kRate);
    l.resize(frames);
    r.resize(frames);
    Synth synth;
    for (size_t n = 0; n < frames; ++n)
    {
      l[n] = synth.Sample(static_cast<int64_t>(n), 0);
      r[n] = synth.Sample(static_cast<int64_t>(n), 1);
    }
  }
};

// A case's instance, set up and initialised at 48 kHz stereo.
inline std::unique_ptr<Engine> Prepare(const BenchCase& c)
{
  auto plugin = MakeInstance();
  ApplySettings(*plugin, c.settings);
  InitialiseInstance(*plugin, kRate, 2);
  return plugin;
}

// One pass of the signal through the instance in the case's blocks; the output goes to two block buffers.
inline void RunCase(Engine& plugin, const BenchCase& c, const Signal& s, std::vector<double>& outL,
                    std::vector<double>& outR)
{
  outL.resize(static_cast<size_t>(c.block));
  outR.resize(static_cast<size_t>(c.block));
  const auto frames = static_cast<int64_t>(s.l.size());
  for (int64_t at = 0; at < frames; at += c.block)
  {
    const int n = static_cast<int>(std::min<int64_t>(c.block, frames - at));
    if (c.automated)
      Automate(plugin, at);
    const double* ins[2] = {s.l.data() + at, s.r.data() + at};
    double* outs[2] = {outL.data(), outR.data()};
    plugin.Process(ins, outs, n);
  }
}

// Many instances in one process on one core, as a session with the strip on every track runs it: each
// instance its own stereo stream, processed round-robin (block k of instance 0, of instance 1, ..., then block
// k + 1). The cost per instance and sample, next to the same with one instance, shows what the instances'
// combined working set costs once it no longer fits the caches; at short blocks they take turns more often.
struct RackCase
{
  const char* name;
  int instances;
  int block = kBlock;
};

// Each many-instance case follows the one-instance case of its block length, which it compares with.
inline const std::vector<RackCase>& RackCases()
{
  static const std::vector<RackCase> cases = {{"1_instance", 1},
                                              {"64_instances", 64},
                                              {"1_instance_block32", 1, kShortBlock},
                                              {"64_instances_block32", 64, kShortBlock}};
  return cases;
}

// The instances with the working settings, and their streams: instance i plays the signal from its own point
// (an i-th of the way in, wrapping round), so that no two process the same samples at the same time. Each has
// its own output buffers, as each track of a host has.
class Rack
{
public:
  Rack(const RackCase& c, const Signal& s) : mSignal(s), mBlock(c.block)
  {
    const BenchCase working{"working", WorkingSettings(), false};
    // Whole blocks only, so that every instance's stream wraps on a block boundary.
    mFrames = static_cast<int64_t>(s.l.size()) / mBlock * mBlock;
    const int64_t blocks = mFrames / mBlock;
    for (int i = 0; i < c.instances; ++i)
    {
      mInstances.push_back(Prepare(working));
      mStarts.push_back(blocks * i / c.instances * mBlock);
      mOut.emplace_back(2 * static_cast<size_t>(mBlock));
    }
  }

  // Frames each instance processes per pass.
  int64_t Frames() const { return mFrames; }
  int Instances() const { return static_cast<int>(mInstances.size()); }

  // One pass: every instance through Frames() frames of its stream, block by block, round-robin.
  void Run()
  {
    for (int64_t at = 0; at < mFrames; at += mBlock)
      for (size_t i = 0; i < mInstances.size(); ++i)
      {
        const int64_t from = (mStarts[i] + at) % mFrames;
        const double* ins[2] = {mSignal.l.data() + from, mSignal.r.data() + from};
        double* outs[2] = {mOut[i].data(), mOut[i].data() + mBlock};
        mInstances[i]->Process(ins, outs, mBlock);
      }
  }

  // A value of every instance's last block, so that none of the work can be left out.
  double Checksum() const
  {
    double sum = 0.0;
    for (const auto& out : mOut)
      sum += out[0] + out[static_cast<size_t>(mBlock)];
    return sum;
  }

private:
  const Signal& mSignal;
  const int mBlock;
  int64_t mFrames = 0;
  std::vector<std::unique_ptr<Engine>> mInstances;
  std::vector<int64_t> mStarts;
  std::vector<std::vector<double>> mOut;
};

// The processor's flush-to-zero and denormals-are-zero modes, as many hosts set them on their audio threads and
// as the file tool, the Python package and other hosts leave them (off). The strip must cost the same in both:
// with them off every subnormal number it steps through takes the slow path. False where the architecture
// offers no such switch here (nothing changed).
inline bool SetFlushToZero(bool on)
{
#if defined(__x86_64__) || defined(__i386__)
  constexpr unsigned kFtzDaz = 0x8040;
  _mm_setcsr(on ? (_mm_getcsr() | kFtzDaz) : (_mm_getcsr() & ~kFtzDaz));
  return true;
#elif defined(__aarch64__)
  constexpr unsigned long kFz = 1ul << 24;
  unsigned long fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  fpcr = on ? (fpcr | kFz) : (fpcr & ~kFz);
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
  return true;
#else
  (void)on;
  return false;
#endif
}

// The cases measured in both modes. Each instance first plays a minute (kIdleSeconds) of its input, as a strip
// on a track has long before anyone measures it: the meter falls from full scale to the subnormals in 46 s
// where nothing is reduced (the default threshold), and silence reaches the shapes' smallest values at once.
struct FloatModeCase
{
  const char* name;
  std::vector<Setting> settings;
  bool silent; // silence in, else the signal
  bool automated = false;
};

constexpr double kIdleSeconds = 60.0;

inline const std::vector<FloatModeCase>& FloatModeCases()
{
  static const std::vector<FloatModeCase> cases = [] {
    std::vector<Setting> oversampled = WorkingSettings();
    oversampled.push_back({"Oversampling", "Oversampling On"});
    return std::vector<FloatModeCase>{
      {"default", {}, false},
      {"working", WorkingSettings(), false},
      {"oversampling", oversampled, false},
      {"automated", WorkingSettings(), false, true},
      {"default_silence", {}, true},
      {"working_silence", WorkingSettings(), true},
    };
  }();
  return cases;
}

// A case's instance after its minute of input, in the mode given (left set on return).
inline std::unique_ptr<Engine> PrepareIdle(const FloatModeCase& c, const Signal& s, bool flushToZero)
{
  SetFlushToZero(flushToZero);
  auto plugin = MakeInstance();
  ApplySettings(*plugin, c.settings);
  InitialiseInstance(*plugin, kRate, 2);
  const BenchCase run{c.name, {}, c.automated};
  const Signal silence = Signal::Silence(s.l.size());
  std::vector<double> outL, outR;
  const auto passes = static_cast<int>(std::ceil(kIdleSeconds * kRate / static_cast<double>(s.l.size())));
  for (int p = 0; p < passes; ++p)
    RunCase(*plugin, run, c.silent ? silence : s, outL, outR);
  return plugin;
}

// Bytes of heap in use now (the main arena and the blocks mapped on their own). Call on the main thread: the
// arenas of other threads are not counted.
inline size_t HeapInUse()
{
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// What opening a session of `count` strips costs the engine alone (constructed and prepared for 48 kHz stereo
// and blocks of at most maxBlock, as a door does when the host instantiates and activates it): the heap each
// holds, and the time per instance and for all of them (the freeing not counted).
struct SessionCost
{
  double heapKiBPerInstance;
  double microsecondsPerInstance;
  double milliseconds;
};
inline SessionCost EngineSession(int maxBlock, int count = 100)
{
  std::vector<std::unique_ptr<Engine>> engines;
  engines.reserve(static_cast<size_t>(count));
  // The first instance pays for what the process makes once (the vector unit's choice, tables).
  {
    Engine first;
    first.Prepare(kRate, 2, maxBlock);
  }
  const size_t before = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
  {
    engines.push_back(std::make_unique<Engine>());
    engines.back()->Prepare(kRate, 2, maxBlock);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double heap = static_cast<double>(HeapInUse() - before) / count;
  return {heap / 1024.0, seconds * 1e6 / count, seconds * 1e3};
}

// A memory figure of this process from /proc/self/status, MiB (0 where /proc is missing). Both figures come
// from there so that they compare: getrusage's peak is only brought up to date now and then.
inline double StatusMiB(const char* field)
{
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key)
  {
    if (key == field)
    {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0.0;
}

// Resident memory now, and its peak so far.
inline double RssMiB() { return StatusMiB("VmRSS:"); }
inline double PeakRssMiB() { return StatusMiB("VmHWM:"); }

} // namespace zelvarin::bench

#pragma once
// What both benchmark programs measure, declared once: `zelvarin bench` and the Google Benchmark target
// zelvarin_bench run the same cases on the same signal, in the same blocks, and read memory the same way.
// Header-only, so that the command-line tool needs no benchmark library.

#include "Engine.h"
#include "OfflineProcessor.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zelvarin::bench {

constexpr double kRate = 48000.0;
// The block size of the published comparison with peer plug-ins.
constexpr int kBlock = 256;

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
  bool automated; // five controls get a new value at every block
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

// One pass of the signal through the instance in blocks of kBlock; the output goes to two block buffers.
inline void RunCase(Engine& plugin, const BenchCase& c, const Signal& s, std::vector<double>& outL,
                    std::vector<double>& outR)
{
  outL.resize(kBlock);
  outR.resize(kBlock);
  const auto frames = static_cast<int64_t>(s.l.size());
  for (int64_t at = 0; at < frames; at += kBlock)
  {
    const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - at));
    if (c.automated)
      Automate(plugin, at);
    const double* ins[2] = {s.l.data() + at, s.r.data() + at};
    double* outs[2] = {outL.data(), outR.data()};
    plugin.Process(ins, outs, n);
  }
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

/*
 * Gives the plug-in tests a stereo signal type, a sine source and a fixture holding a plug-in made
 * ready at 48 kHz before each test. Signals go through in blocks, either on the fixture's own
 * instance, which carries its state from one call to the next, or on a new one given the same
 * parameter values. Parameters are changed by writing the record and then notifying the plug-in.
 */
#pragma once
// An initialised instance and helpers to run it on whole signals.

#include "Zelvarin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelvarin::test {

struct Stereo
{
  std::vector<double> l, r;
};

// Both channels carry the same samples, starting at phase zero.
inline Stereo Sine(double fs, double freq, double amplitude, int frames)
{
  Stereo s{std::vector<double>(static_cast<size_t>(frames)), std::vector<double>(static_cast<size_t>(frames))};
  for (int i = 0; i < frames; ++i)
    s.l[static_cast<size_t>(i)] = s.r[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * M_PI * freq * i / fs);
  return s;
}

struct ProcessorFixture : ::testing::Test
{
  static constexpr double kFs = 48000.0;
  Zelvarin plugin{iplug::InstanceInfo{}};

  void SetUp() override { Initialise(kFs); }

  void Initialise(double fs)
  {
    plugin.SetChannelConnections(2, 2);
    plugin.SetSampleRate(fs);
    plugin.ResetProcessing();
  }

  // The record is written first, so the notification finds the new value already in place.
  void SetParam(int index, double value)
  {
    plugin.ParamRecord(index)->Set(value);
    plugin.OnParamChange(index);
  }

  // Runs the signal through ProcessAudioBlock in blocks of the given size.
  static Stereo ProcessOn(Zelvarin& instance, const Stereo& in, int blockSize)
  {
    const int frames = static_cast<int>(in.l.size());
    Stereo out{std::vector<double>(in.l.size()), std::vector<double>(in.r.size())};
    for (int start = 0; start < frames; start += blockSize)
    {
      // The last block takes what is left: 1000 frames in blocks of 300 run as 300, 300, 300 and
      // 100.
      const int n = std::min(blockSize, frames - start);
      double* ins[2] = {const_cast<double*>(in.l.data()) + start, const_cast<double*>(in.r.data()) + start};
      double* outs[2] = {out.l.data() + start, out.r.data() + start};
      instance.ProcessAudioBlock(ins, outs, n);
    }
    return out;
  }

  // Runs the signal through a fresh, initialised instance with the fixture's parameter values.
  Stereo ProcessFresh(const Stereo& in, int blockSize = 512)
  {
    Zelvarin other{iplug::InstanceInfo{}};
    for (int i = 0; i < kNumUserParams; ++i)
    {
      // Values are copied but not processing history, so the result does not depend on what the
      // fixture's instance has played.
      other.ParamRecord(i)->Set(plugin.ParamRecord(i)->Value());
      other.OnParamChange(i);
    }
    other.SetChannelConnections(2, 2);
    other.SetSampleRate(plugin.GetSampleRate());
    other.ResetProcessing();
    return ProcessOn(other, in, blockSize);
  }

  Stereo Process(const Stereo& in, int blockSize = 512) { return ProcessOn(plugin, in, blockSize); }

  double TakeMeter()
  {
    // Outside the meter's range of 0 to 1, so a call that writes no value shows as -1.
    double value = -1.0;
    bool normalised = true;
    plugin.TakeParamValueForEditor(kMeter, value, normalised);
    return value;
  }
};

} // namespace zelvarin::test

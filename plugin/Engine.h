#pragma once
// Zelvarin's audio core: the whole channel strip with its parameters, latency, meter and stored state, and
// nothing of any plug-in format. Every door owns one Engine per instance and translates its host's calls
// into these: the module's Zelvarin class, the LV2 plug-in, the file tool, the harness, the benchmarks, the
// VST3 and CLAP plug-ins and the Python package.
//
// Threads: parameters may be set from any thread, also while audio runs (each value is one atomic write,
// read by the audio thread at its next use); Prepare and the state calls are not made while Process runs,
// unless said otherwise.

#include "CompressorStage.h"
#include "ParameterModel.h"
#include "Smoothers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zelvarin {

class Engine final : public ParameterModel
{
public:
  // Any thread. Allocates. Every parameter at its default; prepared for 48 kHz stereo, blocks of 512.
  Engine();
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Initialisation, never while Process runs: the sample rate (22050 to 384000 Hz), the channels (1 or 2)
  // and the longest block Process takes in one piece (longer ones run as several). Allocates; ends with
  // Reset(). False, changing nothing, for a rate or channel count the strip cannot run.
  bool Prepare(double sampleRate, int channels, int maxBlock);
  // Audio thread or initialisation, never overlapping Process: processing restarts from the current
  // parameter values without a glide (smoothers at their targets, the oversampler's and the equaliser's
  // half-band delay lines cleared, the compressor restarted). The band sections and the emphasis filters keep
  // their states: what rang in them before rings on. A strip that must start from silence is a new Engine.
  void Reset();

  // Initialisation, never while Process runs, or the audio thread between blocks: the sample rate alone,
  // unchecked, for a door whose framework holds the host's rate itself (the module); the next block makes
  // what depends on it. Prepare checks the rate.
  void SetSampleRate(double sampleRate);

  double SampleRate() const;
  int Channels() const;
  int MaxBlock() const;

  // The parameters, their mappings and the stored state are the ParameterModel's; every value set goes on to
  // the processing values the chain reads.

  // The latency the current switches give, as the next block reports it (from the processing values).
  int ProcessingLatency() const override;

  // ---- Audio (audio thread; no lock, no allocation, no file) ----
  // Channels() host buffers of nFrames samples; inputs and outputs may be the same buffers. Any length:
  // blocks longer than MaxBlock() run in pieces, which gives the same bits. A block of 0 frames is a block all
  // the same: it writes nothing, reports the latency the switches give and publishes the meter (0 with both
  // sections out, else the ballistics' value as it stands).
  void Process(const float* const* inputs, float* const* outputs, int nFrames);
  void Process(const double* const* inputs, double* const* outputs, int nFrames);

  // The latency the last block reported (after Prepare or Reset: the switches'). Any thread.
  int Latency() const;
  // The gain-reduction meter the last block published, 0 (none) to 1; 0 after Reset and while both
  // sections are out. Any thread (racy by nature while audio runs).
  double Meter() const;

  // ---- Views for tests and tools (any thread; racy by nature while audio runs) ----
  // The smoothers' targets and records, by smoother number.
  double SmootherTarget(int k) const;
  const paramSmoother& Smoother(int k) const;
  // The compressor stage's compressor, and the settings the current parameters give it (applied to c).
  const dsp::compressor& Compressor() const;
  void ConfigureCompressor(dsp::compressor& c) const;
  // The meter's ballistics output after the last block that ran the sections (Meter() is 0 while both are
  // out).
  double MeterBallistics() const;
  // Initialisation only, for tests: with false, the strip runs without its shortcuts, as plainly as it is
  // described: every smoother glides in every frame (none counts as settled), so every design of the equaliser
  // and the bell's transcendental parts are made anew in every frame from that frame's values; the compressor
  // is refreshed after every frame; what depends on the sample rate is made again at every block. It gives the
  // sound of the shortcuts' path (a test holds them to it) at several times the cost.
  void SetShortcuts(bool on);
  // Initialisation only: the vector unit the memoryless stages use (the widest the CPU offers by default).
  void SetVectorMath(const dsp::vectorMath& math);
  const dsp::vectorMath& VectorMath() const;

private:
  void Applied(int index, double value) override;

  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

} // namespace zelvarin

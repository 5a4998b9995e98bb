#pragma once
// Zelvarin, the module's plug-in: the framework's plug-in class around the audio core (Engine). It declares
// the parameters from the table, turns the framework's calls (parameter changes, blocks, reset, state chunks)
// into the engine's, and gives the framework the engine's latency and meter.

#include "Engine.h"
#include "IPlugAAX.h"
#include "ZelvarinParams.h"

#include <cstdint>

namespace zelvarin {

using iplug::sample;

// The seam through which a binary that has the editor gives it to every instance it creates: the processing
// itself links no graphics. The installer registers the editor factory and the layout function on the new
// instance (the editor library's InstallEditor). Without an installer an instance has no editor: opening
// one gives no window. Set once, before the first instance is created (any thread; a later change reaches
// only instances created after it).
using EditorInstaller = void (*)(iplug::IGEditorDelegate& delegate);
void SetEditorInstaller(EditorInstaller installer);

class Zelvarin final : public iplug::IPlugAAX
{
public:
  // Any thread; instances are created one at a time by the host adapter. Allocates.
  explicit Zelvarin(const iplug::InstanceInfo& info);
  ~Zelvarin() override;

  // Any thread (host, editor or state restore). Hands the record's value to the engine; no lock, no
  // allocation.
  void OnParamChange(int paramIdx) override;
  // Audio thread. No lock, no allocation. Runs the engine on the block, then sends the meter to the editor
  // and reports a changed latency.
  void ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames) override;
  // Initialisation, or the render call before its block; never overlaps ProcessAudioBlock. The engine takes
  // the framework's sample rate and restarts.
  void ResetProcessing() override;

  // The stored state: editor width, height and scale, then the 23 parameter values (196 bytes).
  // Host or user-interface thread; allocates.
  bool WriteStateChunk(iplug::IByteChunk& chunk) const override;
  // Returns the position after the state, or -1 when the chunk ended early; notifies every parameter.
  int ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) override;

  // The latency, in samples, that the current switches give: 16 while the EQ is in plus 64 while oversampling
  // is on, 0 with both sections out. The next block reports it to the host; this answers without rendering.
  // Any thread.
  int ProcessingLatency() const { return mEngine.ProcessingLatency(); }

  // The engine's settings of the compressor stage, applied to c (see Engine::ConfigureCompressor).
  void ConfigureCompressor(dsp::compressor& c) const { mEngine.ConfigureCompressor(c); }

  // Read-only views for tests and tools (any thread; racy by nature while audio runs).
  double SmootherTarget(int k) const { return mEngine.SmootherTarget(k); }
  const paramSmoother& Smoother(int k) const { return mEngine.Smoother(k); }
  double MeterValue() const { return mEngine.MeterBallistics(); }
  const dsp::compressor& Compressor() const { return mEngine.Compressor(); }
  const Engine& AudioEngine() const { return mEngine; }

  // Initialisation only (tests and tools): the vector unit the memoryless stages use. The widest one the CPU
  // offers is chosen at construction.
  void SetVectorMath(const dsp::vectorMath& math) { mEngine.SetVectorMath(math); }
  const dsp::vectorMath& VectorMath() const { return mEngine.VectorMath(); }

private:
  Engine mEngine;
};

} // namespace zelvarin

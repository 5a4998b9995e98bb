#pragma once
// The audio side of a plug-in: sample rate, block size, latency, and the render call that brings host
// buffers of any sample type to the plug-in's 64-bit processing.

#include "Config.h"
#include "IPlugConstants.h"

#include <atomic>
#include <vector>

namespace iplug {

class IPlugProcessor
{
public:
  explicit IPlugProcessor(const Config& config);
  virtual ~IPlugProcessor();

  // Audio thread. Always two input and two output channels of nFrames samples; see Render().
  virtual void ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames) = 0;
  // Audio thread or initialisation, never overlapping ProcessAudioBlock.
  virtual void ResetProcessing() {}

  double GetSampleRate() const { return mSampleRate; }
  // Initialisation only (not while rendering).
  void SetSampleRate(double sampleRate) { mSampleRate = sampleRate; }

  int GetBlockSize() const { return mBlockSize; }
  // Initialisation only: sizes the render buffers (allocates).
  void SetBlockSize(int blockSize);

  // Audio thread writes, any thread reads.
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  void SetLatency(int samples) { mLatency.store(samples, std::memory_order_relaxed); }

  int NInChansConnected() const { return mInChansConnected; }
  int NOutChansConnected() const { return mOutChansConnected; }
  // Initialisation only: the host's channel configuration (1 or 2 each here).
  void SetChannelConnections(int nIn, int nOut);

  // The render call, audio thread. The host's channels are converted to 64-bit floats; a channel the host
  // does not connect is a buffer of zeros on the input side and scratch on the output side. A block longer
  // than the current block size first grows the buffers (this allocates) and calls ResetProcessing.
  template <typename T> void Render(const T* const* inputs, T* const* outputs, int nFrames)
  {
    if (nFrames > mBlockSize)
    {
      SetBlockSize(nFrames);
      ResetProcessing();
    }
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
      sample* in = mInputs[ch].data();
      if (ch < mInChansConnected)
        for (int i = 0; i < nFrames; ++i)
          in[i] = static_cast<sample>(inputs[ch][i]);
      else
        for (int i = 0; i < nFrames; ++i)
          in[i] = 0.0;
    }
    sample* ins[kMaxChannels] = {mInputs[0].data(), mInputs[1].data()};
    sample* outs[kMaxChannels] = {mOutputs[0].data(), mOutputs[1].data()};
    ProcessAudioBlock(ins, outs, nFrames);
    for (int ch = 0; ch < mOutChansConnected; ++ch)
      for (int i = 0; i < nFrames; ++i)
        outputs[ch][i] = static_cast<T>(outs[ch][i]);
  }

  static constexpr int kMaxChannels = 2;

private:
  double mSampleRate = 44100.0;
  int mBlockSize = 0;
  std::atomic<int> mLatency{0};
  int mInChansConnected = kMaxChannels;
  int mOutChansConnected = kMaxChannels;
  std::vector<sample> mInputs[kMaxChannels];
  std::vector<sample> mOutputs[kMaxChannels];
};

} // namespace iplug

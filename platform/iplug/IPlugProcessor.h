#pragma once
// The audio side of a plug-in: sample rate, block size, latency, and the render call that brings host
// buffers of any sample type to the plug-in's 64-bit processing.

#include "Config.h"
#include "IPlugConstants.h"

#include <algorithm>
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
  // Initialisation, or the render call: the block size, 1 to kMaxRenderFrames. Allocates nothing: the
  // render buffers are made for kMaxRenderFrames when the processor is made.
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
  // than the current block size first raises the block size and calls ResetProcessing. Nothing is
  // allocated: a block longer than kMaxRenderFrames is processed in parts of that length.
  template <typename T> void Render(const T* const* inputs, T* const* outputs, int nFrames)
  {
    if (nFrames > mBlockSize && mBlockSize < kMaxRenderFrames)
    {
      SetBlockSize(nFrames);
      ResetProcessing();
    }
    for (int done = 0; done < nFrames; done += kMaxRenderFrames)
      RenderPart(inputs, outputs, done, std::min(nFrames - done, kMaxRenderFrames));
    if (nFrames <= 0)
      RenderPart(inputs, outputs, 0, nFrames);
  }

  static constexpr int kMaxChannels = 2;
  // The longest part the render buffers take.
  static constexpr int kMaxRenderFrames = 4096;

private:
  template <typename T> void RenderPart(const T* const* inputs, T* const* outputs, int offset, int nFrames)
  {
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
      sample* in = mInputs[ch].data();
      if (ch < mInChansConnected)
        for (int i = 0; i < nFrames; ++i)
          in[i] = static_cast<sample>(inputs[ch][offset + i]);
      else
        for (int i = 0; i < nFrames; ++i)
          in[i] = 0.0;
    }
    sample* ins[kMaxChannels] = {mInputs[0].data(), mInputs[1].data()};
    sample* outs[kMaxChannels] = {mOutputs[0].data(), mOutputs[1].data()};
    ProcessAudioBlock(ins, outs, nFrames);
    for (int ch = 0; ch < mOutChansConnected; ++ch)
      for (int i = 0; i < nFrames; ++i)
        outputs[ch][offset + i] = static_cast<T>(outs[ch][i]);
  }

  double mSampleRate = 44100.0;
  int mBlockSize = 0;
  std::atomic<int> mLatency{0};
  int mInChansConnected = kMaxChannels;
  int mOutChansConnected = kMaxChannels;
  std::vector<sample> mInputs[kMaxChannels];
  std::vector<sample> mOutputs[kMaxChannels];
};

} // namespace iplug

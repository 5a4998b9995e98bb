/*
 * Allocates the processing buffers once at full length, so later block size and channel changes
 * only clamp and store numbers.
 */
#include "IPlugProcessor.h"

#include <algorithm>

namespace iplug {

IPlugProcessor::IPlugProcessor(const Config& config) : mLatency(config.latency)
{
  for (int ch = 0; ch < kMaxChannels; ++ch)
  {
    mInputs[ch].assign(static_cast<size_t>(kMaxRenderFrames), 0.0);
    mOutputs[ch].assign(static_cast<size_t>(kMaxRenderFrames), 0.0);
  }
  SetBlockSize(kDefaultBlockSize);
}

IPlugProcessor::~IPlugProcessor() = default;

// 0 becomes 1 and 5000 becomes 4096, which keeps a block within the buffers.
void IPlugProcessor::SetBlockSize(int blockSize) { mBlockSize = std::clamp(blockSize, 1, kMaxRenderFrames); }

void IPlugProcessor::SetChannelConnections(int nIn, int nOut)
{
  mInChansConnected = std::clamp(nIn, 0, kMaxChannels);
  mOutChansConnected = std::clamp(nOut, 0, kMaxChannels);
}

} // namespace iplug

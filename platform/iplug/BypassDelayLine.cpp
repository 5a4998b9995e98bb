#include "BypassDelayLine.h"

#include <algorithm>

namespace iplug {

BypassDelayLine::BypassDelayLine(int nChannels)
  : mNChannels(std::max(nChannels, 0)), mLines(std::make_unique<float[]>(static_cast<size_t>(mNChannels) * kSize))
{
}

void BypassDelayLine::Clear()
{
  std::fill(mLines.get(), mLines.get() + static_cast<size_t>(mNChannels) * kSize, 0.0f);
  mWritePos = 0;
}

void BypassDelayLine::Write(const float* const* inputs, int nChannels, int nFrames)
{
  Process(inputs, nullptr, nChannels, nFrames, 0);
}

void BypassDelayLine::Process(const float* const* inputs, float* const* outputs, int nChannels, int nFrames,
                              int latency)
{
  if (nFrames <= 0)
    return;
  const int delay = std::clamp(latency, 0, kMaxDelay);
  const int n = std::min(nChannels, mNChannels);
  for (int ch = 0; ch < n; ++ch)
  {
    float* line = mLines.get() + static_cast<size_t>(ch) * kSize;
    const float* in = inputs ? inputs[ch] : nullptr;
    float* out = outputs ? outputs[ch] : nullptr;
    int pos = mWritePos;
    for (int i = 0; i < nFrames; ++i)
    {
      // Written before it is read: with no delay the output is the input, and an output that shares the
      // input's buffer only overwrites a sample already taken.
      line[pos] = in ? in[i] : 0.0f;
      if (out)
        out[i] = line[(pos - delay) & kMask];
      pos = (pos + 1) & kMask;
    }
  }
  // Channels beyond the line's count, or not given, keep step with the others.
  for (int ch = n; ch < mNChannels; ++ch)
  {
    float* line = mLines.get() + static_cast<size_t>(ch) * kSize;
    for (int i = 0, pos = mWritePos; i < nFrames; ++i, pos = (pos + 1) & kMask)
      line[pos] = 0.0f;
  }
  mWritePos = (mWritePos + nFrames) & kMask;
}

} // namespace iplug

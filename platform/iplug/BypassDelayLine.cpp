#include "BypassDelayLine.h"

#include <algorithm>

namespace iplug {

BypassDelayLine::BypassDelayLine(int nChannels)
  : mNChannels(std::max(nChannels, 0)), mLines(std::make_unique<double[]>(static_cast<size_t>(mNChannels) * kSize))
{
}

void BypassDelayLine::Clear()
{
  std::fill(mLines.get(), mLines.get() + static_cast<size_t>(mNChannels) * kSize, 0.0);
  mWritePos = 0;
}

void BypassDelayLine::Write(const float* const* inputs, int nChannels, int nFrames)
{
  Run<float>(inputs, nullptr, nChannels, nFrames, 0);
}

void BypassDelayLine::Write(const double* const* inputs, int nChannels, int nFrames)
{
  Run<double>(inputs, nullptr, nChannels, nFrames, 0);
}

void BypassDelayLine::Process(const float* const* inputs, float* const* outputs, int nChannels, int nFrames,
                              int latency)
{
  Run(inputs, outputs, nChannels, nFrames, latency);
}

void BypassDelayLine::Process(const double* const* inputs, double* const* outputs, int nChannels, int nFrames,
                              int latency)
{
  Run(inputs, outputs, nChannels, nFrames, latency);
}

template <typename T>
void BypassDelayLine::Run(const T* const* inputs, T* const* outputs, int nChannels, int nFrames, int latency)
{
  if (nFrames <= 0)
    return;
  const int delay = std::clamp(latency, 0, kMaxDelay);
  const int n = std::min(nChannels, mNChannels);
  for (int ch = 0; ch < n; ++ch)
  {
    double* line = mLines.get() + static_cast<size_t>(ch) * kSize;
    const T* in = inputs ? inputs[ch] : nullptr;
    T* out = outputs ? outputs[ch] : nullptr;
    int pos = mWritePos;
    for (int i = 0; i < nFrames; ++i)
    {
      // Written before it is read: with no delay the output is the input, and an output that shares the
      // input's buffer only overwrites a sample already taken.
      line[pos] = in ? static_cast<double>(in[i]) : 0.0;
      if (out)
        out[i] = static_cast<T>(line[(pos - delay) & kMask]);
      pos = (pos + 1) & kMask;
    }
  }
  // Channels beyond the line's count, or not given, keep step with the others.
  for (int ch = n; ch < mNChannels; ++ch)
  {
    double* line = mLines.get() + static_cast<size_t>(ch) * kSize;
    for (int i = 0, pos = mWritePos; i < nFrames; ++i, pos = (pos + 1) & kMask)
      line[pos] = 0.0;
  }
  mWritePos = (mWritePos + nFrames) & kMask;
}

} // namespace iplug

#include "BypassDelayLine.h"

#include <algorithm>

namespace iplug {

namespace {

int RingSize(int maxDelay, int minPiece)
{
  int size = 1;
  while (size < maxDelay + minPiece)
    size *= 2;
  return size;
}

} // namespace

BypassDelayLine::BypassDelayLine(int nChannels, int maxDelay)
  : mNChannels(std::max(nChannels, 0))
  , mMaxDelay(std::clamp(maxDelay, 0, kMaxDelayLimit))
  , mSize(RingSize(mMaxDelay, kMinPiece))
  , mMask(mSize - 1)
  , mLines(std::make_unique<double[]>(static_cast<size_t>(mNChannels) * static_cast<size_t>(mSize)))
{
}

void BypassDelayLine::Clear()
{
  std::fill(mLines.get(), mLines.get() + static_cast<size_t>(mNChannels) * static_cast<size_t>(mSize), 0.0);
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

namespace {

// `count` samples into the ring from `pos` on (zeros for a null input), in at most two contiguous runs.
template <typename T> void WriteRing(double* line, int pos, const T* in, int count, int mask)
{
  const int size = mask + 1;
  while (count > 0)
  {
    const int run = std::min(count, size - pos);
    if (in)
    {
      // Four at a time, which the compiler turns into vector conversions.
      double* to = line + pos;
      int i = 0;
      for (; i + 4 <= run; i += 4)
      {
        to[i] = static_cast<double>(in[i]);
        to[i + 1] = static_cast<double>(in[i + 1]);
        to[i + 2] = static_cast<double>(in[i + 2]);
        to[i + 3] = static_cast<double>(in[i + 3]);
      }
      for (; i < run; ++i)
        to[i] = static_cast<double>(in[i]);
      in += run;
    }
    else
      std::fill(line + pos, line + pos + run, 0.0);
    pos = (pos + run) & mask;
    count -= run;
  }
}

// `count` samples out of the ring from `pos` on, in at most two contiguous runs.
template <typename T> void ReadRing(const double* line, int pos, T* out, int count, int mask)
{
  const int size = mask + 1;
  while (count > 0)
  {
    const int run = std::min(count, size - pos);
    const double* from = line + pos;
    int i = 0;
    for (; i + 4 <= run; i += 4)
    {
      out[i] = static_cast<T>(from[i]);
      out[i + 1] = static_cast<T>(from[i + 1]);
      out[i + 2] = static_cast<T>(from[i + 2]);
      out[i + 3] = static_cast<T>(from[i + 3]);
    }
    for (; i < run; ++i)
      out[i] = static_cast<T>(from[i]);
    out += run;
    pos = (pos + run) & mask;
    count -= run;
  }
}

} // namespace

template <typename T>
void BypassDelayLine::Run(const T* const* inputs, T* const* outputs, int nChannels, int nFrames, int latency)
{
  if (nFrames <= 0)
    return;
  const int delay = std::clamp(latency, 0, mMaxDelay);
  const int n = std::min(nChannels, mNChannels);
  // In pieces of at most mSize - mMaxDelay frames, each written whole, every channel, before any of it is
  // read: the writing of a piece never reaches the oldest sample the piece reads, with no delay the output is
  // the input, and an output that shares a buffer with an input, its own or another channel's, is written
  // only after that input's piece has been taken.
  for (int done = 0; done < nFrames;)
  {
    const int count = std::min(nFrames - done, mSize - mMaxDelay);
    for (int ch = 0; ch < mNChannels; ++ch)
    {
      // Channels beyond the line's count, or not given, keep step with the others.
      const T* in = ch < n && inputs && inputs[ch] ? inputs[ch] + done : nullptr;
      WriteRing(mLines.get() + static_cast<size_t>(ch) * static_cast<size_t>(mSize), mWritePos, in, count, mMask);
    }
    for (int ch = 0; ch < n; ++ch)
      if (outputs && outputs[ch])
        ReadRing(mLines.get() + static_cast<size_t>(ch) * static_cast<size_t>(mSize), (mWritePos - delay) & mMask,
                 outputs[ch] + done, count, mMask);
    mWritePos = (mWritePos + count) & mMask;
    done += count;
  }
}

} // namespace iplug

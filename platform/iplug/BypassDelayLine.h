#pragma once
// The delay line behind a host's bypass: y[n] = x[n - L], L = the latency the processor reports now, in
// samples, 0 <= L <= the longest delay it was made for. It is fed with the input of every block, processed or bypassed, so that
// switching the bypass on at any moment gives exactly the input delayed by the current latency, with no
// audio left over from an earlier bypass; a change of latency only moves the read position.
//
// Threads: construction and Clear() at initialisation or activation (Clear may also run on the audio
// thread); Write() and Process() on the audio thread, without allocation. The line holds 64-bit samples,
// so a 32-bit input comes out bit for bit and a 64-bit one too.

#include <memory>

namespace iplug {

class BypassDelayLine
{
public:
  // The longest delay a line can be made for.
  static constexpr int kMaxDelayLimit = 65536;

  // Allocates a line per channel, long enough for latencies up to maxDelay (0..kMaxDelayLimit); longer ones
  // are held to it. The ring is no longer than that needs: a processor that reports at most 80 samples takes
  // 1 KB per channel.
  BypassDelayLine(int nChannels, int maxDelay);

  // Forgets all history (the line reads zeros until it has been fed).
  void Clear();

  // Feeds nFrames of every channel without reading. A null input channel counts as silence.
  void Write(const float* const* inputs, int nChannels, int nFrames);
  void Write(const double* const* inputs, int nChannels, int nFrames);
  // Feeds nFrames of every channel and writes the input delayed by `latency` samples. An output channel
  // may be the same buffer as an input channel, its own or another; a null output channel is fed but not read.
  void Process(const float* const* inputs, float* const* outputs, int nChannels, int nFrames, int latency);
  void Process(const double* const* inputs, double* const* outputs, int nChannels, int nFrames, int latency);

  int NChannels() const { return mNChannels; }
  int MaxDelay() const { return mMaxDelay; }

private:
  // Frames a block is cut into at least: the ring holds the longest delay and this much more.
  static constexpr int kMinPiece = 32;

  template <typename T> void Run(const T* const* inputs, T* const* outputs, int nChannels, int nFrames, int latency);

  int mNChannels;
  int mMaxDelay;
  int mSize; // a power of two of at least mMaxDelay + kMinPiece, so that a piece never meets what it reads
  int mMask;
  std::unique_ptr<double[]> mLines; // mNChannels lines of mSize samples
  int mWritePos = 0;
};

} // namespace iplug

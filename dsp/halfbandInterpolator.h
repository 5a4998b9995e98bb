#pragma once

namespace zelvarin::dsp {

// Interpolator by 2: halfbandFilter (the same taps, the same alternating offset) run on the zero-stuffed stream
// x[0], 0, x[1], 0, ..., with the bits of halfbandFilter::processRun on that stream. The stream is kept as its
// two phases, the samples and the zeros, each in time order: an output centred on a zero has every other tap on
// a sample, and one centred on a sample has every other tap on a zero. Every zero reaches the line as 0 + c,
// c the offset of the zeros' phase (the offset's sign repeats with every pair of values), so once a whole
// window of zeros has gone in, the outputs centred on samples take those taps' known products instead of
// reading the line. Latency: 64 samples at the double rate.
class halfbandInterpolator
{
public:
  // Offset 1e-15 (its sign flips before first use), line cleared.
  halfbandInterpolator();

  // Audio thread, no allocation. n samples (n <= kMaxRun) in, 2n outputs: y[2i] for x[i], y[2i + 1] for the
  // zero after it. y must not overlap x.
  void processRun(const double* x, double* y, int n);

  // Audio thread (reset), no allocation. Zeros the line; the offset keeps its magnitude and sign.
  void clear();

  static constexpr int kMaxRun = 64;

private:
  // Each phase's values a window reaches back before a run: 64 (with the run, 64 + n).
  static constexpr int kHistory = 64;
  double mOffset = 1e-15;
  double mSamples[kHistory + kMaxRun]; // x + offset of the samples' phase, oldest first
  double mZeros[kHistory + kMaxRun];   // 0 + offset of the zeros' phase (0 before the first run after a clear)
  int mZerosKnown = 0;                 // how many of the history's newest zeros hold 0 + c (at most kHistory)
};

} // namespace zelvarin::dsp

#pragma once

namespace zelvarin::dsp {

// Half-band decimator by 2: an FIR over line positions 0..62, symmetric about position 31 (the centre and
// sixteen pairs at odd distances; the taps at even distances are 0), cut at a quarter of the
// double rate it receives. Each call takes two consecutive double-rate samples and returns one base-rate
// sample computed from the line as it stood before the call (p[0] the newest):
//   y = 2 * (0.5 * p[31] + sum_{i = 0..15, ascending} c_i * (p[30 - 2i] + p[32 + 2i])),   c = kCoefs,
// then the pair is shifted in (p[1] = older, p[0] = newer). The factor 2 restores the level halved
// by the zero-stuffing ahead of it. DC gain of the filter 0.999994 (times 2).
// Latency: exactly 16 base-rate samples (the older sample of a pair reaches the centre 16 calls later).
//
// The older samples of the pairs reach only the centre, the newer ones only the other taps, so the line is
// kept as two lines, one per phase: p[2j] is the newer sample of the call j calls back, p[2j + 1] its older one.
class halfbandDecimator
{
public:
  // Line cleared.
  halfbandDecimator();

  // Audio thread, no allocation. older then newer in time, at the double rate; returns one sample.
  double process(double older, double newer);

  // Audio thread, no allocation. n calls of process at once (n <= kMaxRun): the pairs (older[i], newer[i])
  // in turn, the results into y[i]. The same sums in the same order, formed for several outputs side by side:
  // the same bits.
  void processRun(const double* older, const double* newer, double* y, int n);
  // The same, for pairs written in place: the run's older and newer samples go to olderRun()[i] and
  // newerRun()[i] (i < n <= kMaxRun), then processPending takes them.
  double* olderRun() { return mOlder + kOlderHistory; }
  double* newerRun() { return mNewer + kNewerHistory; }
  void processPending(double* y, int n);

  // Audio thread (reset), no allocation. Zeros the line.
  void clear();

  static constexpr int kMaxRun = 64;
  // Coefficients at odd distances d = 1, 3, ..., 31 from the centre (the centre itself is 0.5).
  static const double kCoefs[16];

private:
  // Each phase in time order, oldest first: the history the next call reads (32 newer samples, 16 older
  // ones), followed by room for a run.
  static constexpr int kNewerHistory = 32;
  static constexpr int kOlderHistory = 16;
  double mNewer[kNewerHistory + kMaxRun];
  double mOlder[kOlderHistory + kMaxRun];
};

} // namespace zelvarin::dsp

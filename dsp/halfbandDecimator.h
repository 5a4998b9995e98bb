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
class halfbandDecimator
{
public:
  // Line cleared.
  halfbandDecimator();

  // Audio thread, no allocation. older then newer in time, at the double rate; returns one sample.
  double process(double older, double newer);

  // Audio thread (reset), no allocation. Zeros the line.
  void clear();

  static constexpr int kLength = 65;
  static constexpr int kCentre = 31;

  // The last 65 double-rate input samples, newest first, from line[head] on; new pairs are written below the
  // window, so the line moves only once every kSlack / 2 calls.
  static constexpr int kSlack = 512;
  double line[kSlack + kLength];
  int head;
  const double* window() const { return line + head; }

  // Coefficients at odd distances d = 1, 3, ..., 31 from the centre (the centre itself is 0.5).
  static const double kCoefs[16];
};

} // namespace zelvarin::dsp

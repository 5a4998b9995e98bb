#pragma once

namespace zelvarin::dsp {

// Linear-phase FIR half-band low-pass, 129 taps, one sample in and one out, cut at a quarter of the rate it
// runs at. With u[n] = x[n] + o[n], o[n] = +-1e-15 alternating on every call (keeps the line away from
// subnormal numbers in silence; the filter's gain at Nyquist, about 6e-6, lets almost none of it through):
//   y[n] = sum_k h[k] u[n-k] - o[n],   h = kTaps (symmetric about k = 64, zero at even distances from it).
// With p the line, newest first, the sum is taken as 0.5 * p[64] + sum over odd d = 1, 3, ..., 63 (ascending)
// of h[64+d] * (p[64-d] + p[64+d]): each symmetric pair is added before its multiply, and the zero taps
// are skipped. This order defines the output bits. DC gain 0.999994. Latency: 64 samples at its rate.
class halfbandFilter
{
public:
  // Offset 1e-15 (its sign flips before first use), line cleared.
  halfbandFilter();

  // Audio thread, no allocation. One sample in, one sample out.
  double process(double x);

  // Audio thread, no allocation. process on x[0], x[1], ..., x[n-1] in turn, the results into y (which may
  // be x): the same sums in the same order, formed for several outputs side by side. n <= kSlack.
  void processRun(const double* x, double* y, int n);
  // Audio thread, no allocation. The same for a decimation by 2: n (even) inputs, and only the outputs of the
  // first input of each pair, y[i] for x[2i]; the sums of the others are not formed.
  void processRunDecimated(const double* x, double* y, int n);

  // Audio thread (reset), no allocation. Zeros the line; the offset keeps its magnitude and sign.
  void clear();

private:
  void shiftIn(double u);
  // Shifts in x[0 .. n) with their offsets, which it also writes to offsets.
  void shiftInRun(const double* x, int n, double* offsets);

public:
  static constexpr int kLength = 129;
  static constexpr int kCentre = 64;

  double offset;
  // The last 129 values of u, newest first, from line[head] on. New values are written below the window, so
  // the line moves only once every kSlack samples (a shift on every sample would cost more than the sum). The
  // slack is the longest run the strip hands it (64 frames at the double rate): a longer one would move the
  // line no less often, only make every instance larger.
  static constexpr int kSlack = 128;
  double line[kSlack + kLength];
  int head;
  const double* window() const { return line + head; }

  static const double kTaps[kLength];

  // The taps at odd distances 1, 3, ..., 63 from the centre, in that order: one per symmetric pair.
  static constexpr int kPairs = kCentre / 2;
  struct pairTapTable
  {
    double h[kPairs];
    pairTapTable();
  };
  static const pairTapTable kPairTaps;
};

} // namespace zelvarin::dsp

#include "EqStage.h"

#include <cmath>
#include <cstring>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double kHighpassQ = 0.2;
const double kMakeUpGain = std::pow(10.0, 0.875); // +17.5 dB after the low band

// The designs of a run's lanes (count values: left and right of every frame), each lane by the operations a
// lane of the stereo design takes, so with its bits; the loops run across the lanes in the widest registers.
void Store(sosRun& out, int v, const sosCoefficients<double>& c)
{
  out.B0[v] = c.B0;
  out.B1[v] = c.B1;
  out.B2[v] = c.B2;
  out.A1[v] = c.A1;
  out.A2[v] = c.A2;
  out.R0[v] = 1.0 / c.A0;
}

// The last frame's A0 of a run of count values of the designs design(v) gives. Inlined into each
// instruction-set level of its caller, where only what A0 takes is made again.
template <typename Design> [[gnu::always_inline]] inline void KeepLastA0(double* lastA0, int count, Design design)
{
  lastA0[0] = design(count - 2).A0;
  lastA0[1] = design(count - 1).A0;
}

ZELVARIN_CLONES void LowDesigns(const double* freq, const double* atten, const double* boost, double fs, int count,
                                sosRun& out)
{
  auto design = [&](int v) { return lowBand<>::design(freq[v] * fs, 0.999 - atten[v], boost[v]); };
  for (int v = 0; v < count; ++v)
    Store(out, v, design(v));
  KeepLastA0(out.lastA0, count, design);
}

ZELVARIN_CLONES void LowDesignsFromAnalog(const double* analog, const double* freq, double fs, int count, sosRun& out)
{
  auto design = [&](int v) { return lowBand<>::designFromAnalog(analog, freq[v] * fs); };
  for (int v = 0; v < count; ++v)
    Store(out, v, design(v));
  KeepLastA0(out.lastA0, count, design);
}

ZELVARIN_CLONES void HighDesigns(const double* freq, const double* gain, double fs, int count, sosRun& out)
{
  auto design = [&](int v) { return highBand<>::design(freq[v] * fs, gain[v]); };
  for (int v = 0; v < count; ++v)
    Store(out, v, design(v));
  KeepLastA0(out.lastA0, count, design);
}

ZELVARIN_CLONES void HighDesignsFromTerms(const highBand<>::kTerms& k, const double* gain, int count, sosRun& out)
{
  auto design = [&](int v) { return highBand<>::designFromTerms(k, gain[v]); };
  for (int v = 0; v < count; ++v)
    Store(out, v, design(v));
  KeepLastA0(out.lastA0, count, design);
}

ZELVARIN_CLONES void HighAttenDesigns(const double* freq, const double* atten, double fs, int count, firstOrderRun& out)
{
  auto design = [&](int v) { return highAttenBand<>::design(freq[v] * fs, atten[v]); };
  for (int v = 0; v < count; ++v)
  {
    const firstOrderCoefficients<double> c = design(v);
    out.B0[v] = c.B0;
    out.B1[v] = c.B1;
    out.A1[v] = c.A1;
    out.R0[v] = 1.0 / c.A0;
  }
  KeepLastA0(out.lastA0, count, design);
}

void Store(svfRun& out, int v, const svfCoefficients<double>& c)
{
  out.m1[v] = c.m1;
  out.a1[v] = c.a1;
  out.a2[v] = c.a2;
  out.a3[v] = c.a3;
}

ZELVARIN_CLONES void BellDesigns(const double* gainFactor, const double* warp, double Q, int count, svfRun& out)
{
  for (int v = 0; v < count; ++v)
    Store(out, v, svfBell<>::designOf(gainFactor[v], warp[v], Q));
}

// The same for a frequency sweep at a settled gain, the same in both channels: its share of the design is
// taken once (the same operations, so the same bits).
ZELVARIN_CLONES void BellDesignsAtGain(double gainFactor, const double* warp, double Q, int count, svfRun& out)
{
  const double r = 1.0 / (gainFactor * Q);
  const double m1 = r * (gainFactor * gainFactor - 1.0);
  for (int v = 0; v < count; ++v)
  {
    const double w = warp[v];
    const double a1 = 1.0 / (1.0 + w * (w + r));
    const double a2 = a1 * w;
    Store(out, v, {gainFactor, m1, a1, a2, a2 * w});
  }
}

// The high-pass's, with the C library's tangent (it moves seldom).
void HighpassDesigns(const double* cutoffHz, double fs, int count, biquadRun& out)
{
  for (int v = 0; v < count; ++v)
  {
    const biquadCoefficients<double> c = highpassOf(prewarp(cutoffHz[v] / fs), kHighpassQ);
    out.b0[v] = c.b0;
    out.b1[v] = c.b1;
    out.b2[v] = c.b2;
    out.a1[v] = c.a1;
    out.a2[v] = c.a2;
  }
}

// The bell's exponents of ten, gainDb / 40, and its tangents' arguments, freqHz / (2 fs) * pi, for a run.
ZELVARIN_CLONES void GainExponents(const double* gainDb, double* out, int count)
{
  for (int v = 0; v < count; ++v)
    out[v] = gainDb[v] / 40.0;
}

ZELVARIN_CLONES void WarpArguments(const double* freqHz, double fs, double* out, int count)
{
  const double scale = kPi / (2.0 * fs); // a multiply for every value rather than a division
  for (int v = 0; v < count; ++v)
    out[v] = freqHz[v] * scale;
}

// Frame i's design of a run, for both channels.
biquadCoefficients<stereoLanes> FrameOf(const biquadRun& run, int i)
{
  const int v = 2 * i;
  return {Pair(run.b0 + v), Pair(run.b1 + v), Pair(run.b2 + v), Pair(run.a1 + v), Pair(run.a2 + v)};
}
// The steps take no A0 (they scale by its reciprocal) and no gain factor A: the runs keep them for the last
// frame only.
sosCoefficients<stereoLanes> FrameOf(const sosRun& run, int i, stereoLanes a0 = stereoLanes{})
{
  const int v = 2 * i;
  return {Pair(run.B0 + v), Pair(run.B1 + v), Pair(run.B2 + v), a0, Pair(run.A1 + v), Pair(run.A2 + v)};
}
firstOrderCoefficients<stereoLanes> FrameOf(const firstOrderRun& run, int i, stereoLanes a0 = stereoLanes{})
{
  const int v = 2 * i;
  return {Pair(run.B0 + v), Pair(run.B1 + v), a0, Pair(run.A1 + v)};
}
svfCoefficients<stereoLanes> FrameOf(const svfRun& run, int i, stereoLanes A)
{
  const int v = 2 * i;
  return {A, Pair(run.m1 + v), Pair(run.a1 + v), Pair(run.a2 + v), Pair(run.a3 + v)};
}
svfFactors<stereoLanes> FactorsOf(const svfRun& run, int i)
{
  const int v = 2 * i;
  return svfBell<>::factorsOf(svfCoefficients<stereoLanes>{stereoLanes{}, Pair(run.m1 + v), Pair(run.a1 + v),
                                                           Pair(run.a2 + v), Pair(run.a3 + v)});
}

// The sections over a run of n frames of the compressor stage's output: the high-pass (single precision in and
// out) and the low band with the make-up gain, then the upper bands at twice the rate on the zero-stuffed
// stream, into the decimators' lines (older: the samples' phase, newer: the zeros'). A moving section steps with
// frame i's design straight from its run, and keeps the last frame's as its own. The states stay in registers
// for the run.
ZELVARIN_CLONES void SectionsRun(eqSections& sections, const eqRunDesigns& designs, const double* compL,
                                 const double* compR, int n, double* const* older, double* const* newer)
{
  eqSections s = sections;
  for (int i = 0; i < n; ++i)
  {
    const int v = 2 * i;
    const stereoLanes x = {compL[i], compR[i]};
    const biquadRun* hp = designs.highpass;
    const stereoLanes filtered = hp ? s.highpass.processWith(x, FrameOf(*hp, i)) : s.highpass.process(x);
    const sosRun* low = designs.low;
    const stereoLanes lowOut =
      (low ? s.low.stepWith(filtered, FrameOf(*low, i), Pair(low->R0 + v)) : s.low.step(filtered)) *
      lowBand<>::kOutputGain * kMakeUpGain;

    // The upper bands, on the sample and on the zero after it.
    const firstOrderRun* atten = designs.highAtten;
    const sosRun* high = designs.high;
    const svfRun* bell = designs.bell;
    const svfFactors<stereoLanes> bellFactors = bell ? FactorsOf(*bell, i) : svfFactors<stereoLanes>{};
    auto upper = [&](stereoLanes in) {
      const stereoLanes a =
        atten ? s.highAtten.stepWith(in, FrameOf(*atten, i), Pair(atten->R0 + v)) : s.highAtten.step(in);
      const stereoLanes h = high ? s.high.stepWith(a, FrameOf(*high, i), Pair(high->R0 + v)) : s.high.step(a);
      return bell ? s.bell.stepWith(h, bellFactors) : s.bell.step(h);
    };
    const stereoLanes samples = upper(lowOut);
    const stereoLanes zeros = upper(stereoLanes{0.0, 0.0});
    older[0][i] = samples[0];
    older[1][i] = samples[1];
    newer[0][i] = zeros[0];
    newer[1][i] = zeros[1];
  }
  if (n > 0)
  {
    const int last = n - 1, v = 2 * last;
    if (const biquadRun* r = designs.highpass)
      s.highpass.set(FrameOf(*r, last));
    if (const sosRun* r = designs.low)
      s.low.set(FrameOf(*r, last, Pair(r->lastA0)), Pair(r->R0 + v));
    if (const firstOrderRun* r = designs.highAtten)
      s.highAtten.set(FrameOf(*r, last, Pair(r->lastA0)), Pair(r->R0 + v));
    if (const sosRun* r = designs.high)
      s.high.set(FrameOf(*r, last, Pair(r->lastA0)), Pair(r->R0 + v));
    if (const svfRun* r = designs.bell)
      s.bell.set(FrameOf(*r, last, Pair(r->lastA)));
  }
  sections = s;
}

// The first frame's left and right values of from over the count values of to (which may be from itself).
void SpreadFirstFrame(const double* from, double* to, int count)
{
  const double left = from[0], right = from[1];
  for (int v = 0; v < count; v += 2)
  {
    to[v] = left;
    to[v + 1] = right;
  }
}

} // namespace

void EqStage::Reset()
{
  for (int ch = 0; ch < 2; ++ch)
    mEqDecimator[ch].clear();
}

void EqStage::StartBlock(double midGainDb)
{
  mBellQ = midGainDb > 0.0 ? midGainDb / 12.0 + 0.05 : 0.05 - midGainDb / 12.0;
}

void EqStage::RefreshDesigns(double fs, const movingSections& moving)
{
  // Each smoother has taken two steps in the first frame, the left channel's first.
  auto pair = [this](int k) { return Pair(mSteps[k]); };
  auto at = [this](int k, int ch) { return mSteps[k][ch]; };

  const double fcL = mSteps[kSmoothHighpass][0] / fs, fcR = mSteps[kSmoothHighpass][1] / fs;
  if (!moving.highpass && !mHighpassSeen.Same({fcL, fcR}))
    mSections.highpass.set(highpassOf(stereoLanes{prewarp(fcL), prewarp(fcR)}, kHighpassQ));

  const stereoLanes lowK = pair(kSmoothLowFreq) * fs, lowT = 0.999 - pair(kSmoothLowAtten),
                    lowG = pair(kSmoothLowBoost);
  if (!moving.low && !mLowSeen.Same({lowK[0], lowT[0], lowG[0], lowK[1], lowT[1], lowG[1]}))
    mSections.low.update(lowK, lowT, lowG);

  const stereoLanes attenK = pair(kSmoothHighAttenFreq) * fs, attenT = pair(kSmoothHighAtten);
  if (!moving.highAtten && !mHighAttenSeen.Same({attenK[0], attenT[0], attenK[1], attenT[1]}))
    mSections.highAtten.update(attenK, attenT);

  const stereoLanes highK = pair(kSmoothHighFreq) * fs, highG = pair(kSmoothHighGain);
  if (!moving.high && !mHighSeen.Same({highK[0], highG[0], highK[1], highG[1]}))
    mSections.high.update(highK, highG);

  if (!moving.bell && !mBellSeen.Same({at(kSmoothMidGain, 0), at(kSmoothMidFreq, 0), at(kSmoothMidGain, 1),
                                       at(kSmoothMidFreq, 1), mBellQ, fs}))
    mSections.bell.set(svfBell<>::designOf(Pair(mBellGain), Pair(mBellWarp), mBellQ));
}

void EqStage::DesignRun(double fs, int n, const bool* still, const movingSections& moving, eqScratch& w)
{
  // Every frame's values of smoother k: a settled one has its value at the run's first frame only, which is
  // spread over the run in scratch.
  const int count = 2 * n;
  auto lanes = [this, still, count](int k, double* scratch) {
    if (!still[k])
      return mSteps[k];
    SpreadFirstFrame(mSteps[k], scratch, count);
    return static_cast<const double*>(scratch);
  };
  // The last frame's pair of smoother k, remembered as the section's last design inputs.
  const int last = n - 1;
  auto lastPair = [this, still, last](int k) { return Pair(mSteps[k] + (still[k] ? 0 : 2 * last)); };
  double scratch[3][2 * kRun];
  if (moving.highpass)
  {
    HighpassDesigns(mSteps[kSmoothHighpass], fs, count, w.highpass);
    mHighpassSeen.Same({mSteps[kSmoothHighpass][2 * last] / fs, mSteps[kSmoothHighpass][2 * last + 1] / fs});
  }
  if (moving.low)
  {
    const double* freq = lanes(kSmoothLowFreq, scratch[0]);
    // A frequency sweep at settled gains (the same in both channels) redoes the bilinear step only.
    if (still[kSmoothLowAtten] && still[kSmoothLowBoost])
    {
      double analog[6];
      lowBand<>::analogOf(0.999 - mSteps[kSmoothLowAtten][0], mSteps[kSmoothLowBoost][0], analog);
      LowDesignsFromAnalog(analog, freq, fs, count, w.low);
    }
    else
      LowDesigns(freq, lanes(kSmoothLowAtten, scratch[1]), lanes(kSmoothLowBoost, scratch[2]), fs, count, w.low);
    const stereoLanes k = lastPair(kSmoothLowFreq) * fs, t = 0.999 - lastPair(kSmoothLowAtten),
                      g = lastPair(kSmoothLowBoost);
    mLowSeen.Same({k[0], t[0], g[0], k[1], t[1], g[1]});
  }
  if (moving.highAtten)
  {
    HighAttenDesigns(lanes(kSmoothHighAttenFreq, scratch[0]), lanes(kSmoothHighAtten, scratch[1]), fs, count,
                     w.highAtten);
    const stereoLanes k = lastPair(kSmoothHighAttenFreq) * fs, t = lastPair(kSmoothHighAtten);
    mHighAttenSeen.Same({k[0], t[0], k[1], t[1]});
  }
  if (moving.high)
  {
    // A gain sweep at a settled frequency (the same in both channels) takes the frequency's terms once.
    if (still[kSmoothHighFreq])
      HighDesignsFromTerms(highBand<>::kTermsOf(mSteps[kSmoothHighFreq][0] * fs), mSteps[kSmoothHighGain], count,
                           w.high);
    else
      HighDesigns(mSteps[kSmoothHighFreq], lanes(kSmoothHighGain, scratch[1]), fs, count, w.high);
    const stereoLanes k = lastPair(kSmoothHighFreq) * fs, g = lastPair(kSmoothHighGain);
    mHighSeen.Same({k[0], g[0], k[1], g[1]});
  }
  if (moving.bell)
  {
    // The parts of a settled smoother hold their first frame's two values: spread over the run where the
    // design takes them frame by frame.
    if (still[kSmoothMidGain] && SameBits(mBellGain[0], mBellGain[1]))
      BellDesignsAtGain(mBellGain[0], mBellWarp, mBellQ, count, w.bell);
    else
    {
      if (still[kSmoothMidGain])
        SpreadFirstFrame(mBellGain, mBellGain, count);
      if (still[kSmoothMidFreq])
        SpreadFirstFrame(mBellWarp, mBellWarp, count);
      BellDesigns(mBellGain, mBellWarp, mBellQ, count, w.bell);
    }
    const stereoLanes gain = lastPair(kSmoothMidGain), freq = lastPair(kSmoothMidFreq);
    mBellSeen.Same({gain[0], freq[0], gain[1], freq[1], mBellQ, fs});
    const int lastGain = still[kSmoothMidGain] ? 0 : 2 * last;
    w.bell.lastA[0] = mBellGain[lastGain];
    w.bell.lastA[1] = mBellGain[lastGain + 1];
  }
}

template <typename T>
void EqStage::EqRun(int n, const movingSections& moving, const eqScratch& w, bool eqIn, bool outputHeld, T* outL,
                    T* outR)
{
  double* older[2] = {mEqDecimator[0].olderRun(), mEqDecimator[1].olderRun()};
  double* newer[2] = {mEqDecimator[0].newerRun(), mEqDecimator[1].newerRun()};
  const eqRunDesigns designs = {moving.highpass ? &w.highpass : nullptr, moving.low ? &w.low : nullptr,
                                moving.highAtten ? &w.highAtten : nullptr, moving.high ? &w.high : nullptr,
                                moving.bell ? &w.bell : nullptr};
  SectionsRun(mSections, designs, mComp[0], mComp[1], n, older, newer);

  // The equaliser runs while it is out too, so that it comes back in without a transient.
  double e[2][kRun];
  for (int ch = 0; ch < 2; ++ch)
    mEqDecimator[ch].processPending(e[ch], n);
  // A settled output gain's steps are its first frame's left and right.
  const double* outputGain = mSteps[kSmoothOutputGain];
  auto output = [&](auto gainOf) {
    for (int i = 0; i < n; ++i)
    {
      const double d = mOffsets[i];
      const double sL = eqIn ? -e[0][i] : mComp[0][i];
      const double sR = eqIn ? -e[1][i] : mComp[1][i];
      outL[i] = static_cast<T>((sL - d) * gainOf(2 * i));
      if (outR)
        outR[i] = static_cast<T>((sR - d) * gainOf(2 * i + 1));
    }
  };
  if (outputHeld)
    output([outputGain](int v) { return outputGain[v & 1]; });
  else
    output([outputGain](int v) { return outputGain[v]; });
}

template <typename T>
void EqStage::Run(double fs, int n, const bool* still, const double (*steps)[2 * kRun], const double (*comp)[kRun],
                  const double* offset, bool eqIn, T* outL, T* outR, eqScratch& w, const vectorMath& m)
{
  mSteps = steps;
  mComp = comp;
  mOffsets = offset;

  // The equaliser's smoothers: when all of them have settled, the sections step with the designs they hold.
  bool settled = true;
  for (int k : kRunSmoothers)
    settled = settled && (still[k] || k == kSmoothOutputGain);

  // The bell's transcendental parts for every frame in which its smoothers move, a run at a time; none while it
  // holds the design made from the values (and Q and rate) it has now. Every design that holds is keyed on the
  // values it was made from, never on whether something moved: a reset, a state load or a restart puts the
  // smoothers at new targets that look settled.
  const bool bellSettled = still[kSmoothMidGain] && still[kSmoothMidFreq];
  const bool bellHolds =
    bellSettled && mBellSeen.Holds({mSteps[kSmoothMidGain][0], mSteps[kSmoothMidFreq][0], mSteps[kSmoothMidGain][1],
                                    mSteps[kSmoothMidFreq][1], mBellQ, fs});
  // A settled smoother's part is made once: the first frame's pair stays while the values it came from hold.
  const double* gainDb = mSteps[kSmoothMidGain];
  const double* freqHz = mSteps[kSmoothMidFreq];
  const bool gainKnown = still[kSmoothMidGain] && mBellGainFrom.Holds({gainDb[0], gainDb[1]});
  const bool warpKnown = still[kSmoothMidFreq] && mBellWarpFrom.Holds({freqHz[0], freqHz[1], fs});
  const int gainValues = bellHolds || gainKnown ? 0 : still[kSmoothMidGain] ? 2 : 2 * n;
  const int warpValues = bellHolds || warpKnown ? 0 : still[kSmoothMidFreq] ? 2 : 2 * n;
  if (gainValues > 0)
  {
    GainExponents(gainDb, mBellGain, gainValues);
    m.pow10(mBellGain, gainValues);
    mBellGainFrom.Same({gainDb[0], gainDb[1]});
  }
  if (warpValues > 0)
  {
    WarpArguments(freqHz, fs, mBellWarp, warpValues);
    m.tan(mBellWarp, warpValues);
    mBellWarpFrom.Same({freqHz[0], freqHz[1], fs});
  }
  // The sections that hold look at their designs once for the run; the moving ones take theirs from a run of
  // designs, frame by frame.
  const movingSections moving = {!still[kSmoothHighpass],
                                 !(still[kSmoothLowBoost] && still[kSmoothLowAtten] && still[kSmoothLowFreq]),
                                 !(still[kSmoothHighAtten] && still[kSmoothHighAttenFreq]),
                                 !(still[kSmoothHighGain] && still[kSmoothHighFreq]), !bellSettled};
  RefreshDesigns(fs, moving);
  if (!settled)
    DesignRun(fs, n, still, moving, w);

  EqRun(n, settled ? movingSections{} : moving, w, eqIn, still[kSmoothOutputGain], outL, outR);
}

template void EqStage::Run(double, int, const bool*, const double (*)[2 * kRun], const double (*)[kRun], const double*,
                           bool, float*, float*, eqScratch&, const vectorMath&);
template void EqStage::Run(double, int, const bool*, const double (*)[2 * kRun], const double (*)[kRun], const double*,
                           bool, double*, double*, eqScratch&, const vectorMath&);

} // namespace zelvarin

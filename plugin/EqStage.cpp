#include "EqStage.h"

#include <cmath>
#include <cstring>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double kHighpassQ = 0.2;
const double kMakeUpGain = std::pow(10.0, 0.875); // +17.5 dB after the low band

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

bool EqStage::designInputs::Same(std::initializer_list<double> values)
{
  const bool same = Holds(values);
  int i = 0;
  for (double x : values)
    v[i++] = x;
  valid = true;
  return same;
}

bool EqStage::designInputs::Holds(std::initializer_list<double> values) const
{
  bool same = valid;
  int i = 0;
  for (double x : values)
    same = same && SameBits(x, v[i++]);
  return same;
}

void EqStage::RefreshDesigns(double fs)
{
  // Each smoother has taken two steps in the first frame, the left channel's first.
  auto pair = [this](int k) { return Pair(mSteps[k]); };
  auto at = [this](int k, int ch) { return mSteps[k][ch]; };

  if (RefreshHighpass(fs, 0))
    mHighpass.set(mHighpassDesign);

  const stereoLanes lowK = pair(kSmoothLowFreq) * fs, lowT = 0.999 - pair(kSmoothLowAtten),
                    lowG = pair(kSmoothLowBoost);
  if (!mLowSeen.Same({lowK[0], lowT[0], lowG[0], lowK[1], lowT[1], lowG[1]}))
    mLowBand.update(lowK, lowT, lowG);

  const stereoLanes attenK = pair(kSmoothHighAttenFreq) * fs, attenT = pair(kSmoothHighAtten);
  if (!mHighAttenSeen.Same({attenK[0], attenT[0], attenK[1], attenT[1]}))
    mHighAttenBand.update(attenK, attenT);

  const stereoLanes highK = pair(kSmoothHighFreq) * fs, highG = pair(kSmoothHighGain);
  if (!mHighSeen.Same({highK[0], highG[0], highK[1], highG[1]}))
    mHighBand.update(highK, highG);

  if (!mBellSeen.Same(
        {at(kSmoothMidGain, 0), at(kSmoothMidFreq, 0), at(kSmoothMidGain, 1), at(kSmoothMidFreq, 1), mBellQ, fs}))
    mBell.set(svfBell<>::designOf(Pair(mBellGain), Pair(mBellWarp), mBellQ));
}

void EqStage::DesignRun(double fs, int n, const bool* still, const movingSections& moving)
{
  // A settled smoother has its value at the run's first frame only.
  auto pair = [this, still](int k, int i) { return Pair(mSteps[k] + (still[k] ? 0 : 2 * i)); };
  const int last = n - 1;
  if (moving.low)
  {
    // A frequency sweep at settled gains (the same in both channels) redoes the bilinear step only.
    const bool gainsHold = still[kSmoothLowAtten] && still[kSmoothLowBoost];
    double analog[6];
    if (gainsHold)
      lowBand<>::analogOf(0.999 - mSteps[kSmoothLowAtten][0], mSteps[kSmoothLowBoost][0], analog);
    for (int i = 0; i < n; ++i)
    {
      const stereoLanes k = pair(kSmoothLowFreq, i) * fs;
      mLowRun[i] = gainsHold ? lowBand<>::designFromAnalog(analog, k)
                             : lowBand<>::design(k, 0.999 - pair(kSmoothLowAtten, i), pair(kSmoothLowBoost, i));
    }
    const stereoLanes k = pair(kSmoothLowFreq, last) * fs, t = 0.999 - pair(kSmoothLowAtten, last),
                      g = pair(kSmoothLowBoost, last);
    mLowSeen.Same({k[0], t[0], g[0], k[1], t[1], g[1]});
  }
  if (moving.highAtten)
  {
    for (int i = 0; i < n; ++i)
      mHighAttenRun[i] = highAttenBand<>::design(pair(kSmoothHighAttenFreq, i) * fs, pair(kSmoothHighAtten, i));
    const stereoLanes k = pair(kSmoothHighAttenFreq, last) * fs, t = pair(kSmoothHighAtten, last);
    mHighAttenSeen.Same({k[0], t[0], k[1], t[1]});
  }
  if (moving.high)
  {
    for (int i = 0; i < n; ++i)
      mHighRun[i] = highBand<>::design(pair(kSmoothHighFreq, i) * fs, pair(kSmoothHighGain, i));
    const stereoLanes k = pair(kSmoothHighFreq, last) * fs, g = pair(kSmoothHighGain, last);
    mHighSeen.Same({k[0], g[0], k[1], g[1]});
  }
  if (moving.bell)
  {
    for (int i = 0; i < n; ++i)
      mBellRun[i] = svfBell<>::designOf(Pair(mBellGain + 2 * i), Pair(mBellWarp + 2 * i), mBellQ);
    const stereoLanes gain = pair(kSmoothMidGain, last), freq = pair(kSmoothMidFreq, last);
    mBellSeen.Same({gain[0], freq[0], gain[1], freq[1], mBellQ, fs});
  }
}

bool EqStage::RefreshHighpass(double fs, int i)
{
  const double fcL = mSteps[kSmoothHighpass][2 * i] / fs;
  const double fcR = mSteps[kSmoothHighpass][2 * i + 1] / fs;
  if (mHighpassSeen.Same({fcL, fcR}))
    return false;
  mHighpassDesign = highpassOf(stereoLanes{prewarp(fcL), prewarp(fcR)}, kHighpassQ);
  return true;
}

template <typename T>
void EqStage::EqRun(double fs, int n, bool settled, const movingSections& moving, bool eqIn, T* outL, T* outR)
{
  double* older[2] = {mEqDecimator[0].olderRun(), mEqDecimator[1].olderRun()};
  double* newer[2] = {mEqDecimator[0].newerRun(), mEqDecimator[1].newerRun()};

  // The sections as locals for the run, so that their states stay in registers.
  biquad<stereoLanes> highpass = mHighpass;
  lowBand<stereoLanes> low = mLowBand;
  highAttenBand<stereoLanes> highAtten = mHighAttenBand;
  highBand<stereoLanes> high = mHighBand;
  svfBell<stereoLanes> bell = mBell;

  const double* outputGain = mSteps[kSmoothOutputGain];
  for (int i = 0; i < n; ++i)
  {
    if (!settled && i > 0)
    {
      if (moving.highpass && RefreshHighpass(fs, i))
        highpass.set(mHighpassDesign);
      if (moving.low)
        low.set(mLowRun[i]);
      if (moving.highAtten)
        highAtten.set(mHighAttenRun[i]);
      if (moving.high)
        high.set(mHighRun[i]);
      if (moving.bell)
        bell.set(mBellRun[i]);
    }
    const stereoLanes k = {mComp[0][i], mComp[1][i]};

    // High-pass (single precision in and out), then the low band with the make-up gain; the upper bands run at
    // twice the rate on the zero-stuffed stream.
    const stereoLanes lowOut = low.process(highpass.process(k)) * kMakeUpGain;
    stereoLanes sub[2];
    for (int j = 0; j < 2; ++j)
      sub[j] = bell.step(high.step(highAtten.step(j == 0 ? lowOut : stereoLanes{0.0, 0.0})));

    for (int ch = 0; ch < 2; ++ch)
    {
      older[ch][i] = sub[0][ch];
      newer[ch][i] = sub[1][ch];
    }
  }

  // The equaliser runs while it is out too, so that it comes back in without a transient.
  double e[2][kRun];
  for (int ch = 0; ch < 2; ++ch)
    mEqDecimator[ch].processPending(e[ch], n);
  for (int i = 0; i < n; ++i)
  {
    const double d = mOffsets[i];
    const double sL = eqIn ? -e[0][i] : mComp[0][i];
    const double sR = eqIn ? -e[1][i] : mComp[1][i];
    outL[i] = static_cast<T>((sL - d) * outputGain[2 * i]);
    if (outR)
      outR[i] = static_cast<T>((sR - d) * outputGain[2 * i + 1]);
  }

  // The sections keep the run's last design and their states.
  mHighpass = highpass;
  mLowBand = low;
  mHighAttenBand = highAtten;
  mHighBand = high;
  mBell = bell;
}

template <typename T>
void EqStage::Run(double fs, int n, const bool* still, const double (*steps)[2 * kRun], const double (*comp)[kRun],
                  const double* offset, bool eqIn, T* outL, T* outR, const vectorMath& m)
{
  mSteps = steps;
  mComp = comp;
  mOffsets = offset;

  // The equaliser's smoothers: when all of them have settled, one look at the designs serves the run.
  bool settled = true;
  for (int k : kRunSmoothers)
    settled = settled && (still[k] || k == kSmoothOutputGain);

  // The bell's transcendental parts for every frame in which its smoothers move, a run at a time; none while it
  // holds the design it has.
  const bool bellSettled = still[kSmoothMidGain] && still[kSmoothMidFreq];
  // While every smoother holds and the bell's Q and the rate keep their bits, every design holds as well.
  const bool designsHold = settled && mDesignsCurrent && SameBits(mBellQ, mDesignsQ) && SameBits(fs, mDesignsRate);
  const bool bellHolds =
    designsHold || (bellSettled && mBellSeen.Holds({mSteps[kSmoothMidGain][0], mSteps[kSmoothMidFreq][0],
                                                    mSteps[kSmoothMidGain][1], mSteps[kSmoothMidFreq][1], mBellQ, fs}));
  const int gainValues = bellHolds ? 0 : still[kSmoothMidGain] ? 2 : 2 * n;
  const int warpValues = bellHolds ? 0 : still[kSmoothMidFreq] ? 2 : 2 * n;
  for (int v = 0; v < gainValues; ++v)
    mBellGain[v] = mSteps[kSmoothMidGain][v] / 40.0;
  for (int v = 0; v < warpValues; ++v)
    mBellWarp[v] = mSteps[kSmoothMidFreq][v] / (2.0 * fs) * kPi;
  m.pow10(mBellGain, gainValues);
  m.tan(mBellWarp, warpValues);
  if (!bellSettled)
  {
    // One of the two moves: the other's two values serve every frame.
    for (int v = gainValues; v < 2 * n; ++v)
      mBellGain[v] = mBellGain[v % 2];
    for (int v = warpValues; v < 2 * n; ++v)
      mBellWarp[v] = mBellWarp[v % 2];
  }
  // The first frame looks at every design; after it, the moving sections take theirs from a run of designs.
  if (!designsHold)
    RefreshDesigns(fs);
  mDesignsCurrent = settled;
  mDesignsQ = mBellQ;
  mDesignsRate = fs;
  const movingSections moving = {!still[kSmoothHighpass],
                                 !(still[kSmoothLowBoost] && still[kSmoothLowAtten] && still[kSmoothLowFreq]),
                                 !(still[kSmoothHighAtten] && still[kSmoothHighAttenFreq]),
                                 !(still[kSmoothHighGain] && still[kSmoothHighFreq]), !bellSettled};
  if (!settled)
    DesignRun(fs, n, still, moving);

  EqRun(fs, n, settled, moving, eqIn, outL, outR);
}

template void EqStage::Run(double, int, const bool*, const double (*)[2 * kRun], const double (*)[kRun], const double*,
                           bool, float*, float*, const vectorMath&);
template void EqStage::Run(double, int, const bool*, const double (*)[2 * kRun], const double (*)[kRun], const double*,
                           bool, double*, double*, const vectorMath&);

} // namespace zelvarin

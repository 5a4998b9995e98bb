#include "EqStage.h"

#include <cmath>
#include <cstring>

namespace zelvarin {

namespace {

constexpr double kHighpassQ = 0.2;
const double kMakeUpGain = std::pow(10.0, 0.875); // +17.5 dB after the low band

} // namespace

void EqStage::Reset()
{
  for (int ch = 0; ch < 2; ++ch)
    mEqDecimator[ch].clear();
}

bool EqStage::designInputs::Same(double a, double b, double c, double d)
{
  if (valid && SameBits(a, v[0]) && SameBits(b, v[1]) && SameBits(c, v[2]) && SameBits(d, v[3]))
    return true;
  valid = true;
  v[0] = a;
  v[1] = b;
  v[2] = c;
  v[3] = d;
  return false;
}

void EqStage::RefreshEqCoefficients(double fs, int i, int bellAt, const bool* still)
{
  // Each smoother has taken two steps in the frame, the left channel's first. A design whose inputs kept their
  // bits is not redone; after the first frame of a run, one whose smoothers have settled is not looked at.
  auto step = [this, i, still](int k, int ch) { return mSteps[k][still[k] ? ch : 2 * i + ch]; };
  auto look = [still, i](int a, int b, int c) { return i == 0 || !(still[a] && still[b] && still[c]); };

  if (look(kSmoothHighpass, kSmoothHighpass, kSmoothHighpass))
    for (int ch = 0; ch < 2; ++ch)
    {
      const double fc = step(kSmoothHighpass, ch) / fs;
      if (!(mHighpass[ch].type == kBiquadHighpass && SameBits(mHighpass[ch].fc, fc)))
        mHighpass[ch].configure(kBiquadHighpass, fc, kHighpassQ, 0.0);
    }

  if (look(kSmoothLowBoost, kSmoothLowAtten, kSmoothLowFreq))
    for (int ch = 0; ch < 2; ++ch)
    {
      const double g = step(kSmoothLowBoost, ch);
      const double t = 0.999 - step(kSmoothLowAtten, ch);
      const double k = step(kSmoothLowFreq, ch) * fs;
      if (!mLowSeen[ch].Same(k, t, g, 0.0))
        mLowBand[ch].update(k, t, g);
    }

  if (look(kSmoothHighAtten, kSmoothHighAttenFreq, kSmoothHighAtten))
    for (int ch = 0; ch < 2; ++ch)
    {
      const double t = step(kSmoothHighAtten, ch);
      const double k = step(kSmoothHighAttenFreq, ch) * fs;
      if (!mHighAttenSeen[ch].Same(k, t, 0.0, 0.0))
        mHighAttenBand[ch].update(k, t);
    }

  if (look(kSmoothHighGain, kSmoothHighFreq, kSmoothHighGain))
    for (int ch = 0; ch < 2; ++ch)
    {
      const double g = step(kSmoothHighGain, ch);
      const double k = step(kSmoothHighFreq, ch) * fs;
      if (!mHighSeen[ch].Same(k, g, 0.0, 0.0))
        mHighBand[ch].update(k, g);
    }

  if (look(kSmoothMidGain, kSmoothMidFreq, kSmoothMidGain))
    for (int ch = 0; ch < 2; ++ch)
    {
      const double gainDb = step(kSmoothMidGain, ch);
      const double freqHz = step(kSmoothMidFreq, ch);
      if (!mBellSeen[ch].Same(gainDb, freqHz, mBellQ, fs))
        mBell[ch].design(mBellGain[2 * bellAt + ch], mBellWarp[2 * bellAt + ch], mBellQ);
    }
}

void EqStage::DesignRun(double fs, int n, const bool* still, const movingSections& moving)
{
  // A settled smoother has its value at the run's first frame only.
  auto pair = [this, still](int k, int i) { return Pair(mSteps[k] + (still[k] ? 0 : 2 * i)); };
  auto scalar = [this, still](int k, int i, int ch) { return mSteps[k][still[k] ? ch : 2 * i + ch]; };
  const int last = n - 1;
  if (moving.low)
  {
    // A frequency sweep at settled gains (the same in both channels) redoes the bilinear step only.
    const bool gainsHold = still[kSmoothLowAtten] && still[kSmoothLowBoost];
    double analog[6];
    if (gainsHold)
      lowBand::analogOf(0.999 - mSteps[kSmoothLowAtten][0], mSteps[kSmoothLowBoost][0], analog);
    for (int i = 0; i < n; ++i)
    {
      const stereoLanes k = pair(kSmoothLowFreq, i) * fs;
      const auto c = gainsHold ? lowBand::designFromAnalog(analog, k)
                               : lowBand::design(k, 0.999 - pair(kSmoothLowAtten, i), pair(kSmoothLowBoost, i));
      mLowRun[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mLowSeen[ch].Same(scalar(kSmoothLowFreq, last, ch) * fs, 0.999 - scalar(kSmoothLowAtten, last, ch),
                        scalar(kSmoothLowBoost, last, ch), 0.0);
  }
  if (moving.highAtten)
  {
    for (int i = 0; i < n; ++i)
    {
      const auto c = highAttenBand::design(pair(kSmoothHighAttenFreq, i) * fs, pair(kSmoothHighAtten, i));
      mHighAttenRun[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mHighAttenSeen[ch].Same(scalar(kSmoothHighAttenFreq, last, ch) * fs, scalar(kSmoothHighAtten, last, ch), 0.0,
                              0.0);
  }
  if (moving.high)
  {
    for (int i = 0; i < n; ++i)
    {
      const auto c = highBand::design(pair(kSmoothHighFreq, i) * fs, pair(kSmoothHighGain, i));
      mHighRun[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mHighSeen[ch].Same(scalar(kSmoothHighFreq, last, ch) * fs, scalar(kSmoothHighGain, last, ch), 0.0, 0.0);
  }
  if (moving.bell)
  {
    for (int i = 0; i < n; ++i)
    {
      const auto c = svfBell::designOf(Pair(mBellGain + 2 * i), Pair(mBellWarp + 2 * i), mBellQ);
      mBellRun[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mBellSeen[ch].Same(scalar(kSmoothMidGain, last, ch), scalar(kSmoothMidFreq, last, ch), mBellQ, fs);
  }
}

void EqStage::RefreshHighpass(double fs, int i)
{
  for (int ch = 0; ch < 2; ++ch)
  {
    const double fc = mSteps[kSmoothHighpass][2 * i + ch] / fs;
    if (!(mHighpass[ch].type == kBiquadHighpass && SameBits(mHighpass[ch].fc, fc)))
      mHighpass[ch].configure(kBiquadHighpass, fc, kHighpassQ, 0.0);
  }
}

template <typename T>
void EqStage::EqRun(double fs, int n, bool settled, const movingSections& moving, bool eqIn, T* outL, T* outR)
{
  // Both channels' sections side by side, lane 0 left and lane 1 right: each lane takes the operations of the
  // section's own step, in the same order, so the bits are those of one channel at a time.
  typedef float stereoFloats __attribute__((vector_size(2 * sizeof(float))));
  auto throughFloat = [](stereoLanes x) {
    return __builtin_convertvector(__builtin_convertvector(x, stereoFloats), stereoLanes);
  };
  auto lanes = [](double left, double right) { return stereoLanes{left, right}; };
#define ZV_PAIR(object, field) lanes(object[0].field, object[1].field)

  stereoLanes hb0, hb1, hb2, ha1, ha2;
  stereoLanes lB0, lB1, lB2, lA0, lA1, lA2;
  stereoLanes tB0, tB1, tA0, tA1;
  stereoLanes gB0, gB1, gB2, gA0, gA1, gA2;
  stereoLanes m1, a1, a2, a3;
  auto loadHighpass = [&] {
    hb0 = ZV_PAIR(mHighpass, b0), hb1 = ZV_PAIR(mHighpass, b1), hb2 = ZV_PAIR(mHighpass, b2);
    ha1 = ZV_PAIR(mHighpass, a1), ha2 = ZV_PAIR(mHighpass, a2);
  };
  auto loadLow = [&] {
    lB0 = ZV_PAIR(mLowBand, B0), lB1 = ZV_PAIR(mLowBand, B1), lB2 = ZV_PAIR(mLowBand, B2);
    lA0 = ZV_PAIR(mLowBand, A0), lA1 = ZV_PAIR(mLowBand, A1), lA2 = ZV_PAIR(mLowBand, A2);
  };
  auto loadHighAtten = [&] {
    tB0 = ZV_PAIR(mHighAttenBand, B0), tB1 = ZV_PAIR(mHighAttenBand, B1);
    tA0 = ZV_PAIR(mHighAttenBand, A0), tA1 = ZV_PAIR(mHighAttenBand, A1);
  };
  auto loadHigh = [&] {
    gB0 = ZV_PAIR(mHighBand, B0), gB1 = ZV_PAIR(mHighBand, B1), gB2 = ZV_PAIR(mHighBand, B2);
    gA0 = ZV_PAIR(mHighBand, A0), gA1 = ZV_PAIR(mHighBand, A1), gA2 = ZV_PAIR(mHighBand, A2);
  };
  auto loadBell = [&] {
    m1 = ZV_PAIR(mBell, m1), a1 = ZV_PAIR(mBell, a1), a2 = ZV_PAIR(mBell, a2), a3 = ZV_PAIR(mBell, a3);
  };
  loadHighpass();
  loadLow();
  loadHighAtten();
  loadHigh();
  loadBell();

  stereoLanes hs1 = ZV_PAIR(mHighpass, s1), hs2 = ZV_PAIR(mHighpass, s2);
  stereoLanes lx1 = ZV_PAIR(mLowBand, x1), lx2 = ZV_PAIR(mLowBand, x2);
  stereoLanes ly1 = ZV_PAIR(mLowBand, y1), ly2 = ZV_PAIR(mLowBand, y2);
  stereoLanes tx1 = ZV_PAIR(mHighAttenBand, x1), ty1 = ZV_PAIR(mHighAttenBand, y1);
  stereoLanes gx1 = ZV_PAIR(mHighBand, x1), gx2 = ZV_PAIR(mHighBand, x2);
  stereoLanes gy1 = ZV_PAIR(mHighBand, y1), gy2 = ZV_PAIR(mHighBand, y2);
  stereoLanes bs1 = ZV_PAIR(mBell, s1), bs2 = ZV_PAIR(mBell, s2);
#undef ZV_PAIR

  const double* outputGain = mSteps[kSmoothOutputGain];
  for (int i = 0; i < n; ++i)
  {
    if (!settled && i > 0)
    {
      if (moving.highpass)
      {
        RefreshHighpass(fs, i);
        loadHighpass();
      }
      if (moving.low)
      {
        const auto& c = mLowRun[i];
        lB0 = c.B0, lB1 = c.B1, lB2 = c.B2, lA0 = c.A0, lA1 = c.A1, lA2 = c.A2;
      }
      if (moving.highAtten)
      {
        const auto& c = mHighAttenRun[i];
        tB0 = c.B0, tB1 = c.B1, tA0 = c.A0, tA1 = c.A1;
      }
      if (moving.high)
      {
        const auto& c = mHighRun[i];
        gB0 = c.B0, gB1 = c.B1, gB2 = c.B2, gA0 = c.A0, gA1 = c.A1, gA2 = c.A2;
      }
      if (moving.bell)
      {
        const auto& c = mBellRun[i];
        m1 = c.m1, a1 = c.a1, a2 = c.a2, a3 = c.a3;
      }
    }
    const stereoLanes k = lanes(mComp[0][i], mComp[1][i]);

    // High-pass (single precision in and out), then the low band with the make-up gain.
    const stereoLanes hx = throughFloat(k);
    const stereoLanes hy = hb0 * hx + hs1;
    hs1 = hb1 * hx + hs2 - ha1 * hy;
    hs2 = hb2 * hx - ha2 * hy;
    const stereoLanes h = throughFloat(hy);
    const stereoLanes ly = (lB0 * h + lB1 * lx1 + lB2 * lx2 - lA1 * ly1 - lA2 * ly2) / lA0;
    lx2 = lx1;
    lx1 = h;
    ly2 = ly1;
    ly1 = ly;
    const stereoLanes low = ly * lowBand::kOutputGain * kMakeUpGain;

    // The upper bands run at twice the rate on the zero-stuffed stream.
    stereoLanes sub[2];
    for (int j = 0; j < 2; ++j)
    {
      const stereoLanes x = j == 0 ? low : lanes(0.0, 0.0);
      const stereoLanes ty = (tB0 * x + tB1 * tx1 - tA1 * ty1) / tA0;
      tx1 = x;
      ty1 = ty;
      const stereoLanes gy = (gB0 * ty + gB1 * gx1 + gB2 * gx2 - gA1 * gy1 - gA2 * gy2) / gA0;
      gx2 = gx1;
      gx1 = ty;
      gy2 = gy1;
      gy1 = gy;
      const stereoLanes dd = gy - bs2;
      const stereoLanes y1 = a1 * bs1 + a2 * dd;
      const stereoLanes y2 = bs2 + a2 * bs1 + a3 * dd;
      bs1 = 2.0 * y1 - bs1;
      bs2 = 2.0 * y2 - bs2;
      sub[j] = gy + m1 * y1;
    }
    // The equaliser runs while it is out too, so that it comes back in without a transient.
    const double eL = mEqDecimator[0].process(sub[0][0], sub[1][0]);
    const double eR = mEqDecimator[1].process(sub[0][1], sub[1][1]);
    const double d = mOffsets[i];
    const double sL = eqIn ? -eL : k[0];
    const double sR = eqIn ? -eR : k[1];
    outL[i] = static_cast<T>((sL - d) * outputGain[2 * i]);
    if (outR)
      outR[i] = static_cast<T>((sR - d) * outputGain[2 * i + 1]);
  }

  // The sections keep the run's last design and their states.
  const int last = n - 1;
  for (int ch = 0; ch < 2; ++ch)
  {
    if (!settled && last > 0)
    {
      if (moving.low)
      {
        const auto& c = mLowRun[last];
        mLowBand[ch].set({c.B0[ch], c.B1[ch], c.B2[ch], c.A0[ch], c.A1[ch], c.A2[ch]});
      }
      if (moving.highAtten)
      {
        const auto& c = mHighAttenRun[last];
        mHighAttenBand[ch].set({c.A0[ch], c.A1[ch], c.B0[ch], c.B1[ch]});
      }
      if (moving.high)
      {
        const auto& c = mHighRun[last];
        mHighBand[ch].set({c.B0[ch], c.B1[ch], c.B2[ch], c.A0[ch], c.A1[ch], c.A2[ch]});
      }
      if (moving.bell)
      {
        const auto& c = mBellRun[last];
        mBell[ch].set({c.A[ch], c.m1[ch], c.a1[ch], c.a2[ch], c.a3[ch]});
      }
    }
    mHighpass[ch].s1 = hs1[ch];
    mHighpass[ch].s2 = hs2[ch];
    mLowBand[ch].x1 = lx1[ch];
    mLowBand[ch].x2 = lx2[ch];
    mLowBand[ch].y1 = ly1[ch];
    mLowBand[ch].y2 = ly2[ch];
    mHighAttenBand[ch].x1 = tx1[ch];
    mHighAttenBand[ch].y1 = ty1[ch];
    mHighBand[ch].x1 = gx1[ch];
    mHighBand[ch].x2 = gx2[ch];
    mHighBand[ch].y1 = gy1[ch];
    mHighBand[ch].y2 = gy2[ch];
    mBell[ch].s1 = bs1[ch];
    mBell[ch].s2 = bs2[ch];
  }
}

void EqStage::StartBlock(double midGainDb) { mBellQ = midGainDb > 0.0 ? midGainDb / 12.0 + 0.05 : 0.05 - midGainDb / 12.0; }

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

  // The bell's transcendental parts for every frame in which its smoothers move, a run at a time.
  const bool bellSettled = still[kSmoothMidGain] && still[kSmoothMidFreq];
  const int gainValues = still[kSmoothMidGain] ? 2 : 2 * n;
  const int warpValues = still[kSmoothMidFreq] ? 2 : 2 * n;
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
  RefreshEqCoefficients(fs, 0, 0, still);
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

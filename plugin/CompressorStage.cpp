#include "CompressorStage.h"

#include "preamp.h"

#include <cfloat>
#include <cmath>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kDetectorDrive = 10.0;
constexpr double kDbToLn = 0.1151292546497;     // ln 10 / 20
constexpr double kMeterDecayLn = 4.60517018599; // ln 100: the ballistics fall to 1 % ...
constexpr double kMeterDecaySeconds = 0.3;      // ... in 300 ms
constexpr double kMeterRise = 1.0125;
constexpr double kMeterFall = 0.9875;

} // namespace

void CompressorStage::SetRate(double fs) { mMeterDecay = std::exp(-kMeterDecayLn / (kMeterDecaySeconds * fs)); }

void CompressorStage::Reset(double fs)
{
  // Start values only (attack 10 ms, release 100 ms, ratio 10, threshold 0 dB: a hard knee): the stage
  // replaces them at the end of the first frame.
  mCompressor.reset(10.0, 100.0, 10.0, 0.0, 10.0, fs);
  mConfiguredValid = false;
}

void CompressorStage::Configure(compressor& c, const compressorSettings& s)
{
  c.setAttack(s.attackMs);
  c.setRelease(s.releaseMs);
  c.setRatio(s.ratio);
  c.setThreshold(s.thresholdDb);
  c.setKnee(s.tubeModel ? kTubeKneeFactor : kSolidStateKneeFactor);
}

void CompressorStage::Run(const double (*pre)[kRun], int n, bool blockStart, const compressorSettings& s,
                          compressorScratch& w, const vectorMath& m)
{
  const bool tubeModel = s.tubeModel;

  // Detector: the preamp output through the compressor model's shape at ten times the drive.
  for (int ch = 0; ch < 2; ++ch)
  {
    const double* p = pre[ch];
    double* d = w.detect[ch];
    for (int i = 0; i < n; ++i)
      d[i] = kDriveScale * kDetectorDrive * p[i];
    if (tubeModel)
      tubeShapeRun(d, p, w.shape, n, m);
    else
      solidStateShapeRun(d, n, m);
    for (int i = 0; i < n; ++i)
      d[i] = d[i] * kOutputScale / kDetectorDrive;
  }
  double* x = w.level;
  for (int i = 0; i < n; ++i)
  {
    const double dL = w.detect[0][i], dR = w.detect[1][i];
    x[i] = dR > dL ? std::fabs(dR) : std::fabs(dL);
  }

  // The settings are taken at the end of every frame, so the first frame of a block still runs on the
  // previous block's. It takes the same vector logarithm as every other frame, so that where a block starts
  // does not move the gain's last bit.
  double* gainDb = w.gain;
  int from = 0;
  if (!mRefreshShortcut)
  {
    for (int i = 0; i < n; ++i)
    {
      mCompressor.computeGainDbRun(x + i, gainDb + i, 1, m);
      Configure(mCompressor, s);
    }
    from = n;
  }
  else if (blockStart && n > 0)
  {
    mCompressor.computeGainDbRun(x, gainDb, 1, m);
    const bool same = mConfiguredValid && SameBits(s.attackMs, mConfigured.attackMs) &&
                      SameBits(s.releaseMs, mConfigured.releaseMs) && SameBits(s.ratio, mConfigured.ratio) &&
                      SameBits(s.thresholdDb, mConfigured.thresholdDb) && s.tubeModel == mConfigured.tubeModel;
    if (!same)
    {
      Configure(mCompressor, s);
      mConfigured = s;
      mConfiguredValid = true;
    }
    from = 1;
  }
  mCompressor.computeGainDbRun(x + from, gainDb + from, n - from, m);

  const double* pL = pre[0];
  const double* pR = pre[1];
  double* r = w.level; // the detector levels are no longer needed
  if (s.in)
  {
    double* G = gainDb;
    for (int i = 0; i < n; ++i)
      G[i] = gainDb[i] * kDbToLn;
    m.exp(G, n);
    const double mix = s.wet;
    for (int i = 0; i < n; ++i)
    {
      out[0][i] = G[i] * pL[i] * mix + pL[i] * (1.0 - mix);
      out[1][i] = G[i] * pR[i] * mix + pR[i] * (1.0 - mix);
      r[i] = 1.0 - G[i];
    }
  }
  else
  {
    for (int i = 0; i < n; ++i)
    {
      out[0][i] = pL[i];
      out[1][i] = pR[i];
      r[i] = 0.0;
    }
  }

  // The ballistics, with the state in a register: both steps formed, the one taken chosen by a mask, so that
  // only the step itself waits on the previous frame. While nothing is reduced the state falls geometrically
  // toward 0 and would end in the subnormals, where it stays (a subnormal times km rounds back to itself) and
  // every step would take the processor's slow path: it is flushed to +0 there, frame by frame, so that where
  // a block ends does not matter.
  const double km = mMeterDecay;
  double state = mMeterState;
  for (int i = 0; i < n; ++i)
  {
    const double a = std::fabs(r[i]);
    const double up = a * kMeterRise, down = a * kMeterFall;
    state = selectGreater(a, state, (state - up) * km + up, (state - down) * km + down);
    state = state < DBL_MIN ? 0.0 : state;
  }
  mMeterState = state;
  mMeterValue = mMeterState;
}

} // namespace zelvarin

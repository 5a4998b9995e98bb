#include "Zelvarin.h"

#include "ZelvarinConfig.h"
#include "preamp.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace zelvarin {

namespace {

// The smoothers stepped twice per frame, left then right (all but the input gain's).
constexpr int kRunSmoothers[] = {Zelvarin::kSmoothLowBoost,  Zelvarin::kSmoothLowAtten,      Zelvarin::kSmoothLowFreq,
                                 Zelvarin::kSmoothHighAtten, Zelvarin::kSmoothHighAttenFreq, Zelvarin::kSmoothHighpass,
                                 Zelvarin::kSmoothHighGain,  Zelvarin::kSmoothHighFreq,      Zelvarin::kSmoothMidGain,
                                 Zelvarin::kSmoothMidFreq,   Zelvarin::kSmoothOutputGain};

constexpr double kPi = 3.14159265358979323846;

constexpr double kEmphasisFreqHz = 200.0;
constexpr double kEmphasisQ = 0.707;
constexpr double kEmphasisDb = 20.0;

constexpr double kHighpassQ = 0.2;
const double kMakeUpGain = std::pow(10.0, 0.875); // +17.5 dB after the low band

constexpr double kDetectorDrive = 10.0;
constexpr double kDbToLn = 0.1151292546497;     // ln 10 / 20
constexpr double kMeterDecayLn = 4.60517018599; // ln 100: the ballistics fall to 1 % ...
constexpr double kMeterDecaySeconds = 0.3;      // ... in 300 ms
constexpr double kMeterRise = 1.0125;
constexpr double kMeterFall = 0.9875;

constexpr int kEqLatencySamples = 16;
constexpr int kOversamplingLatencySamples = 64;

// The smoother each continuous parameter's processing value is the target of; -1: none.
constexpr int kSmootherOf[kNumUserParams] = {Zelvarin::kSmoothInputGain,
                                             Zelvarin::kSmoothOutputGain,
                                             Zelvarin::kSmoothHighpass,
                                             Zelvarin::kSmoothLowBoost,
                                             Zelvarin::kSmoothLowAtten,
                                             Zelvarin::kSmoothLowFreq,
                                             Zelvarin::kSmoothMidGain,
                                             Zelvarin::kSmoothMidFreq,
                                             Zelvarin::kSmoothHighGain,
                                             Zelvarin::kSmoothHighFreq,
                                             Zelvarin::kSmoothHighAtten,
                                             Zelvarin::kSmoothHighAttenFreq,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1,
                                             -1};

// A host sample that is not finite, or so large that the single-precision stages would overflow, would
// poison the recursive filters for the instance's life (no reset clears them): it counts as silence, or as
// the largest sample the chain takes, 120 dB above full scale.
constexpr double kLargestSample = 1e6;

double SafeSample(double x)
{
  if (!std::isfinite(x))
    return 0.0;
  return x > kLargestSample ? kLargestSample : (x < -kLargestSample ? -kLargestSample : x);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool IsZeroOrSubnormal(double x)
{
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0;
}

std::atomic<EditorInstaller> gEditorInstaller{nullptr};

} // namespace

void SetEditorInstaller(EditorInstaller installer) { gEditorInstaller.store(installer, std::memory_order_release); }

Zelvarin::Zelvarin(const iplug::InstanceInfo& info) : iplug::IPlugAAX(info, MakeConfig(kNumParams, kNumPresets))
{
  DeclareParameters(*this);
  if (const EditorInstaller install = gEditorInstaller.load(std::memory_order_acquire))
    install(*this);
  mMath = &bestVectorMath();

  const double g = std::exp(-2.0 * kPi / 240.0);
  for (auto& s : mSmoothers)
    s = {g, 1.0 - g, 0.0};
  for (auto& t : mTargets)
    t.store(0.0, std::memory_order_relaxed);

  // The host's initialisation does not notify parameters, so every processing value starts from its
  // parameter's default here.
  for (int i = 0; i < kNumParams; ++i)
    OnParamChange(i);
}

Zelvarin::~Zelvarin() = default;

void Zelvarin::OnParamChange(int paramIdx)
{
  if (paramIdx < 0 || paramIdx >= kNumUserParams)
    return;

  const ParamInfo& entry = kParamTable[paramIdx];
  const double v = ParamRecord(paramIdx)->Value();
  auto store = [&entry, v](std::atomic<double>& slot) {
    slot.store(EngineValue(entry, v, slot.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  };
  auto storeFlag = [&entry, v](std::atomic<int32_t>& slot) {
    const double previous = slot.load(std::memory_order_relaxed);
    slot.store(static_cast<int32_t>(EngineValue(entry, v, previous)), std::memory_order_relaxed);
  };

  const int smoother = kSmootherOf[paramIdx];
  if (smoother >= 0)
  {
    store(mTargets[smoother]);
    return;
  }
  switch (paramIdx)
  {
  case kThreshold: store(mThresholdDb); break;
  case kCompMix: store(mWet); break;
  case kAttack: store(mAttackMs); break;
  case kRelease: store(mReleaseMs); break;
  case kRatio: store(mRatio); break;
  case kEqBypass: storeFlag(mEqFlag); break;
  case kCompBypass: storeFlag(mCompFlag); break;
  case kPreampModel: storeFlag(mPreampModel); break;
  case kCompModel: storeFlag(mCompModel); break;
  case kOversampling: storeFlag(mOversampling); break;
  default: break;
  }
}

int Zelvarin::ProcessingLatency() const
{
  if (mEqFlag.load(std::memory_order_relaxed) + mCompFlag.load(std::memory_order_relaxed) == 0)
    return 0;
  return (mEqFlag.load(std::memory_order_relaxed) != 0 ? kEqLatencySamples : 0) +
         (mOversampling.load(std::memory_order_relaxed) == 2 ? kOversamplingLatencySamples : 0);
}

bool Zelvarin::WriteStateChunk(iplug::IByteChunk& chunk) const
{
  WriteEditorSize(chunk);
  SerializeParams(chunk);
  return true;
}

int Zelvarin::ReadStateChunk(const iplug::IByteChunk& chunk, int startPos)
{
  const int pos = ReadEditorSize(chunk, startPos);
  return UnserializeParams(chunk, pos);
}

void Zelvarin::ResetProcessing()
{
  for (int k = 0; k < kNumSmoothers; ++k)
    mSmoothers[k].state = mTargets[k].load(std::memory_order_relaxed);

  for (int ch = 0; ch < 2; ++ch)
  {
    mUpsampler[ch].clear();
    mDownsampler[ch].clear();
    mEqDecimator[ch].clear();
  }

  // Start values only: the compressor stage replaces them at the end of the first sample.
  mCompressor.setup(10.0, 100.0, 0.0, GetSampleRate());
  mCompressor.kneeFactor = 10.0;
  mCompressor.ratio = 10.0;
  mCompressor.thresholdDb = 0.0;
  mCompressor.kneeWidth = 0.0;
  mCompressor.kneeLow = 0.0;
  mCompressor.kneeHigh = 0.0;
  mCompressor.slope = 0.9;
  mCompressor.gainDb = 0.0;
}

bool Zelvarin::StepRun(int k, double* out, int count)
{
  paramSmoother& s = mSmoothers[k];
  const double target = mTargets[k].load(std::memory_order_relaxed);
  double state = s.state;
  double next = state * s.coefficient + target * s.complement;
  if (IsZeroOrSubnormal(next))
    next = 0.0;
  if (SameBits(next, state))
  {
    // Settled: every further step gives the same bits.
    for (int i = 0; i < count; ++i)
      out[i] = state;
    return true;
  }
  // The target's share is the same product in every step; the flush is a branch off the chain of steps.
  const double g = s.coefficient;
  const double share = target * s.complement;
  for (int i = 0; i < count; ++i)
  {
    state = state * g + share;
    if (__builtin_expect(IsZeroOrSubnormal(state), 0))
      state = 0.0;
    out[i] = state;
  }
  s.state = state;
  return false;
}

void Zelvarin::StepRuns(int n, bool oversampling, bool* still)
{
  // The smoothers of the run, and how many steps each takes per frame: the input gain's in the order the
  // preamp takes them (twelve with oversampling, four without), every other one left then right.
  struct entry
  {
    int k;
    int perFrame;
    double* out;
  };
  const int gainSteps = oversampling ? 12 : 4;
  entry entries[kNumSmoothers];
  int count = 0;
  entries[count++] = {kSmoothInputGain, gainSteps, mRun.gains};
  for (int k : kRunSmoothers)
    entries[count++] = {k, 2, mRun.steps[k]};

  // A settled smoother's value is written once per channel (the output gain's for every frame, which the
  // output reads); the moving ones step side by side, each in its own order, so that their chains of multiply
  // and add overlap.
  entry moving[kNumSmoothers + 3];
  double state[kNumSmoothers + 3], share[kNumSmoothers + 3], g[kNumSmoothers + 3];
  int m = 0;
  for (int j = 0; j < count; ++j)
  {
    const entry& en = entries[j];
    if ((still[en.k] = StepRun(en.k, en.out, 0)))
    {
      const int fill = en.k == kSmoothOutputGain || en.k == kSmoothInputGain ? en.perFrame * n : 2;
      const double s = mSmoothers[en.k].state;
      for (int i = 0; i < fill; ++i)
        en.out[i] = s;
      continue;
    }
    moving[m] = en;
    state[m] = mSmoothers[en.k].state;
    share[m] = mTargets[en.k].load(std::memory_order_relaxed) * mSmoothers[en.k].complement;
    g[m] = mSmoothers[en.k].coefficient;
    ++m;
  }
  // Four at a time, their states in registers; a missing fourth steps a dummy into a scratch row.
  double dummyOut[12 * kRun];
  while (m % 4 != 0)
  {
    moving[m] = {kSmoothInputGain, 1, dummyOut};
    state[m] = 0.0;
    share[m] = 0.0;
    g[m] = 0.0;
    ++m;
  }
  for (int j = 0; j < m; j += 4)
  {
    double s0 = state[j], s1 = state[j + 1], s2 = state[j + 2], s3 = state[j + 3];
    auto steps = [](double& s, const entry& en, double gj, double sharej, int i) {
      double* out = en.out + en.perFrame * i;
      for (int r = 0; r < en.perFrame; ++r)
      {
        s = s * gj + sharej;
        if (__builtin_expect(IsZeroOrSubnormal(s), 0))
          s = 0.0;
        out[r] = s;
      }
    };
    for (int i = 0; i < n; ++i)
    {
      steps(s0, moving[j], g[j], share[j], i);
      steps(s1, moving[j + 1], g[j + 1], share[j + 1], i);
      steps(s2, moving[j + 2], g[j + 2], share[j + 2], i);
      steps(s3, moving[j + 3], g[j + 3], share[j + 3], i);
    }
    state[j] = s0;
    state[j + 1] = s1;
    state[j + 2] = s2;
    state[j + 3] = s3;
  }
  for (int j = 0; j < m; ++j)
    if (moving[j].out != dummyOut)
      mSmoothers[moving[j].k].state = state[j];
}

bool Zelvarin::designInputs::Same(double a, double b, double c, double d)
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

void Zelvarin::RefreshEqCoefficients(double fs, int i, int bellAt, const bool* still)
{
  // Each smoother has taken two steps in the frame, the left channel's first. A design whose inputs kept their
  // bits is not redone; after the first frame of a run, one whose smoothers have settled is not looked at.
  auto step = [this, i, still](int k, int ch) { return mRun.steps[k][still[k] ? ch : 2 * i + ch]; };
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
        mBell[ch].design(mRun.bellGain[2 * bellAt + ch], mRun.bellWarp[2 * bellAt + ch], mBellQ);
    }
}

namespace {
using stereoLanes = Zelvarin::stereoLanes;

stereoLanes Pair(const double* leftRight)
{
  stereoLanes v;
  std::memcpy(&v, leftRight, sizeof v);
  return v;
}
} // namespace

void Zelvarin::DesignRun(double fs, int n, const bool* still, const movingSections& moving)
{
  // A settled smoother has its value at the run's first frame only.
  auto pair = [this, still](int k, int i) { return Pair(mRun.steps[k] + (still[k] ? 0 : 2 * i)); };
  auto scalar = [this, still](int k, int i, int ch) { return mRun.steps[k][still[k] ? ch : 2 * i + ch]; };
  const int last = n - 1;
  if (moving.low)
  {
    // A frequency sweep at settled gains (the same in both channels) redoes the bilinear step only.
    const bool gainsHold = still[kSmoothLowAtten] && still[kSmoothLowBoost];
    double analog[6];
    if (gainsHold)
      lowBand::analogOf(0.999 - mRun.steps[kSmoothLowAtten][0], mRun.steps[kSmoothLowBoost][0], analog);
    for (int i = 0; i < n; ++i)
    {
      const stereoLanes k = pair(kSmoothLowFreq, i) * fs;
      const auto c = gainsHold ? lowBand::designFromAnalog(analog, k)
                               : lowBand::design(k, 0.999 - pair(kSmoothLowAtten, i), pair(kSmoothLowBoost, i));
      mRun.low[i] = c;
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
      mRun.highAtten[i] = c;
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
      mRun.high[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mHighSeen[ch].Same(scalar(kSmoothHighFreq, last, ch) * fs, scalar(kSmoothHighGain, last, ch), 0.0, 0.0);
  }
  if (moving.bell)
  {
    for (int i = 0; i < n; ++i)
    {
      const auto c = svfBell::designOf(Pair(mRun.bellGain + 2 * i), Pair(mRun.bellWarp + 2 * i), mBellQ);
      mRun.bell[i] = c;
    }
    for (int ch = 0; ch < 2; ++ch)
      mBellSeen[ch].Same(scalar(kSmoothMidGain, last, ch), scalar(kSmoothMidFreq, last, ch), mBellQ, fs);
  }
}

void Zelvarin::RefreshHighpass(double fs, int i)
{
  for (int ch = 0; ch < 2; ++ch)
  {
    const double fc = mRun.steps[kSmoothHighpass][2 * i + ch] / fs;
    if (!(mHighpass[ch].type == kBiquadHighpass && SameBits(mHighpass[ch].fc, fc)))
      mHighpass[ch].configure(kBiquadHighpass, fc, kHighpassQ, 0.0);
  }
}

void Zelvarin::PreampRun(const sample* inL, const sample* inR, int n, bool oversampling)
{
  const vectorMath& m = *mMath;
  for (int i = 0; i < n; ++i)
  {
    mOffset = -mOffset;
    mRun.offset[i] = mOffset;
    mRun.u[0][i] = SafeSample(inL[i]) + mOffset;
    mRun.u[1][i] = SafeSample(inR[i]) + mOffset;
  }

  // Input clipper: emphasis, sine clip, de-emphasis.
  double* uL = mRun.u[0];
  double* uR = mRun.u[1];
  for (int i = 0; i < n; ++i)
  {
    uL[i] = mPreEmphasis[0].process(static_cast<float>(uL[i]));
    uR[i] = mPreEmphasis[1].process(static_cast<float>(uR[i]));
  }
  sineClipRun(uL, n, m);
  sineClipRun(uR, n, m);
  for (int i = 0; i < n; ++i)
  {
    uL[i] = mDeEmphasis[0].process(static_cast<float>(uL[i])) * kClipTrim;
    uR[i] = mDeEmphasis[1].process(static_cast<float>(uR[i])) * kClipTrim;
  }

  const bool tube = mPreampModel.load(std::memory_order_relaxed) == 1;
  const double* g = mRun.gains;

  if (oversampling)
  {
    // Per frame the input-gain smoother takes twelve steps: two per channel for each of the two double-rate
    // samples (first sample: left, right; then the second), then the base-rate path's four, whose result is
    // not used while oversampling is on.
    for (int ch = 0; ch < 2; ++ch)
    {
      double* v = mRun.over[ch];
      double* K = mRun.shaped[ch];
      for (int i = 0; i < n; ++i)
      {
        v[2 * i] = mRun.u[ch][i];
        v[2 * i + 1] = 0.0;
      }
      mUpsampler[ch].processRun(v, v, 2 * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = kDriveScale * 2.0 * g[12 * i + 4 * j + 2 * ch] * v[2 * i + j];
      if (tube)
        tubeShapeRun(K, v, mRun.scratch, 2 * n, m);
      else
        solidStateShapeRun(K, 2 * n, m);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j)
          K[2 * i + j] = K[2 * i + j] * kOutputScale / g[12 * i + 4 * j + 2 * ch + 1];
      if (!tube)
        solidStateHarmonicsRun(K, 2 * n);
      // Only the first output of each pair is kept.
      mDownsampler[ch].processRunDecimated(K, mRun.pre[ch], 2 * n);
    }
    return;
  }

  // Per frame four steps: left g1, g2, then right g1, g2.
  for (int ch = 0; ch < 2; ++ch)
  {
    const double* u = mRun.u[ch];
    double* K = mRun.pre[ch];
    for (int i = 0; i < n; ++i)
      K[i] = kDriveScale * g[4 * i + 2 * ch] * u[i];
    if (tube)
      tubeShapeRun(K, u, mRun.scratch, n, m);
    else
      solidStateShapeRun(K, n, m);
    for (int i = 0; i < n; ++i)
      K[i] = K[i] * kOutputScale / g[4 * i + 2 * ch + 1];
    if (tube)
      tubeHarmonicsRun(K, n);
    else
      solidStateHarmonicsRun(K, n);
  }
}

void Zelvarin::ConfigureCompressor(compressor& c) const
{
  c.setAttack(mAttackMs.load(std::memory_order_relaxed));
  c.setRelease(mReleaseMs.load(std::memory_order_relaxed));
  c.setHold(0.0);
  c.setRatio(mRatio.load(std::memory_order_relaxed));
  c.setThreshold(mThresholdDb.load(std::memory_order_relaxed));
  c.setKnee(mCompModel.load(std::memory_order_relaxed) == 1 ? kTubeKneeFactor : kSolidStateKneeFactor);
}

void Zelvarin::CompressorRun(int n, bool blockStart)
{
  const vectorMath& m = *mMath;
  const bool tubeModel = mCompModel.load(std::memory_order_relaxed) == 1;

  // Detector: the preamp output through the compressor model's shape at ten times the drive.
  for (int ch = 0; ch < 2; ++ch)
  {
    const double* p = mRun.pre[ch];
    double* d = mRun.detect[ch];
    for (int i = 0; i < n; ++i)
      d[i] = kDriveScale * kDetectorDrive * p[i];
    if (tubeModel)
      tubeShapeRun(d, p, mRun.scratch, n, m);
    else
      solidStateShapeRun(d, n, m);
    for (int i = 0; i < n; ++i)
      d[i] = d[i] * kOutputScale / kDetectorDrive;
  }
  double* x = mRun.level;
  for (int i = 0; i < n; ++i)
  {
    const double dL = mRun.detect[0][i], dR = mRun.detect[1][i];
    x[i] = dR > dL ? std::fabs(dR) : std::fabs(dL);
  }

  // The settings are taken at the end of every frame, so the first frame of a block still runs on the
  // previous block's.
  double* gainDb = mRun.gain;
  int from = 0;
  if (blockStart && n > 0)
  {
    gainDb[0] = mCompressor.computeGainDb(x[0]);
    ConfigureCompressor(mCompressor);
    from = 1;
  }
  mCompressor.computeGainDbRun(x + from, gainDb + from, n - from, m);

  const double* pL = mRun.pre[0];
  const double* pR = mRun.pre[1];
  double* r = mRun.level; // the detector levels are no longer needed
  if (mCompFlag.load(std::memory_order_relaxed) != 0)
  {
    double* G = gainDb;
    for (int i = 0; i < n; ++i)
      G[i] = gainDb[i] * kDbToLn;
    m.exp(G, n);
    const double mix = mWet.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
      mRun.comp[0][i] = G[i] * pL[i] * mix + pL[i] * (1.0 - mix);
      mRun.comp[1][i] = G[i] * pR[i] * mix + pR[i] * (1.0 - mix);
      r[i] = 1.0 - G[i];
    }
  }
  else
  {
    for (int i = 0; i < n; ++i)
    {
      mRun.comp[0][i] = pL[i];
      mRun.comp[1][i] = pR[i];
      r[i] = 0.0;
    }
  }

  const double km = mMeterDecay;
  for (int i = 0; i < n; ++i)
  {
    double a = std::fabs(r[i]);
    a *= a > mMeterState ? kMeterRise : kMeterFall;
    mMeterState = (mMeterState - a) * km + a;
  }
  mMeterValue = mMeterState;
}

void Zelvarin::EqRun(double fs, int n, bool settled, const movingSections& moving, bool eqIn, sample* outL,
                     sample* outR)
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

  const double* outputGain = mRun.steps[kSmoothOutputGain];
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
        const auto& c = mRun.low[i];
        lB0 = c.B0, lB1 = c.B1, lB2 = c.B2, lA0 = c.A0, lA1 = c.A1, lA2 = c.A2;
      }
      if (moving.highAtten)
      {
        const auto& c = mRun.highAtten[i];
        tB0 = c.B0, tB1 = c.B1, tA0 = c.A0, tA1 = c.A1;
      }
      if (moving.high)
      {
        const auto& c = mRun.high[i];
        gB0 = c.B0, gB1 = c.B1, gB2 = c.B2, gA0 = c.A0, gA1 = c.A1, gA2 = c.A2;
      }
      if (moving.bell)
      {
        const auto& c = mRun.bell[i];
        m1 = c.m1, a1 = c.a1, a2 = c.a2, a3 = c.a3;
      }
    }
    const stereoLanes k = lanes(mRun.comp[0][i], mRun.comp[1][i]);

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
    const double d = mRun.offset[i];
    const double sL = eqIn ? -eL : k[0];
    const double sR = eqIn ? -eR : k[1];
    outL[i] = (sL - d) * outputGain[2 * i];
    outR[i] = (sR - d) * outputGain[2 * i + 1];
  }

  // The sections keep the run's last design and their states.
  const int last = n - 1;
  for (int ch = 0; ch < 2; ++ch)
  {
    if (!settled && last > 0)
    {
      if (moving.low)
      {
        const auto& c = mRun.low[last];
        mLowBand[ch].set({c.B0[ch], c.B1[ch], c.B2[ch], c.A0[ch], c.A1[ch], c.A2[ch]});
      }
      if (moving.highAtten)
      {
        const auto& c = mRun.highAtten[last];
        mHighAttenBand[ch].set({c.A0[ch], c.A1[ch], c.B0[ch], c.B1[ch]});
      }
      if (moving.high)
      {
        const auto& c = mRun.high[last];
        mHighBand[ch].set({c.B0[ch], c.B1[ch], c.B2[ch], c.A0[ch], c.A1[ch], c.A2[ch]});
      }
      if (moving.bell)
      {
        const auto& c = mRun.bell[last];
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

void Zelvarin::ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames)
{
  const double fs = GetSampleRate();

  // What depends on the rate alone is made when the rate changes.
  if (!SameBits(fs, mRateSeen))
  {
    mRateSeen = fs;
    mSmoothingCoefficient = std::exp(-2.0 * kPi / (0.1 * fs));
    mMeterDecay = std::exp(-kMeterDecayLn / (kMeterDecaySeconds * fs));
    for (int ch = 0; ch < 2; ++ch)
    {
      mPreEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, kEmphasisDb);
      mDeEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, -kEmphasisDb);
    }
  }
  for (auto& s : mSmoothers)
  {
    s.coefficient = mSmoothingCoefficient;
    s.complement = 1.0 - mSmoothingCoefficient;
  }

  if (mEqFlag.load(std::memory_order_relaxed) + mCompFlag.load(std::memory_order_relaxed) == 0)
  {
    const int nOut = NOutChansConnected();
    for (int i = 0; i < nFrames; ++i)
      for (int ch = 0; ch < nOut; ++ch)
        outputs[ch][i] = inputs[ch][i];
    if (GetLatency() != 0)
      SetLatency(0);
    SendParamValueToEditor(kMeter, 0.0, false);
    return;
  }

  const bool eqIn = mEqFlag.load(std::memory_order_relaxed) != 0;
  const bool oversampling = mOversampling.load(std::memory_order_relaxed) == 2;
  const double midGainDb = mTargets[kSmoothMidGain].load(std::memory_order_relaxed);
  mBellQ = midGainDb > 0.0 ? midGainDb / 12.0 + 0.05 : 0.05 - midGainDb / 12.0;
  for (int start = 0; start < nFrames; start += kRun)
  {
    const int n = nFrames - start < kRun ? nFrames - start : kRun;
    bool still[kNumSmoothers] = {};
    StepRuns(n, oversampling, still);
    PreampRun(inputs[0] + start, inputs[1] + start, n, oversampling);
    CompressorRun(n, start == 0);

    // The equaliser's smoothers: when all of them have settled, one look at the designs serves the run.
    bool settled = true;
    for (int k : kRunSmoothers)
      settled = settled && (still[k] || k == kSmoothOutputGain);

    // The bell's transcendental parts for every frame in which its smoothers move, a run at a time.
    const bool bellSettled = still[kSmoothMidGain] && still[kSmoothMidFreq];
    const int gainValues = still[kSmoothMidGain] ? 2 : 2 * n;
    const int warpValues = still[kSmoothMidFreq] ? 2 : 2 * n;
    for (int v = 0; v < gainValues; ++v)
      mRun.bellGain[v] = mRun.steps[kSmoothMidGain][v] / 40.0;
    for (int v = 0; v < warpValues; ++v)
      mRun.bellWarp[v] = mRun.steps[kSmoothMidFreq][v] / (2.0 * fs) * kPi;
    mMath->pow10(mRun.bellGain, gainValues);
    mMath->tan(mRun.bellWarp, warpValues);
    if (!bellSettled)
    {
      // One of the two moves: the other's two values serve every frame.
      for (int v = gainValues; v < 2 * n; ++v)
        mRun.bellGain[v] = mRun.bellGain[v % 2];
      for (int v = warpValues; v < 2 * n; ++v)
        mRun.bellWarp[v] = mRun.bellWarp[v % 2];
    }
    // The first frame looks at every design; after it, the moving sections take theirs from a run of designs.
    RefreshEqCoefficients(fs, 0, 0, still);
    const movingSections moving = {!still[kSmoothHighpass],
                                   !(still[kSmoothLowBoost] && still[kSmoothLowAtten] && still[kSmoothLowFreq]),
                                   !(still[kSmoothHighAtten] && still[kSmoothHighAttenFreq]),
                                   !(still[kSmoothHighGain] && still[kSmoothHighFreq]), !bellSettled};
    if (!settled)
      DesignRun(fs, n, still, moving);

    EqRun(fs, n, settled, moving, eqIn, outputs[0] + start, outputs[1] + start);
  }

  SendParamValueToEditor(kMeter, mMeterValue, false);

  const int latency = ProcessingLatency();
  if (latency != GetLatency())
    SetLatency(latency);
}

} // namespace zelvarin

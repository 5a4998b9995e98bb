#include "Zelvarin.h"

#include "ZelvarinConfig.h"
#include "preamp.h"

#include <cmath>
#include <cstring>

namespace zelvarin {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr double kEmphasisFreqHz = 200.0;
constexpr double kEmphasisQ = 0.707;
constexpr double kEmphasisDb = 20.0;

constexpr double kHighpassQ = 0.2;
const double kMakeUpGain = std::pow(10.0, 0.875);  // +17.5 dB after the low band

constexpr double kDetectorDrive = 10.0;
constexpr double kDbToLn = 0.1151292546497;       // ln 10 / 20
constexpr double kMeterDecayLn = 4.60517018599;   // ln 100: the ballistics fall to 1 % ...
constexpr double kMeterDecaySeconds = 0.3;        // ... in 300 ms
constexpr double kMeterRise = 1.0125;
constexpr double kMeterFall = 0.9875;

constexpr int kEqLatencySamples = 16;
constexpr int kOversamplingLatencySamples = 64;

// Linear map of v from [inMin, inMax] onto [outMin, outMax].
double MapRange(double v, double inMin, double inMax, double outMin, double outMax)
{
  return (v - inMin) / (inMax - inMin) * (outMax - outMin) + outMin;
}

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

bool IsZeroOrSubnormal(double x)
{
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7FF0000000000000ull) == 0;
}

std::atomic<EditorInstaller> gEditorInstaller{nullptr};

} // namespace

void SetEditorInstaller(EditorInstaller installer)
{
  gEditorInstaller.store(installer, std::memory_order_release);
}

Zelvarin::Zelvarin(const iplug::InstanceInfo& info)
  : iplug::IPlugAAX(info, MakeConfig(kNumParams, kNumPresets))
{
  DeclareParameters(*this);
  if (const EditorInstaller install = gEditorInstaller.load(std::memory_order_acquire))
    install(*this);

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

  const iplug::IParam& param = *ParamRecord(paramIdx);
  const double v = param.Value();
  auto setTarget = [this](int k, double value) { mTargets[k].store(value, std::memory_order_relaxed); };
  auto mapped = [&param, v](double outMin, double outMax) { return MapRange(v, param.Min(), param.Max(), outMin, outMax); };

  switch (paramIdx)
  {
    case kInput: setTarget(kSmoothInputGain, std::pow(10.0, mapped(-24.0, 36.0) / 20.0)); break;
    case kOutput: setTarget(kSmoothOutputGain, std::pow(10.0, v / 20.0)); break;
    case kHighpass: setTarget(kSmoothHighpass, mapped(1.0, 100.0)); break;
    case kLowBoost: setTarget(kSmoothLowBoost, mapped(0.01, 0.9)); break;
    case kLowAtten: setTarget(kSmoothLowAtten, mapped(0.01, 0.999)); break;
    case kLowFreq: setTarget(kSmoothLowFreq, mapped(10.0, 1.0)); break;
    case kMidGain: setTarget(kSmoothMidGain, v); break;
    case kMidFreq: setTarget(kSmoothMidFreq, v * 1000.0); break;
    case kHighGain: setTarget(kSmoothHighGain, mapped(0.0, 1.0)); break;
    case kHighFreq: setTarget(kSmoothHighFreq, mapped(10.0, 1.0)); break;
    case kHighAtten: setTarget(kSmoothHighAtten, mapped(0.1, 0.99)); break;
    case kHighAttenFreq: setTarget(kSmoothHighAttenFreq, mapped(10.0, 1.0)); break;
    case kThreshold: mThresholdDb.store(mapped(-50.0, 10.0), std::memory_order_relaxed); break;
    case kCompMix: mWet.store(v / 100.0, std::memory_order_relaxed); break;
    default: break;
  }

  // List and switch parameters: the value truncated to an index; an index outside the list changes nothing.
  const auto index = static_cast<int64_t>(v);
  auto pick = [index](std::atomic<double>& slot, std::initializer_list<double> values) {
    if (index >= 0 && index < static_cast<int64_t>(values.size()))
      slot.store(values.begin()[index], std::memory_order_relaxed);
  };
  auto flag = [index](std::atomic<int32_t>& slot, int32_t on, std::atomic<int32_t>* latency = nullptr, int32_t latencyOn = 0) {
    if (index != 0 && index != 1)
      return;
    slot.store(index == 1 ? on : 0, std::memory_order_relaxed);
    if (latency)
      latency->store(index == 1 ? latencyOn : 0, std::memory_order_relaxed);
  };

  switch (paramIdx)
  {
    case kAttack: pick(mAttackMs, {0.05, 10.0, 30.0}); break;
    case kRelease: pick(mReleaseMs, {50.0, 500.0, 2000.0}); break;
    case kRatio: pick(mRatio, {1.5, 2.0, 3.0, 4.0, 6.0, 10.0, 100.0}); break;
    case kEqBypass: flag(mEqFlag, 1, &mEqLatency, kEqLatencySamples); break;
    case kCompBypass: flag(mCompFlag, 1); break;
    case kPreampModel: flag(mPreampModel, 1); break;
    case kCompModel: flag(mCompModel, 1); break;
    case kOversampling: flag(mOversampling, 2, &mOversamplingLatency, kOversamplingLatencySamples); break;
    default: break;
  }
}

int Zelvarin::ProcessingLatency() const
{
  if (mEqFlag.load(std::memory_order_relaxed) + mCompFlag.load(std::memory_order_relaxed) == 0)
    return 0;
  return mEqLatency.load(std::memory_order_relaxed) + mOversamplingLatency.load(std::memory_order_relaxed);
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

double Zelvarin::Step(int k)
{
  paramSmoother& s = mSmoothers[k];
  s.state = s.state * s.coefficient + mTargets[k].load(std::memory_order_relaxed) * s.complement;
  if (IsZeroOrSubnormal(s.state))
    s.state = 0.0;
  return s.state;
}

void Zelvarin::RefreshEqCoefficients(double fs)
{
  for (int ch = 0; ch < 2; ++ch)
    mHighpass[ch].configure(kBiquadHighpass, Step(kSmoothHighpass) / fs, kHighpassQ, 0.0);

  for (int ch = 0; ch < 2; ++ch)
  {
    const double g = Step(kSmoothLowBoost);
    const double t = 0.999 - Step(kSmoothLowAtten);
    const double k = Step(kSmoothLowFreq) * fs;
    mLowBand[ch].update(k, t, g);
  }

  for (int ch = 0; ch < 2; ++ch)
  {
    const double t = Step(kSmoothHighAtten);
    const double k = Step(kSmoothHighAttenFreq) * fs;
    mHighAttenBand[ch].update(k, t);
  }

  for (int ch = 0; ch < 2; ++ch)
  {
    const double g = Step(kSmoothHighGain);
    const double k = Step(kSmoothHighFreq) * fs;
    mHighBand[ch].update(k, g);
  }

  const double midGainDb = mTargets[kSmoothMidGain].load(std::memory_order_relaxed);
  mBellQ = midGainDb > 0.0 ? midGainDb / 12.0 + 0.05 : 0.05 - midGainDb / 12.0;

  for (int ch = 0; ch < 2; ++ch)
  {
    const double gainDb = Step(kSmoothMidGain);
    const double freqHz = Step(kSmoothMidFreq);
    mBell[ch].update(gainDb, freqHz, mBellQ, fs);
  }
}

void Zelvarin::Preamp(double xL, double xR, double& pL, double& pR)
{
  const double x[2] = {xL, xR};
  double u[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    const double e = mPreEmphasis[ch].process(static_cast<float>(x[ch]));
    const double q = sineClip(e);
    u[ch] = mDeEmphasis[ch].process(static_cast<float>(q)) * kClipTrim;
  }

  const bool tube = mPreampModel.load(std::memory_order_relaxed) == 1;
  const int32_t factor = mOversampling.load(std::memory_order_relaxed);

  double oversampled[2] = {0.0, 0.0};
  if (factor == 2)
  {
    for (int j = 0; j < 2; ++j)
      for (int ch = 0; ch < 2; ++ch)
      {
        const double v = mUpsampler[ch].process(j == 0 ? u[ch] : 0.0);
        const double g1 = Step(kSmoothInputGain);
        const double g2 = Step(kSmoothInputGain);
        const double K = kDriveScale * 2.0 * g1 * v;
        const double w = tube ? tubeShape(K, v) * kOutputScale / g2
                              : solidStateHarmonics(solidStateShape(K) * kOutputScale / g2);
        const double z = mDownsampler[ch].process(w);
        if (j == 0)
          oversampled[ch] = z;
      }
  }

  // The base-rate path takes its smoother steps in every sample; while oversampling is on its result is
  // not used, so only the steps are taken.
  double out[2];
  for (int ch = 0; ch < 2; ++ch)
  {
    const double g1 = Step(kSmoothInputGain);
    const double g2 = Step(kSmoothInputGain);
    if (factor != 0)
      out[ch] = oversampled[ch];
    else
    {
      const double K = kDriveScale * g1 * u[ch];
      out[ch] = tube ? tubeHarmonics(tubeShape(K, u[ch]) * kOutputScale / g2)
                     : solidStateHarmonics(solidStateShape(K) * kOutputScale / g2);
    }
  }
  pL = out[0];
  pR = out[1];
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

void Zelvarin::CompressorStage(double pL, double pR, double fs, double& kL, double& kR)
{
  const bool tubeModel = mCompModel.load(std::memory_order_relaxed) == 1;
  auto detect = [tubeModel](double p) {
    const double K = kDriveScale * kDetectorDrive * p;
    return (tubeModel ? tubeShape(K, p) : solidStateShape(K)) * kOutputScale / kDetectorDrive;
  };
  const double dL = detect(pL);
  const double dR = detect(pR);
  const double x = dR > dL ? std::fabs(dR) : std::fabs(dL);

  const double gainDb = mCompressor.computeGainDb(x);

  ConfigureCompressor(mCompressor);

  double r = 0.0;
  if (mCompFlag.load(std::memory_order_relaxed) != 0)
  {
    const double G = std::exp(gainDb * kDbToLn);
    const double mix = mWet.load(std::memory_order_relaxed);
    kL = G * pL * mix + pL * (1.0 - mix);
    kR = G * pR * mix + pR * (1.0 - mix);
    r = 1.0 - G;
  }
  else
  {
    kL = pL;
    kR = pR;
  }

  const double km = std::exp(-kMeterDecayLn / (kMeterDecaySeconds * fs));
  double a = std::fabs(r);
  a *= a > mMeterState ? kMeterRise : kMeterFall;
  mMeterState = (mMeterState - a) * km + a;
  mMeterValue = mMeterState;
}

double Zelvarin::EqChannel(int ch, double x)
{
  const double h = mHighpass[ch].process(static_cast<float>(x));
  const double low = mLowBand[ch].process(h) * kMakeUpGain;

  // The upper bands run at twice the rate on the zero-stuffed stream.
  double sub[2];
  for (int j = 0; j < 2; ++j)
  {
    double y = mHighAttenBand[ch].process(j == 0 ? low : 0.0);
    y = mHighBand[ch].process(y);
    sub[j] = mBell[ch].process(y);
  }
  return mEqDecimator[ch].process(sub[0], sub[1]);
}

void Zelvarin::ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames)
{
  const double fs = GetSampleRate();

  const double g = std::exp(-2.0 * kPi / (0.1 * fs));
  for (auto& s : mSmoothers)
  {
    s.coefficient = g;
    s.complement = 1.0 - g;
  }

  for (int ch = 0; ch < 2; ++ch)
  {
    mPreEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, kEmphasisDb);
    mDeEmphasis[ch].configure(kBiquadLowShelf, kEmphasisFreqHz / fs, kEmphasisQ, -kEmphasisDb);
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

  const sample* inL = inputs[0];
  const sample* inR = inputs[1];
  sample* outL = outputs[0];
  sample* outR = outputs[1];

  for (int i = 0; i < nFrames; ++i)
  {
    RefreshEqCoefficients(fs);

    mOffset = -mOffset;
    const double d = mOffset;

    double pL, pR;
    Preamp(SafeSample(inL[i]) + d, SafeSample(inR[i]) + d, pL, pR);

    double kL, kR;
    CompressorStage(pL, pR, fs, kL, kR);

    const double eL = EqChannel(0, kL);
    const double eR = EqChannel(1, kR);

    const bool eqIn = mEqFlag.load(std::memory_order_relaxed) != 0;
    const double sL = eqIn ? -eL : kL;
    const double sR = eqIn ? -eR : kR;

    outL[i] = (sL - d) * Step(kSmoothOutputGain);
    outR[i] = (sR - d) * Step(kSmoothOutputGain);
  }

  SendParamValueToEditor(kMeter, mMeterValue, false);

  const int latency = ProcessingLatency();
  if (latency != GetLatency())
    SetLatency(latency);
}

} // namespace zelvarin

#include "Engine.h"

#include "EqStage.h"
#include "PreampStage.h"
#include "sampleRates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr int kEqLatencySamples = 16;
constexpr int kOversamplingLatencySamples = 64;
static_assert(Engine::kMaxLatency == kEqLatencySamples + kOversamplingLatencySamples);

// The smoother whose target each continuous parameter's processing value is; -1: none.
constexpr int kSmootherOf[kNumUserParams] = {kSmoothInputGain,
                                             kSmoothOutputGain,
                                             kSmoothHighpass,
                                             kSmoothLowBoost,
                                             kSmoothLowAtten,
                                             kSmoothLowFreq,
                                             kSmoothMidGain,
                                             kSmoothMidFreq,
                                             kSmoothHighGain,
                                             kSmoothHighFreq,
                                             kSmoothHighAtten,
                                             kSmoothHighAttenFreq,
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

// The slot that carries the meter to an editor: never declared, so it keeps a record's blank range 0..1 and
// default 0; the stored state holds its value all the same.
double ConstrainMeterSlot(double v)
{
  if (std::isnan(v))
    v = 0.0;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

void PutLittleEndian(std::vector<uint8_t>& out, const void* value, std::size_t size)
{
  const auto* bytes = static_cast<const uint8_t*>(value);
  out.insert(out.end(), bytes, bytes + size);
}

} // namespace

bool EditorSize::Possible() const { return StorableEditorSize(width, height, scale); }

struct Engine::Impl
{
  // Parameter values in their own units (the meter's slot included), and the processing values they map to.
  std::atomic<double> params[kNumParams];
  std::atomic<double> values[kNumUserParams];

  Smoothers smoothers;
  PreampStage preamp;
  CompressorStage compressorStage;
  EqStage eq;
  const vectorMath* math = &bestVectorMath();
  bool shortcuts = true;

  double sampleRate = 48000.0;
  int channels = 2;
  int maxBlock = 512;
  double rateSeen = 0.0; // the sample rate the per-rate values were made for
  double smoothingCoefficient = 0.0;
  std::atomic<int> latency{0};
  std::atomic<double> meter{0.0};

  double Value(int index) const { return values[index].load(std::memory_order_relaxed); }
  bool EqIn() const { return Value(kEqBypass) != 0.0; }
  bool CompressorIn() const { return Value(kCompBypass) != 0.0; }

  int ProcessingLatency() const
  {
    if (!EqIn() && !CompressorIn())
      return 0;
    return (EqIn() ? kEqLatencySamples : 0) + (Value(kOversampling) == 2.0 ? kOversamplingLatencySamples : 0);
  }

  compressorSettings CompressorSettings() const
  {
    return {Value(kAttack),           Value(kRelease), Value(kRatio),  Value(kThreshold),
            Value(kCompModel) == 1.0, CompressorIn(),  Value(kCompMix)};
  }

  void Reset()
  {
    smoothers.Reset();
    preamp.Reset();
    eq.Reset();
    compressorStage.Reset(sampleRate);
  }

  template <typename T> void Block(const T* const* inputs, T* const* outputs, int nFrames);

  // Blocks longer than maxBlock run in pieces.
  template <typename T> void ProcessInPieces(const T* const* inputs, T* const* outputs, int nFrames)
  {
    if (nFrames == 0)
      Block(inputs, outputs, 0);
    for (int done = 0; done < nFrames;)
    {
      const int n = std::min(nFrames - done, maxBlock);
      const T* in[2] = {};
      T* out[2] = {};
      for (int ch = 0; ch < channels; ++ch)
      {
        in[ch] = inputs[ch] + done;
        out[ch] = outputs[ch] + done;
      }
      Block(in, out, n);
      done += n;
    }
  }
};

template <typename T> void Engine::Impl::Block(const T* const* inputs, T* const* outputs, int nFrames)
{
  const double fs = sampleRate;

  // What depends on the rate alone is made when the rate changes.
  if (!shortcuts || !SameBits(fs, rateSeen))
  {
    rateSeen = fs;
    smoothingCoefficient = std::exp(-2.0 * kPi / (0.1 * fs));
    compressorStage.SetRate(fs);
    preamp.SetRate(fs);
    smoothers.SetCoefficient(smoothingCoefficient);
  }

  if (!EqIn() && !CompressorIn())
  {
    for (int ch = 0; ch < channels; ++ch)
      if (nFrames > 0 && outputs[ch] != inputs[ch])
        std::memmove(outputs[ch], inputs[ch], sizeof(T) * static_cast<std::size_t>(nFrames));
    latency.store(0, std::memory_order_relaxed);
    meter.store(0.0, std::memory_order_relaxed);
    return;
  }

  const bool eqIn = EqIn();
  const bool oversampling = Value(kOversampling) == 2.0;
  const bool stereo = channels == 2;
  eq.StartBlock(smoothers.Target(kSmoothMidGain));
  for (int start = 0; start < nFrames; start += kRun)
  {
    const int n = nFrames - start < kRun ? nFrames - start : kRun;
    bool still[kNumSmoothers] = {};
    smoothers.StepRuns(n, oversampling, still);
    preamp.Run(inputs[0] + start, stereo ? inputs[1] + start : nullptr, n, oversampling, Value(kPreampModel) == 1.0,
               smoothers.gains, *math);
    compressorStage.Run(preamp.pre, n, start == 0, CompressorSettings(), *math);
    eq.Run(fs, n, still, smoothers.steps, compressorStage.out, preamp.offset, eqIn, outputs[0] + start,
           stereo ? outputs[1] + start : nullptr, *math);
  }

  meter.store(compressorStage.MeterValue(), std::memory_order_relaxed);
  latency.store(ProcessingLatency(), std::memory_order_relaxed);
}

// Default-initialised, not value-initialised: the run buffers are written before they are read, and zeroing
// them all would be most of an instance's set-up.
Engine::Engine() : mImpl(new Impl)
{
  Impl& d = *mImpl;
  d.params[kMeter].store(0.0, std::memory_order_relaxed);
  for (int i = 0; i < kNumUserParams; ++i)
  {
    d.values[i].store(0.0, std::memory_order_relaxed);
    SetParameter(i, kParamTable[i].defaultValue);
  }
  Prepare(48000.0, 2, 512);
}

Engine::~Engine() = default;

bool Engine::Prepare(double sampleRate, int channels, int maxBlock)
{
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate) || channels < 1 || channels > 2 || maxBlock < 1)
    return false;
  Impl& d = *mImpl;
  d.channels = channels;
  d.maxBlock = maxBlock;
  d.sampleRate = sampleRate;
  Reset();
  return true;
}

void Engine::Reset()
{
  mImpl->Reset();
  mImpl->latency.store(mImpl->ProcessingLatency(), std::memory_order_relaxed);
  mImpl->meter.store(0.0, std::memory_order_relaxed);
}

void Engine::SetSampleRate(double sampleRate) { mImpl->sampleRate = sampleRate; }
double Engine::SampleRate() const { return mImpl->sampleRate; }
int Engine::Channels() const { return mImpl->channels; }
int Engine::MaxBlock() const { return mImpl->maxBlock; }

double Engine::Parameter(int index) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return mImpl->params[index].load(std::memory_order_relaxed);
}

double Engine::SetParameter(int index, double value)
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  Impl& d = *mImpl;
  const ParamInfo& entry = kParamTable[index];
  const double v = ConstrainValue(entry, value);
  d.params[index].store(v, std::memory_order_relaxed);
  const double mapped = EngineValue(entry, v, d.values[index].load(std::memory_order_relaxed));
  d.values[index].store(mapped, std::memory_order_relaxed);
  if (kSmootherOf[index] >= 0)
    d.smoothers.SetTarget(kSmootherOf[index], mapped);
  return v;
}

double Engine::NormalisedParameter(int index) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return NormalisedFromValue(kParamTable[index], Parameter(index));
}

double Engine::SetNormalisedParameter(int index, double normalised)
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return SetParameter(index, ValueFromNormalised(kParamTable[index], normalised));
}

double Engine::ConstrainParameter(int index, double value) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return ConstrainValue(kParamTable[index], value);
}

double Engine::ParameterFromNormalised(int index, double normalised) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return ValueFromNormalised(kParamTable[index], normalised);
}

double Engine::NormalisedFromParameter(int index, double value) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return NormalisedFromValue(kParamTable[index], value);
}

void Engine::Process(const float* const* inputs, float* const* outputs, int nFrames)
{
  mImpl->ProcessInPieces(inputs, outputs, nFrames);
}

void Engine::Process(const double* const* inputs, double* const* outputs, int nFrames)
{
  mImpl->ProcessInPieces(inputs, outputs, nFrames);
}

int Engine::ProcessingLatency() const { return mImpl->ProcessingLatency(); }
int Engine::Latency() const { return mImpl->latency.load(std::memory_order_relaxed); }
double Engine::Meter() const { return mImpl->meter.load(std::memory_order_relaxed); }

std::vector<uint8_t> Engine::State(const EditorSize& editor) const
{
  static_assert(sizeof(float) == 4 && sizeof(double) == 8, "the state holds 32- and 64-bit values");
  // The values are copied in the machine's byte order, which is the state's on every target we build for.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stored state is little-endian");
  std::vector<uint8_t> out;
  out.reserve(kStateSize);
  PutLittleEndian(out, &editor.width, 4);
  PutLittleEndian(out, &editor.height, 4);
  PutLittleEndian(out, &editor.scale, 4);
  for (int i = 0; i < kNumParams; ++i)
  {
    const double value = mImpl->params[i].load(std::memory_order_relaxed);
    PutLittleEndian(out, &value, 8);
  }
  return out;
}

bool Engine::SetState(const uint8_t* data, std::size_t size, EditorSize* editor)
{
  Impl& d = *mImpl;
  // A value cut off by the end counts as 0, and the ones after it keep theirs.
  std::size_t pos = 0;
  auto take = [&](void* value, std::size_t bytes) {
    if (pos + bytes > size)
    {
      pos = size + 1;
      std::memset(value, 0, bytes);
      return false;
    }
    std::memcpy(value, data + pos, bytes);
    pos += bytes;
    return true;
  };
  EditorSize stored;
  const bool sized = take(&stored.width, 4) && take(&stored.height, 4) && take(&stored.scale, 4);
  if (sized && editor && stored.Possible())
    *editor = stored;
  bool more = sized;
  for (int i = 0; i < kNumParams && more; ++i)
  {
    double value = 0.0;
    more = take(&value, 8);
    if (i == kMeter)
      d.params[kMeter].store(ConstrainMeterSlot(value), std::memory_order_relaxed);
    else
      d.params[i].store(ConstrainValue(kParamTable[i], value), std::memory_order_relaxed);
  }
  for (int i = 0; i < kNumUserParams; ++i)
    SetParameter(i, Parameter(i));
  return size >= kStateSize;
}

double Engine::SmootherTarget(int k) const { return mImpl->smoothers.Target(k); }
const paramSmoother& Engine::Smoother(int k) const { return mImpl->smoothers.Smoother(k); }
const compressor& Engine::Compressor() const { return mImpl->compressorStage.Compressor(); }
void Engine::ConfigureCompressor(compressor& c) const { CompressorStage::Configure(c, mImpl->CompressorSettings()); }
double Engine::MeterBallistics() const { return mImpl->compressorStage.MeterValue(); }
void Engine::SetVectorMath(const vectorMath& math) { mImpl->math = &math; }
void Engine::SetShortcuts(bool on)
{
  mImpl->shortcuts = on;
  mImpl->smoothers.SetSettledShortcut(on);
  mImpl->compressorStage.SetRefreshShortcut(on);
}
const vectorMath& Engine::VectorMath() const { return *mImpl->math; }

} // namespace zelvarin

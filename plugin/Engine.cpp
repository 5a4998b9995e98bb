#include "Engine.h"

#include "EqStage.h"
#include "PreampStage.h"
#include "sampleRates.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace zelvarin {

using namespace dsp;

namespace {

constexpr double kPi = 3.14159265358979323846;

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

} // namespace

struct Engine::Impl
{
  // The processing values the parameters map to.
  std::atomic<double> values[kNumUserParams];

  Smoothers smoothers;
  PreampStage preamp;
  CompressorStage compressorStage;
  EqStage eq;
  // The stages' working space for a run. No stage keeps anything in it from one run to the next and they run
  // one after another, so one area serves them all: the input gain's steps and the preamp's from the
  // smoothers' steps to the end of the preamp, then the compressor stage's, then the equaliser's runs of
  // designs. The compressor stage's space lies over the preamp's buffers, which every run writes (a held
  // input gain writes one step), and short of the preamp's output, which it reads; what the equaliser reads
  // (the offsets, the compressor stage's output, the other smoothers' steps) stays with the stages.
  union runScratch
  {
    struct
    {
      double gains[12 * kRun]; // the input-gain smoother's steps, in the order the preamp takes them
      preampScratch preamp;
    } front;
    struct
    {
      double gains[12 * kRun]; // not the compressor stage's
      compressorScratch compressor;
    } middle;
    eqScratch eq;
  } scratch;
  static_assert(sizeof(compressorScratch) <= offsetof(preampScratch, pre),
                "the compressor stage's space leaves the preamp's output alone");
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

  int ProcessingLatency() const { return SwitchLatency(EqIn(), CompressorIn(), Value(kOversampling) == 2.0); }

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
    smoothers.StepRuns(n, oversampling, still, scratch.front.gains);
    preamp.Run(inputs[0] + start, stereo ? inputs[1] + start : nullptr, n, oversampling, Value(kPreampModel) == 1.0,
               scratch.front.gains, still[kSmoothInputGain], scratch.front.preamp, *math);
    compressorStage.Run(scratch.front.preamp.pre, n, start == 0, CompressorSettings(), scratch.middle.compressor,
                        *math);
    eq.Run(fs, n, still, smoothers.steps, compressorStage.out, preamp.offset, eqIn, outputs[0] + start,
           stereo ? outputs[1] + start : nullptr, scratch.eq, *math);
  }

  meter.store(compressorStage.MeterValue(), std::memory_order_relaxed);
  latency.store(ProcessingLatency(), std::memory_order_relaxed);
}

// Default-initialised, not value-initialised: the run buffers are written before they are read, and zeroing
// them all would be most of an instance's set-up.
Engine::Engine() : mImpl(new Impl)
{
  Impl& d = *mImpl;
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

void Engine::Applied(int index, double value)
{
  Impl& d = *mImpl;
  const double mapped = EngineValue(kParamTable[index], value, d.values[index].load(std::memory_order_relaxed));
  d.values[index].store(mapped, std::memory_order_relaxed);
  if (kSmootherOf[index] >= 0)
    d.smoothers.SetTarget(kSmootherOf[index], mapped);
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

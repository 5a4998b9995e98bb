#include "Engine.h"

#include "Zelvarin.h"
#include "sampleRates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelvarin {

bool EditorSize::Possible() const { return width >= 0 && height >= 0 && std::isfinite(scale) && scale >= 0.0f; }

// For now the engine runs the strip through the plug-in class; the processing moves here next.
struct Engine::Impl
{
  Zelvarin plugin{iplug::InstanceInfo{}};
  int channels = 2;
  int maxBlock = 512;
  double meter = 0.0;
};

Engine::Engine() : mImpl(std::make_unique<Impl>()) { Prepare(48000.0, 2, 512); }

Engine::~Engine() = default;

bool Engine::Prepare(double sampleRate, int channels, int maxBlock)
{
  if (!(sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate) || channels < 1 || channels > 2 || maxBlock < 1)
    return false;
  Impl& d = *mImpl;
  d.channels = channels;
  d.maxBlock = maxBlock;
  d.plugin.SetChannelConnections(channels, channels);
  d.plugin.SetSampleRate(sampleRate);
  d.plugin.SetBlockSize(maxBlock);
  Reset();
  return true;
}

void Engine::Reset()
{
  mImpl->plugin.ResetProcessing();
  mImpl->plugin.SetLatency(mImpl->plugin.ProcessingLatency());
  mImpl->meter = 0.0;
}

double Engine::SampleRate() const { return mImpl->plugin.GetSampleRate(); }
int Engine::Channels() const { return mImpl->channels; }
int Engine::MaxBlock() const { return mImpl->maxBlock; }

double Engine::Parameter(int index) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return mImpl->plugin.ParamRecord(index)->Value();
}

double Engine::SetParameter(int index, double value)
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  iplug::IParam* param = mImpl->plugin.ParamRecord(index);
  param->Set(value);
  mImpl->plugin.OnParamChange(index);
  return param->Value();
}

double Engine::NormalisedParameter(int index) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  const iplug::IParam* param = mImpl->plugin.ParamRecord(index);
  return param->NormalisedFromValue(param->Value());
}

double Engine::SetNormalisedParameter(int index, double normalised)
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return SetParameter(index, mImpl->plugin.ParamRecord(index)->ValueFromNormalised(normalised));
}

double Engine::ConstrainParameter(int index, double value) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return mImpl->plugin.ParamRecord(index)->ConstrainValue(value);
}

double Engine::ParameterFromNormalised(int index, double normalised) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return mImpl->plugin.ParamRecord(index)->ValueFromNormalised(normalised);
}

double Engine::NormalisedFromParameter(int index, double value) const
{
  if (index < 0 || index >= kNumUserParams)
    return 0.0;
  return mImpl->plugin.ParamRecord(index)->NormalisedFromValue(value);
}

namespace {
template <typename T>
void ProcessInPieces(Zelvarin& plugin, int channels, int maxBlock, double& meter, const T* const* inputs,
                     T* const* outputs, int nFrames)
{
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
    plugin.Render<T>(in, out, n);
    double value = 0.0;
    bool normalised = false;
    if (plugin.TakeParamValueForEditor(kMeter, value, normalised))
      meter = value;
    done += n;
  }
}
} // namespace

void Engine::Process(const float* const* inputs, float* const* outputs, int nFrames)
{
  ProcessInPieces(mImpl->plugin, mImpl->channels, mImpl->maxBlock, mImpl->meter, inputs, outputs, nFrames);
}

void Engine::Process(const double* const* inputs, double* const* outputs, int nFrames)
{
  ProcessInPieces(mImpl->plugin, mImpl->channels, mImpl->maxBlock, mImpl->meter, inputs, outputs, nFrames);
}

int Engine::ProcessingLatency() const { return mImpl->plugin.ProcessingLatency(); }
int Engine::Latency() const { return mImpl->plugin.GetLatency(); }
double Engine::Meter() const { return mImpl->meter; }

std::vector<uint8_t> Engine::State(const EditorSize& editor) const
{
  iplug::IByteChunk chunk;
  chunk.Put(&editor.width);
  chunk.Put(&editor.height);
  chunk.Put(&editor.scale);
  mImpl->plugin.SerializeParams(chunk);
  return {chunk.GetData(), chunk.GetData() + chunk.Size()};
}

bool Engine::SetState(const uint8_t* data, std::size_t size, EditorSize* editor)
{
  iplug::IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(std::min<std::size_t>(size, kStateSize)));
  EditorSize stored;
  int pos = chunk.Get(&stored.width, 0);
  if (pos >= 0)
    pos = chunk.Get(&stored.height, pos);
  if (pos >= 0)
    pos = chunk.Get(&stored.scale, pos);
  if (pos >= 0 && editor && stored.Possible())
    *editor = stored;
  mImpl->plugin.UnserializeParams(chunk, pos);
  return size >= kStateSize;
}

} // namespace zelvarin

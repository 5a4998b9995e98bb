#include "Zelvarin.h"

#include "ZelvarinConfig.h"

#include <atomic>
#include <limits>

namespace zelvarin {

namespace {
std::atomic<EditorInstaller> gEditorInstaller{nullptr};
} // namespace

void SetEditorInstaller(EditorInstaller installer) { gEditorInstaller.store(installer, std::memory_order_release); }

Zelvarin::Zelvarin(const iplug::InstanceInfo& info) : iplug::IPlugAAX(info, MakeConfig(kNumParams, kNumPresets))
{
  DeclareParameters(*this);
  if (const EditorInstaller install = gEditorInstaller.load(std::memory_order_acquire))
    install(*this);

  // The framework hands every block whole, always as two channels (a channel the host does not connect is
  // silence in and scratch out), so the engine takes blocks of any length in one piece.
  mEngine.Prepare(48000.0, 2, std::numeric_limits<int>::max());
  mEngine.SetSampleRate(GetSampleRate());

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
  mEngine.SetParameter(paramIdx, ParamRecord(paramIdx)->Value());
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
  mEngine.SetSampleRate(GetSampleRate());
  mEngine.Reset();
}

void Zelvarin::ProcessAudioBlock(sample** inputs, sample** outputs, int nFrames)
{
  mEngine.SetSampleRate(GetSampleRate());
  mEngine.Process(inputs, outputs, nFrames);
  SendParamValueToEditor(kMeter, mEngine.Meter(), false);
  const int latency = mEngine.Latency();
  if (latency != GetLatency())
    SetLatency(latency);
}

} // namespace zelvarin

#pragma once
// Shared pieces of the fuzz targets: an instance made as the host makes it, and the range check that
// every target ends with.

#include "IPlugAAX.h"
#include "Zelvarin.h"
#include "ZelvarinAAX.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelvarin::fuzz {

// The least a host offers an instance: stereo at 48 kHz, no automation.
class Controller : public AAX_IController
{
public:
  AAX_Result GetSampleRate(double* sampleRate) const override
  {
    *sampleRate = 48000.0;
    return AAX_SUCCESS;
  }
  AAX_Result GetInputStemFormat(uint32_t* f) const override
  {
    *f = AAX_eStemFormat_Stereo;
    return AAX_SUCCESS;
  }
  AAX_Result GetOutputStemFormat(uint32_t* f) const override
  {
    *f = AAX_eStemFormat_Stereo;
    return AAX_SUCCESS;
  }
  AAX_Result SetSignalLatency(int32_t) override { return AAX_SUCCESS; }
  AAX_IAutomationDelegate* GetAutomationDelegate() const override { return nullptr; }
};

// One initialised instance for the whole run.
inline iplug::IPlugAAX& Instance()
{
  static Controller controller;
  static iplug::IPlugAAX* plug = [] {
    auto* p = static_cast<iplug::IPlugAAX*>(CreateEffectParameters());
    p->Initialize(&controller);
    return p;
  }();
  return *plug;
}

// Every parameter inside its range (a NaN fails too), and the remembered editor size a possible one.
inline void CheckInvariants(const iplug::IPluginBase& plug)
{
  for (int i = 0; i < plug.NParams(); ++i)
  {
    const iplug::IParam& p = *plug.ParamRecord(i);
    const double v = p.Value();
    if (!(v >= p.Min() && v <= p.Max()))
      std::abort();
    if (p.Stepped() && v != std::round(v))
      std::abort();
  }
  const auto size = plug.GetRememberedEditorSize();
  if (size.width < 0 || size.height < 0 || !std::isfinite(size.scale) || size.scale < 0.0f)
    std::abort();
}

// A chunk record holding exactly `size` data bytes (no slack, so a read past them is caught).
inline std::vector<uint8_t> MakeRecordStorage(const uint8_t* data, size_t size, AAX_CTypeID id, int32_t sizeField)
{
  std::vector<uint8_t> storage(kAAX_ChunkHeaderSize + size);
  AAX_SPlugInChunk header{};
  header.fSize = sizeField;
  header.fChunkID = id;
  std::memcpy(storage.data(), &header, kAAX_ChunkHeaderSize);
  if (size > 0)
    std::memcpy(storage.data() + kAAX_ChunkHeaderSize, data, size);
  return storage;
}

} // namespace zelvarin::fuzz

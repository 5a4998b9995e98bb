// Zelvarin.clap's state.load with any bytes, through the tests' CLAP host: a stream that is a state (a chunk,
// or a chunk and a host record) is taken and any other refused, and afterwards every parameter is inside its
// range and the state saves whole.

#include "ClapHost.h"
#include "ZelvarinCLAP.h"

#include "PluginState.h"
#include "ZelvarinParams.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const zelvarin::test::ClapLibrary library(ZELVARIN_CLAP_FILE);
  static zelvarin::test::ClapTestHost host(library, zelvarin::clap::kStereoId);
  if (!host.plugin)
    std::abort();
  const std::vector<uint8_t> bytes(data, data + size);
  if (host.Load(bytes) != zelvarin::ReadHostSettings(data, size, nullptr))
    std::abort();
  for (int i = 0; i < zelvarin::kNumUserParams; ++i)
  {
    const double v = host.Value(zelvarin::clap::ParamId(i));
    const zelvarin::ParamInfo& p = zelvarin::kParamTable[i];
    if (!(v >= p.min && v <= p.max) || (p.kind == zelvarin::EParamKind::kInteger && v != std::floor(v)))
      std::abort();
  }
  const std::vector<uint8_t> saved = host.Save();
  if (!zelvarin::ReadHostSettings(saved.data(), saved.size(), nullptr))
    std::abort();
  return 0;
}

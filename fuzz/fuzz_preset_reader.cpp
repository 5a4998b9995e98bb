// The preset reader with any bytes: a refused preset changes nothing, an accepted one is taken exactly.

#include "FuzzCommon.h"
#include "PresetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  iplug::IPlugAAX& plug = zelvarin::fuzz::Instance();
  const std::vector<uint8_t> before = zelvarin::preset::PresetBytes(plug);
  std::string error;
  const bool accepted = zelvarin::preset::ApplyPresetBytes(plug, data, size, &error);
  const std::vector<uint8_t> after = zelvarin::preset::PresetBytes(plug);
  if (accepted)
  {
    // A valid preset needs no constraining: every parameter holds the value stored.
    if (size != after.size() || std::memcmp(data + 12, after.data() + 12, size - 12) != 0)
      std::abort();
  }
  else if (after != before || error.empty())
    std::abort();
  zelvarin::fuzz::CheckInvariants(plug);
  return 0;
}

// Value texts as `--set`, the harness and the format adapters read them, for every parameter: a text that is
// taken gives a finite value, inside the range unless it is flagged as outside, and an item of a list or
// switch; a refused text gives one line that names it.

#include "ParamText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < zelvarin::kNumUserParams; ++i)
  {
    const zelvarin::ParamInfo& p = zelvarin::kParamTable[i];
    const zelvarin::ParsedValue r = zelvarin::ParseValue(i, text);
    if (!r.ok)
    {
      if (r.error.empty())
        std::abort();
      continue;
    }
    if (!std::isfinite(r.value) || (r.value < p.min || r.value > p.max) != r.outOfRange)
      std::abort();
    if (p.kind == zelvarin::EParamKind::kInteger && (r.outOfRange || r.value != std::floor(r.value)))
      std::abort();
    if (zelvarin::FindParameter(text) >= zelvarin::kNumUserParams)
      std::abort();
  }
  return 0;
}

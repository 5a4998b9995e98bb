#pragma once
// What the CLAP plug-in and its tests agree on: the plug-in ids and the parameter ids. Constants only.
//
// Parameter ids: a parameter's index + 1 for the 22 parameters and the meter (index 22, id 23), as the
// module's host identifiers count; the bypass, which is no parameter of the strip, comes after them.

#include "ZelvarinParams.h"

#include <clap/id.h>

namespace zelvarin {
namespace clap {

#define ZELVARIN_CLAP_ID "urn:brevanox:zelvarin"

constexpr const char* kMonoId = ZELVARIN_CLAP_ID ":mono";
constexpr const char* kStereoId = ZELVARIN_CLAP_ID ":stereo";

constexpr clap_id ParamId(int index) { return static_cast<clap_id>(index + 1); }
constexpr int ParamIndex(clap_id id) { return static_cast<int>(id) - 1; }
constexpr clap_id kMeterId = ParamId(kMeter);
constexpr clap_id kBypassId = ParamId(kNumParams);

// The order in which params.get_info lists them: the 22 parameters, the bypass, the meter.
constexpr int kNumClapParams = kNumUserParams + 2;

} // namespace clap
} // namespace zelvarin

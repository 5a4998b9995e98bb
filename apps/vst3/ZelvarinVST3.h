#pragma once
// What the VST3 plug-in and its tests agree on: the class identifier, the parameter identifiers and the
// bundle's layout. Constants only.
//
// Parameter identifiers: a user parameter's identifier is its index + 1, as every host has known it;
// the meter's is kMeter + 1. The bypass lies apart from them, so that the table can grow without
// moving it. Identifiers never change: hosts store automation and state under them.

#include "ZelvarinParams.h"

#include <travesty/base.h>

#include <cstdint>

namespace zelvarin {
namespace vst3 {

// The one class: component, audio processor and edit controller in one object ('ZVLN' 'BVNX' "Zelvarin").
static constexpr const v3_tuid kClassId = V3_ID(0x5A564C4E, 0x42564E58, 0x5A656C76, 0x6172696E);

constexpr const char* kBundleName = "Zelvarin.vst3";
constexpr const char* kBinaryName = "Zelvarin.so";
constexpr const char* kCategory = "Fx|Dynamics|EQ";
constexpr const char* kVendor = "Brevanox";

constexpr v3_param_id ParamId(int index) { return static_cast<v3_param_id>(index + 1); }
constexpr v3_param_id kMeterId = ParamId(kMeter); // read-only output: the gain-reduction meter, 0 to 1
constexpr v3_param_id kBypassId = 0x10000;        // the host's bypass: 1 passes the delayed input
// Hidden, read-only: the latency the processor reports, in samples over kLatencyScale. The processor
// sends it when it changes, and the host brings it to the controller on the controller's thread, where
// the restart that tells the host can be asked for.
constexpr v3_param_id kLatencyId = 0x10001;
constexpr double kLatencyScale = 8192.0;

// The parameters in the order the controller lists them: the user parameters, the bypass, the meter, the
// latency.
constexpr int kNumListed = kNumUserParams + 3;
constexpr int kBypassListIndex = kNumUserParams;
constexpr int kMeterListIndex = kNumUserParams + 1;
constexpr int kLatencyListIndex = kNumUserParams + 2;

} // namespace vst3
} // namespace zelvarin

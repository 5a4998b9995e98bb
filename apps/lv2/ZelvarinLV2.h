#pragma once
// What the LV2 plug-in binary, its UI binary, the description generator and the tests agree on: the URIs
// and the port layout. Constants only: the plug-in and the UI share no code that holds state.
//
// Port layout of both plug-ins. The control ports come first so that a parameter's port index is its
// parameter index; the audio ports come last (mono: in, out; stereo: in L, in R, out L, out R).

#include "ZelvarinParams.h"

#include <cstdint>

namespace zelvarin {
namespace lv2 {

#define ZELVARIN_LV2_URI "urn:brevanox:zelvarin"

constexpr const char* kBaseURI = ZELVARIN_LV2_URI;
constexpr const char* kMonoURI = ZELVARIN_LV2_URI ":mono";
constexpr const char* kStereoURI = ZELVARIN_LV2_URI ":stereo";
constexpr const char* kUIURI = ZELVARIN_LV2_URI ":ui";

// The editor's size and scale: a patch property whose value is a tuple (atom:Int width, atom:Int height,
// atom:Float scale), exchanged with the UI on the control and notify ports, and the state keys.
constexpr const char* kEditorSizeURI = ZELVARIN_LV2_URI "#editorSize";
constexpr const char* kStateEditorWidthURI = ZELVARIN_LV2_URI "#editorWidth";
constexpr const char* kStateEditorHeightURI = ZELVARIN_LV2_URI "#editorHeight";
constexpr const char* kStateEditorScaleURI = ZELVARIN_LV2_URI "#editorScale";

constexpr const char* kBinaryName = "zelvarin.so";
constexpr const char* kUIBinaryName = "zelvarin_ui.so";

enum EPorts : uint32_t
{
  kPortFirstParam = 0,                         // parameters 0 .. kNumUserParams - 1, in index order
  kPortEnabled = kNumUserParams,               // lv2:enabled: 1 processes, 0 bypasses
  kPortLatency,                                // output: the latency the processor reports, in samples
  kPortGainReduction,                          // output: the meter value (0 = no gain reduction)
  kPortControl,                                // atom input: patch messages from the UI
  kPortNotify,                                 // atom output: patch messages to the UI
  kPortFirstAudio,
};

constexpr uint32_t NumPorts(int channels) { return kPortFirstAudio + 2u * static_cast<uint32_t>(channels); }
constexpr uint32_t AudioInPort(int channel) { return kPortFirstAudio + static_cast<uint32_t>(channel); }
constexpr uint32_t AudioOutPort(int channels, int channel)
{
  return kPortFirstAudio + static_cast<uint32_t>(channels + channel);
}

// The bypass switches between the processed signal and the delayed input over this time.
constexpr double kBypassFadeSeconds = 0.010;

} // namespace lv2
} // namespace zelvarin

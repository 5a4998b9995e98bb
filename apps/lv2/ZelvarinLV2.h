#pragma once
// What the LV2 plug-in binary, its UI binary, the description generator and the tests agree on: the URIs
// and the port layout. Constants only: the plug-in and the UI share no code that holds state.
//
// Port layout of both plug-ins. The control ports come first so that a parameter's port index is its
// parameter index; then the audio ports (mono: in, out; stereo: in L, in R, out L, out R); ports added
// later follow at the end, so that no earlier port changes its index.

#include "ZelvarinParams.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>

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

constexpr uint32_t AudioInPort(int channel) { return kPortFirstAudio + static_cast<uint32_t>(channel); }
constexpr uint32_t AudioOutPort(int channels, int channel)
{
  return kPortFirstAudio + static_cast<uint32_t>(channels + channel);
}
// Output: the gain reduction in dB (0 none, down to kGainReductionFloorDb), after the audio ports.
constexpr uint32_t GainReductionDbPort(int channels) { return kPortFirstAudio + 2u * static_cast<uint32_t>(channels); }
constexpr uint32_t NumPorts(int channels) { return GainReductionDbPort(channels) + 1u; }

// The gain reduction in dB that the meter value m (the share of the level taken away) stands for,
// 20 log10(1 - m), no lower than this floor.
constexpr double kGainReductionFloorDb = -60.0;

// The URI of a factory preset of a plug-in, from the preset's symbol.
inline std::string PresetURI(const char* pluginURI, const char* symbol)
{
  return std::string(pluginURI) + "#preset_" + symbol;
}

// Reads the value of an editor-size message: a tuple of exactly (atom:Int, atom:Int, atom:Float).
// Returns false, leaving the outputs alone, for anything else.
inline bool ReadEditorSizeTuple(const LV2_Atom* value, LV2_URID atomTuple, LV2_URID atomInt, LV2_URID atomFloat,
                                int32_t& width, int32_t& height, float& scale)
{
  if (!value || value->type != atomTuple)
    return false;
  const LV2_Atom* items[3] = {};
  int n = 0;
  LV2_ATOM_TUPLE_FOREACH (reinterpret_cast<const LV2_Atom_Tuple*>(value), item)
  {
    if (n < 3)
      items[n] = item;
    ++n;
  }
  if (n != 3 || items[0]->type != atomInt || items[1]->type != atomInt || items[2]->type != atomFloat)
    return false;
  width = reinterpret_cast<const LV2_Atom_Int*>(items[0])->body;
  height = reinterpret_cast<const LV2_Atom_Int*>(items[1])->body;
  scale = reinterpret_cast<const LV2_Atom_Float*>(items[2])->body;
  return true;
}

// The bypass switches between the processed signal and the delayed input over this time.
constexpr double kBypassFadeSeconds = 0.010;

} // namespace lv2
} // namespace zelvarin

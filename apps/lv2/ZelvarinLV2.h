#pragma once
// What the LV2 plug-in binary, its UI binary, the description generator and the tests agree on: the URIs
// and the port layout. Constants only: the plug-in and the UI share no code that holds state.
//
// Port layout of both plug-ins. The control ports come first so that a parameter's port index is its
// parameter index; then the audio ports (mono: in, out; stereo: in L, in R, out L, out R); ports added
// later follow at the end, so that no earlier port changes its index.

#include "EditorLimits.h"
#include "ZelvarinParams.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace zelvarin {
namespace lv2 {

#define ZELVARIN_LV2_URI "urn:brevanox:zelvarin"

constexpr const char* kBaseURI = ZELVARIN_LV2_URI;
constexpr const char* kMonoURI = ZELVARIN_LV2_URI ":mono";
constexpr const char* kStereoURI = ZELVARIN_LV2_URI ":stereo";
constexpr const char* kUIURI = ZELVARIN_LV2_URI ":ui";

// The editor's size and scale: three patch properties, exchanged with the UI on the control and notify
// ports, and the keys under which the state keeps them. Each is one plain atom, so that hosts which read
// the notify port (Ardour) know their types. The description declares them readable, not writable: hosts
// list writable properties among the user's controls.
constexpr const char* kEditorWidthURI = ZELVARIN_LV2_URI "#editorWidth";   // atom:Int, editor units
constexpr const char* kEditorHeightURI = ZELVARIN_LV2_URI "#editorHeight"; // atom:Int, editor units
constexpr const char* kEditorScaleURI = ZELVARIN_LV2_URI "#editorScale";   // atom:Float, draw scale

constexpr const char* kBinaryName = "zelvarin.so";
constexpr const char* kUIBinaryName = "zelvarin_ui.so";

enum EPorts : uint32_t
{
  kPortFirstParam = 0,           // parameters 0 .. kNumUserParams - 1, in index order
  kPortEnabled = kNumUserParams, // lv2:enabled: 1 processes, 0 bypasses
  kPortLatency,                  // output: the latency the processor reports, in samples
  kPortGainReduction,            // output: the meter value (0 = no gain reduction)
  kPortControl,                  // atom input: patch messages from the UI
  kPortNotify,                   // atom output: patch messages to the UI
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

// The editor's size as the plug-in keeps it: 0 x 0 until an editor has been shown.
struct StoredEditorSize
{
  int32_t width = 0;
  int32_t height = 0;
  float scale = 0.0f;

  // A size that can be stored: what the editor can have had (EditorLimits.h).
  bool Possible() const { return StorableEditorSize(width, height, scale); }
};

struct EditorSizeURIDs
{
  LV2_URID width = 0, height = 0, scale = 0, atomInt = 0, atomFloat = 0;

  bool Has(LV2_URID property) const { return property == width || property == height || property == scale; }
};

// Sets the field of `size` that a patch:Set of `property` to `value` names. False, changing nothing, for
// another property, a value of another type, or an impossible one (a negative size, a scale that is
// negative or not finite).
inline bool SetEditorSizeProperty(const EditorSizeURIDs& u, LV2_URID property, const LV2_Atom* value,
                                  StoredEditorSize& size)
{
  if (!value)
    return false;
  StoredEditorSize changed = size;
  if ((property == u.width || property == u.height) && value->type == u.atomInt && value->size == sizeof(int32_t))
    (property == u.width ? changed.width : changed.height) = reinterpret_cast<const LV2_Atom_Int*>(value)->body;
  else if (property == u.scale && value->type == u.atomFloat && value->size == sizeof(float))
    changed.scale = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
  else
    return false;
  if (!changed.Possible())
    return false;
  size = changed;
  return true;
}

// The bypass switches between the processed signal and the delayed input over this time.
constexpr double kBypassFadeSeconds = 0.010;

} // namespace lv2
} // namespace zelvarin

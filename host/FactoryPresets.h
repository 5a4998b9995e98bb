#pragma once
// The factory presets: starting points for common sources, shipped as LV2 presets and offered by name to
// the command-line tool (`zelvarin preset list`, `--preset NAME`). Each preset is the defaults with the
// settings below; a parameter it does not name keeps its default.
//
// Every value is exactly representable as a 32-bit float, so an LV2 host's port values (floats) and the
// tool's settings (doubles) give the plug-in the same numbers, and list parameters are given by index.

#include "IEditorDelegate.h"
#include "ZelvarinParams.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <string>

namespace zelvarin {

struct FactoryPresetValue
{
  int paramIdx;
  double value;
};

struct FactoryPreset
{
  const char* name;        // as a user sees it in a host's preset menu
  const char* symbol;      // lower case, for URIs and file names
  const char* description; // one sentence: what it is for
  FactoryPresetValue values[kNumUserParams];
  int nValues;
};

namespace factory_presets_detail {
template <size_t N>
constexpr FactoryPreset Make(const char* name, const char* symbol, const char* description,
                             const FactoryPresetValue (&values)[N])
{
  FactoryPreset p{name, symbol, description, {}, static_cast<int>(N)};
  for (size_t i = 0; i < N; ++i)
    p.values[i] = values[i];
  return p;
}
} // namespace factory_presets_detail

// Attack: 0 = .5 ms, 1 = 10 ms, 2 = 30 ms. Release: 0 = 50 ms, 1 = 500 ms, 2 = 2 s. Ratio: 0 = 1.5:1, 1 = 2:1,
// 2 = 3:1, 3 = 4:1, 4 = 6:1, 5 = 10:1, 6 = X:1. Models: 0 = Solid State, 1 = Tube.
// clang-format off
inline constexpr FactoryPreset kFactoryPresets[] = {
  factory_presets_detail::Make("Vocal Presence", "vocal_presence",
    "Lead vocal: rumble and mud out, air on top, steady 3:1 levelling with a warm preamp.",
    {{kInput, 2.0}, {kHighpass, 90.0}, {kMidGain, -2.0}, {kMidFreq, 0.25}, {kHighGain, 3.0}, {kHighFreq, 12.0},
     {kThreshold, -12.0}, {kRatio, 2}, {kAttack, 1}, {kRelease, 0}, {kPreampModel, 1}}),
  factory_presets_detail::Make("Drum Bus Punch", "drum_bus_punch",
    "Drum bus: slow attack lets the hits through, fast release, blended in parallel, with weight and snap.",
    {{kInput, 4.0}, {kHighpass, 30.0}, {kLowBoost, 3.0}, {kLowFreq, 60.0}, {kMidGain, -2.0}, {kMidFreq, 0.5},
     {kHighGain, 2.0}, {kHighFreq, 10.0}, {kThreshold, -14.0}, {kRatio, 3}, {kAttack, 2}, {kRelease, 0},
     {kCompMix, 60.0}, {kOversampling, 1}}),
  factory_presets_detail::Make("Bass Weight", "bass_weight",
    "Bass: boost and cut together at 60 Hz for a firm low end, less boxiness and clank, even 4:1 control.",
    {{kInput, 3.0}, {kHighpass, 30.0}, {kLowBoost, 4.0}, {kLowAtten, 2.0}, {kLowFreq, 60.0}, {kMidGain, -2.0},
     {kMidFreq, 0.25}, {kHighAtten, 3.0}, {kHighAttenFreq, 5.0}, {kThreshold, -16.0}, {kRatio, 3}, {kAttack, 1},
     {kRelease, 1}, {kPreampModel, 1}}),
  factory_presets_detail::Make("Gentle Glue", "gentle_glue",
    "Mix bus: a light 1.5:1 with a wide knee, slow attack and medium release that holds a mix together.",
    {{kThreshold, -10.0}, {kRatio, 0}, {kAttack, 2}, {kRelease, 1}}),
  factory_presets_detail::Make("Acoustic Guitar", "acoustic_guitar",
    "Acoustic guitar: low end cleared, body tamed, sparkle added, gentle 2:1 smoothing.",
    {{kHighpass, 80.0}, {kMidGain, -2.5}, {kMidFreq, 0.25}, {kHighGain, 2.0}, {kHighFreq, 10.0},
     {kThreshold, -12.0}, {kRatio, 1}, {kAttack, 1}, {kRelease, 0}}),
  factory_presets_detail::Make("Parallel Crush", "parallel_crush",
    "Room or drum crush: fastest attack and release at X:1, mixed in under the dry signal.",
    {{kInput, 6.0}, {kThreshold, -20.0}, {kRatio, 6}, {kAttack, 0}, {kRelease, 0}, {kCompMix, 35.0},
     {kPreampModel, 1}, {kCompModel, 1}}),
  factory_presets_detail::Make("Warm Tube Drive", "warm_tube_drive",
    "Saturation only: the Tube preamp driven hard at twice the rate, top end softened, no compression.",
    {{kInput, 10.0}, {kOutput, -6.0}, {kHighAtten, 2.0}, {kHighAttenFreq, 12.0}, {kCompBypass, 0},
     {kPreampModel, 1}, {kOversampling, 1}}),
};
// clang-format on

inline constexpr int kNumFactoryPresets = static_cast<int>(std::size(kFactoryPresets));

// The preset whose name matches without regard to case, blanks, hyphens and underscores ("vocal-presence",
// "VocalPresence"), or nullptr.
inline const FactoryPreset* FindFactoryPreset(const std::string& name)
{
  auto normalise = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '\t' && c != '-' && c != '_')
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
  };
  const std::string wanted = normalise(name);
  if (wanted.empty())
    return nullptr;
  for (const FactoryPreset& p : kFactoryPresets)
    if (normalise(p.name) == wanted)
      return &p;
  return nullptr;
}

// The value a preset gives a parameter: its own setting, else the parameter's default.
inline double FactoryPresetValueFor(const FactoryPreset& preset, int paramIdx)
{
  for (int i = 0; i < preset.nValues; ++i)
    if (preset.values[i].paramIdx == paramIdx)
      return preset.values[i].value;
  return kParamTable[paramIdx].defaultValue;
}

// Sets every user parameter to the preset's value (constrained like any value) and notifies each as a
// preset recall. The editor size is not part of a factory preset. Not real-time code.
inline void ApplyFactoryPreset(iplug::IEditorDelegate& plugin, const FactoryPreset& preset)
{
  for (int i = 0; i < kNumUserParams; ++i)
    plugin.ParamRecord(i)->Set(FactoryPresetValueFor(preset, i));
  for (int i = 0; i < kNumUserParams; ++i)
    plugin.NotifyParamChange(i, iplug::kPresetRecall);
}

} // namespace zelvarin

#pragma once
// Types and constants shared by the framework layer and the plug-ins built on it.

#include <cstdint>

namespace iplug {

using sample = double; // the processing's sample type: 64-bit float, +-1 full scale

constexpr int kDefaultBlockSize = 512;

// Where a parameter change came from.
enum EParamSource
{
  kReset,
  kHost,
  kPresetRecall,
  kUI,
  kDelegate,
  kRecompile,
  kUnknown,
  kNumParamSources
};

inline const char* ParamSourceName(EParamSource source)
{
  static const char* const names[kNumParamSources] = {"Reset",           "Host",      "Preset", "UI",
                                                      "Editor Delegate", "Recompile", "Unknown"};
  return (source >= 0 && source < kNumParamSources) ? names[source] : "Unknown";
}

enum EIPlugPluginType
{
  kEffect = 0,
  kInstrument = 1,
  kMIDIEffect = 2
};

// A four-character code: the first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&c)[5])
{
  return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
         uint32_t(uint8_t(c[3]));
}

} // namespace iplug

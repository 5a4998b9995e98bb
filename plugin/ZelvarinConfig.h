#pragma once
// Zelvarin's configuration record: the facts the framework and the hosts take from the plug-in.

#include "Config.h"
#include "EditorLimits.h"

namespace zelvarin {

constexpr int kEditorFps = 60;

constexpr const char* kPluginName = "Zelvarin";
constexpr const char* kMfrName = "Brevanox";
constexpr int kVendorVersion = 0x00020000; // 2.0.0
constexpr uint32_t kUniqueID = iplug::FourCharCode("ZVLN");
constexpr uint32_t kMfrID = iplug::FourCharCode("BVNX");
constexpr const char* kChannelIOStr = "1-1 2-2";

inline iplug::Config MakeConfig(int nParams, int nPresets)
{
  return iplug::Config{
    nParams,
    nPresets,
    kChannelIOStr,
    kPluginName,
    kPluginName,
    kMfrName,
    kVendorVersion,
    kUniqueID,
    kMfrID,
    0,     // latency
    false, // MIDI in
    false, // MIDI out
    false, // MPE
    true,  // state as chunks
    iplug::kEffect,
    true, // has an editor
    kEditorWidth,
    kEditorHeight,
    false, // host may not resize the editor
    kEditorMinWidth,
    kEditorMaxWidth,
    kEditorMinHeight,
    kEditorMaxHeight,
    "", // bundle identifier
  };
}

} // namespace zelvarin

#pragma once
// The configuration record a plug-in hands to the framework at construction: its basic facts.

#include "IPlugConstants.h"

namespace iplug {

struct Config
{
  int nParams;
  int nPresets;
  const char* channelIOStr;
  const char* pluginName;
  const char* productName;
  const char* mfrName;
  int vendorVersion;
  uint32_t uniqueID;
  uint32_t mfrID;
  int latency;
  bool plugDoesMidiIn;
  bool plugDoesMidiOut;
  bool plugDoesMPE;
  bool plugDoesChunks;
  int plugType;
  bool plugHasUI;
  int plugWidth;
  int plugHeight;
  bool plugHostResize;
  int plugMinWidth;
  int plugMaxWidth;
  int plugMinHeight;
  int plugMaxHeight;
  const char* bundleID;
};

// What the host or its adapter passes to a plug-in's constructor. Empty on this platform: every fact a
// plug-in needs comes from its Config.
struct InstanceInfo
{
};

} // namespace iplug

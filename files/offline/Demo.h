#pragma once
// The demonstration: a short stereo mix synthesised on the spot, and its processed version.

#include "Settings.h"

#include <string>
#include <vector>

namespace zelvarin {

struct DemoResult
{
  std::string dryPath;
  std::string processedPath;
  std::vector<Setting> settings;
  double seconds;
  int latency;
  double meterEnd; // gain reduction at the end, 0..1
};

// Synthesises a few seconds of drums, a bass line and a sustained chord (deterministic: the same bits every
// time) at 48 kHz, interleaved stereo.
std::vector<double> SynthesiseDemoMix(double sampleRate, double seconds);

// Writes the mix and its processed version into `folder` (created if missing). Throws UsageError.
DemoResult RunDemo(const std::string& folder);

} // namespace zelvarin

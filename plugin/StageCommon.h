#pragma once
// What the strip's stages share: the length of a run, the stereo lanes and bit-level comparisons.

#include "lanes.h"

#include <cstring>

namespace zelvarin {

// The block is processed in runs of up to kRun frames: the memoryless stages over a whole run at a time.
constexpr int kRun = 64;

// A frame's left and right values side by side (a register of the x86-64 baseline, or of NEON).
using dsp::stereoLanes;

inline stereoLanes Pair(const double* leftRight)
{
  stereoLanes v;
  std::memcpy(&v, leftRight, sizeof v);
  return v;
}

// Bitwise equality: unlike ==, it tells 0.0 from -0.0 and lets a repeated NaN match.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace zelvarin

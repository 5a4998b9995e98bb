#pragma once
// Parameter automation over time, played back as a host plays it: a lane of (time, value) points per
// parameter, linear between points, held before the first and after the last. A stream runs in blocks of a
// fixed number of frames counted from its start; each lane's value is set at the first frame of every block
// and the engine's own smoothing does the rest. The values at frame 0 are set before processing starts, so
// they are in force from the first sample, as a track's automation is before playback.

#include "Engine.h"

#include <cstdint>
#include <vector>

namespace zelvarin {

struct AutomationPoint
{
  double time = 0.0;     // seconds, or frames when inFrames; not negative
  bool inFrames = false; // the time was given in samples
  double value = 0.0;    // in the parameter's real unit, constrained by the engine when set
};

struct AutomationLane
{
  int index = -1;                      // the parameter, kInput..kOversampling
  std::vector<AutomationPoint> points; // in time order; two at the same time make a step
  // The lane's value at a stream frame at this sample rate: v0 + (v1 - v0) (t - t0) / (t1 - t0) between the
  // points around it, the first point's value before it, the last one's after it, the later one's at a step.
  double ValueAt(double frame, double sampleRate) const;
};

using Automation = std::vector<AutomationLane>;

// Sets every lane's value at a stream frame. Any thread but the audio thread (while audio runs, a value may
// land mid-block, as any parameter change may).
void ApplyAutomation(Engine& engine, const Automation& automation, int64_t frame);

// The blocks of `blockSize` frames that end inside the next nFrames frames of a stream at `position`.
int64_t BlocksEnding(int64_t position, int64_t nFrames, int blockSize);

// Runs the next nFrames frames of a stream through the engine, `position` being the stream frame of the first
// one (advanced by nFrames): in blocks of `blockSize` frames counted from the stream's start (a block the call
// begins or ends inside runs as a piece), each lane's value set at the first frame of every block. At position
// 0 the lanes' values are set and the engine reset first, so that they and every parameter set since are in
// force from the first sample. After every block that ends inside the call the meter goes to meters[k++]
// (when meters is not null; room for BlocksEnding(...) values). Not real-time safe (sets parameters, may reset):
// for offline doors. The engine's MaxBlock() must be at least blockSize.
void ProcessBlocks(Engine& engine, const Automation& automation, int blockSize, int64_t& position,
                   const float* const* inputs, float* const* outputs, int nFrames, double* meters);
void ProcessBlocks(Engine& engine, const Automation& automation, int blockSize, int64_t& position,
                   const double* const* inputs, double* const* outputs, int nFrames, double* meters);

} // namespace zelvarin

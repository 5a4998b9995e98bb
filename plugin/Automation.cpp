/*
 * Plays automation into an engine on a block grid counted from frame 0, not from the start of each
 * call. Buffers are cut at the grid lines, lanes are applied where a block starts and a meter is
 * written where it ends. The caller's position carries the grid from call to call, so it must be
 * kept between them. Lane points must be in ascending time order.
 */
#include "Automation.h"

#include <algorithm>

namespace zelvarin {

double AutomationLane::ValueAt(double frame, double sampleRate) const
{
  if (points.empty())
    return 0.0;
  auto frameOf = [sampleRate](const AutomationPoint& p) { return p.inFrames ? p.time : p.time * sampleRate; };
  // The first point after the frame; the one before it is the last at or before the frame (the later of a step).
  const auto next = std::upper_bound(points.begin(), points.end(), frame,
                                     [&frameOf](double f, const AutomationPoint& p) { return f < frameOf(p); });
  if (next == points.begin())
    return points.front().value;
  if (next == points.end())
    return points.back().value;
  const AutomationPoint& a = *(next - 1);
  const AutomationPoint& b = *next;
  const double f0 = frameOf(a);
  const double f1 = frameOf(b);
  // Here f0 <= frame < f1, so the divisor is above zero. Points 0.2 at frame 100 and 0.6 at 300
  // give 0.3 at 150.
  return a.value + (b.value - a.value) * (frame - f0) / (f1 - f0);
}

void ApplyAutomation(Engine& engine, const Automation& automation, int64_t frame)
{
  for (const AutomationLane& lane : automation)
    engine.SetParameter(lane.index, lane.ValueAt(static_cast<double>(frame), engine.SampleRate()));
}

int64_t BlocksEnding(int64_t position, int64_t nFrames, int blockSize)
{
  // Position 300, 500 frames and blocks of 256 give 3 - 1 = 2, the meters one such call writes.
  return (position + nFrames) / blockSize - position / blockSize;
}

namespace {

template <typename T>
void RunBlocks(Engine& engine, const Automation& automation, int blockSize, int64_t& position, const T* const* inputs,
               T* const* outputs, int nFrames, double* meters)
{
  // Reset runs with the values of frame 0 already set.
  if (position == 0 && nFrames > 0)
  {
    ApplyAutomation(engine, automation, 0);
    engine.Reset();
  }
  const int channels = engine.Channels();
  for (int done = 0; done < nFrames;)
  {
    const int offset = static_cast<int>(position % blockSize);
    // At position 300 with blocks of 256 the offset is 44, so at most 212 frames are taken.
    const int n = std::min(nFrames - done, blockSize - offset);
    if (offset == 0)
      ApplyAutomation(engine, automation, position);
    const T* in[2] = {};
    T* out[2] = {};
    for (int ch = 0; ch < channels; ++ch)
    {
      in[ch] = inputs[ch] + done;
      out[ch] = outputs[ch] + done;
    }
    engine.Process(in, out, n);
    position += n;
    done += n;
    // A block left unfinished here gives its meter in the call that completes it.
    if (meters && position % blockSize == 0)
      *meters++ = engine.Meter();
  }
}

} // namespace

void ProcessBlocks(Engine& engine, const Automation& automation, int blockSize, int64_t& position,
                   const float* const* inputs, float* const* outputs, int nFrames, double* meters)
{
  RunBlocks(engine, automation, blockSize, position, inputs, outputs, nFrames, meters);
}

void ProcessBlocks(Engine& engine, const Automation& automation, int blockSize, int64_t& position,
                   const double* const* inputs, double* const* outputs, int nFrames, double* meters)
{
  RunBlocks(engine, automation, blockSize, position, inputs, outputs, nFrames, meters);
}

} // namespace zelvarin

// Automation lanes in the core: the value at a frame by the rule (linear between points, held outside them,
// the later value at a step), and blocks counted from the stream's start whatever the calls.

#include "Automation.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelvarin {
namespace {

TEST(AutomationLane, ValueAtFollowsThePoints)
{
  // Seconds at 1 kHz: points at frames 100, 300, 300 (a step) and 500.
  const AutomationLane lane{kThreshold,
                            {{0.1, false, -20.0}, {0.3, false, 0.0}, {0.3, false, -10.0}, {0.5, false, -5.0}}};
  struct Case
  {
    double frame, value;
  } cases[] = {{0, -20}, {100, -20}, {150, -15}, {299, -0.1}, {300, -10}, {400, -7.5}, {500, -5}, {1e9, -5}};
  for (const Case& c : cases)
    EXPECT_NEAR(lane.ValueAt(c.frame, 1000.0), c.value, 1e-12) << "at frame " << c.frame;

  const AutomationLane inFrames{kThreshold, {{48000, true, 1.0}, {96000, true, 3.0}}};
  EXPECT_DOUBLE_EQ(inFrames.ValueAt(72000, 44100.0), 2.0);
}

TEST(AutomationLane, BlocksEndingCountsFromTheStreamStart)
{
  EXPECT_EQ(BlocksEnding(0, 512, 512), 1);
  EXPECT_EQ(BlocksEnding(0, 511, 512), 0);
  EXPECT_EQ(BlocksEnding(511, 1, 512), 1);
  EXPECT_EQ(BlocksEnding(100, 2000, 512), 4); // at 512, 1024, 1536 and 2048
}

TEST(AutomationLane, ProcessBlocksSetsValuesAtBlockStarts)
{
  // The value in force while block k runs is the lane's value at k * 64, whatever the calls' lengths.
  const Automation lanes{{kOutput, {{0.0, true, -24.0}, {640.0, true, 24.0}}}};
  Engine engine;
  ASSERT_TRUE(engine.Prepare(48000.0, 1, 64));
  std::vector<float> buffer(100, 0.0f);
  float* channel[1] = {buffer.data()};
  int64_t position = 0;
  for (const int n : {10, 54, 64, 1, 70})
  {
    ProcessBlocks(engine, lanes, 64, position, channel, channel, n, nullptr);
    const int64_t blockStart = (position - 1) / 64 * 64;
    EXPECT_DOUBLE_EQ(engine.Parameter(kOutput), -24.0 + 48.0 * static_cast<double>(blockStart) / 640.0);
  }
  EXPECT_EQ(position, 199);
}

} // namespace
} // namespace zelvarin

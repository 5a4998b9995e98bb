// The meter value crossing from an audio thread to the editor while the editor opens and closes: the
// audio side only stores into the hand-over slot, so this runs clean under ThreadSanitizer, and the
// needle shows the latest value limited to 0..1.

#include "EditorFixture.h"

#include "Zelvarin.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zelvarin::test {
namespace {

TEST(MeterHandOver, ValuesFromAnAudioThreadWhileTheEditorOpensAndClosesRepeatedly)
{
  SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
  auto plugin = std::make_unique<Zelvarin>(iplug::InstanceInfo{});
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread audio([&] {
    const double values[] = {-0.5, 0.0, 0.25, 0.5, 1.0125, 2.0, 0.75};
    size_t i = 0;
    while (!stop.load(std::memory_order_relaxed))
    {
      plugin->SendParamValueToEditor(kMeter, values[i++ % 7], false);
      sent.fetch_add(1, std::memory_order_relaxed);
    }
  });

  for (int round = 0; round < 12; ++round)
  {
    ASSERT_NE(plugin->OpenWindow(nullptr), nullptr);
    IGraphics& ui = *plugin->GetUI();
    for (int tick = 0; tick < 3; ++tick)
    {
      ui.OnFrameTick();
      const double v = ui.GetControl(ui.NControls() - 1)->GetValue();
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    plugin->CloseWindow();
  }
  stop = true;
  audio.join();
  EXPECT_GT(sent.load(), 0);

  // Quiet now: the needle shows the last value, limited to its range.
  ASSERT_NE(plugin->OpenWindow(nullptr), nullptr);
  IGraphics& ui = *plugin->GetUI();
  ExpectedFrames frames;
  struct Case
  {
    double value;
    int frame;
  } cases[] = {{1.0125, 100}, {7.0, 100}, {-0.01, 0}, {-3.0, 0}, {0.5, 50}};
  for (const Case& c : cases)
  {
    std::thread([&] { plugin->SendParamValueToEditor(kMeter, c.value, false); }).join();
    ui.OnFrameTick();
    EXPECT_EQ(frames.ShownFrame(CopyPixels(ui.GetBackingSurface()), LayoutOf(kMeter), 1.0), c.frame) << c.value;
  }
  plugin->CloseWindow();
}

TEST(MeterHandOver, AZeroFrameBlockStillUpdatesTheNeedle)
{
  SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
  auto plugin = std::make_unique<Zelvarin>(iplug::InstanceInfo{});
  ASSERT_NE(plugin->OpenWindow(nullptr), nullptr);
  IGraphics& ui = *plugin->GetUI();
  IControl* meter = ui.GetControl(ui.NControls() - 1);
  ASSERT_EQ(meter->GetParamIdx(), kMeter);
  ui.OnFrameTick();
  EXPECT_EQ(meter->GetValue(), 0.0);
  iplug::sample zeros[1] = {0.0};
  iplug::sample* in[2] = {zeros, zeros};
  iplug::sample out0[1], out1[1];
  iplug::sample* out[2] = {out0, out1};
  plugin->ProcessAudioBlock(in, out, 0);
  ui.OnFrameTick();
  EXPECT_EQ(meter->GetValue(), std::clamp(plugin->MeterValue(), 0.0, 1.0));
  plugin->CloseWindow();
}

// A state restore hands over normalised values while the host timer hands over real ones for the same
// parameter: whatever the interleaving, a value arrives with its own kind. Paired wrongly, 215 Hz read as
// normalised would show the Highpass knob at its end stop, or 0.5 read as Hz at its start.
TEST(ParamHandOver, ValueAndKindStayTogetherWithTwoWriters)
{
  auto plugin = std::make_unique<Zelvarin>(iplug::InstanceInfo{});
  constexpr double kReal = 215.0;
  constexpr double kNormalised = 0.5;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  auto writer = [&](double value, bool normalised) {
    started.fetch_add(1);
    while (!stop.load(std::memory_order_relaxed))
      plugin->SendParamValueToEditor(kHighpass, value, normalised);
  };
  std::thread timer(writer, kReal, false);
  std::thread restore(writer, kNormalised, true);
  while (started.load() < 2)
    std::this_thread::yield();

  // Until both kinds have arrived often; the deadline only ends a run on a machine that starves a writer.
  int taken[2] = {0, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((taken[0] < 100 || taken[1] < 100) && std::chrono::steady_clock::now() < deadline)
  {
    double value = -1.0;
    bool normalised = false;
    if (!plugin->TakeParamValueForEditor(kHighpass, value, normalised))
      continue;
    ASSERT_EQ(value, normalised ? kNormalised : kReal) << (normalised ? "normalised" : "real");
    ++taken[normalised ? 1 : 0];
  }
  stop = true;
  timer.join();
  restore.join();
  EXPECT_GT(taken[0], 0);
  EXPECT_GT(taken[1], 0);
}

} // namespace
} // namespace zelvarin::test

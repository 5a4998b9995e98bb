// Ardour's inline display through lilv: the plug-in offers the interface, asks for redraws at most a few
// times a second and only on a change, and renders the needle where the meter value puts it.

#include "InlineDisplay.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zelvarin::lv2::test {
namespace {

struct QueueDrawCounter
{
  int calls = 0;
  LV2_Inline_Display display{this, [](void* handle) { ++static_cast<QueueDrawCounter*>(handle)->calls; }};
  LV2_Feature feature{kInlineDisplayQueueDrawURI, &display};
};

const LV2_Inline_Display_Interface* DisplayInterface(const Instance& instance)
{
  return static_cast<const LV2_Inline_Display_Interface*>(
    lilv_instance_get_extension_data(instance.lilv(), kInlineDisplayInterfaceURI));
}

// Runs `seconds` of a tone in blocks of 480 at 48 kHz; with `bursts`, loud and quiet by turns every 0.3 s.
void RunTone(Instance& instance, double seconds, float amplitude, bool bursts = false)
{
  constexpr uint32_t kBlock = 480;
  std::vector<float> left(kBlock), right(kBlock);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {left.data(), right.data()};
  static uint32_t phase = 0;
  for (int b = 0; b < static_cast<int>(seconds * 100.0); ++b)
  {
    for (uint32_t i = 0; i < kBlock; ++i, ++phase)
      left[i] = right[i] = (bursts && (phase / 14400) % 2 ? 0.05f : 1.0f) * amplitude *
                           static_cast<float>(std::sin(2.0 * M_PI * 220.0 * phase / 48000.0));
    instance.Run(in, out, 0, kBlock);
  }
}

uint32_t Pixel(const LV2_Inline_Display_Image_Surface* s, int x, int y)
{
  return reinterpret_cast<const uint32_t*>(s->data + static_cast<ptrdiff_t>(y) * s->stride)[x];
}

// The needle's brightness at 0.6 of its reach along a direction (degrees from the positive x axis, counter-
// clockwise, about the middle of the bottom edge).
int GreenAt(const LV2_Inline_Display_Image_Surface* s, double degrees)
{
  const double radius = std::min(s->width / 2.0, s->height - 2.0);
  const double a = degrees * M_PI / 180.0;
  const int x = static_cast<int>(s->width / 2.0 + 0.6 * radius * std::cos(a));
  const int y = static_cast<int>(s->height - 1.0 - 0.6 * radius * std::sin(a));
  return static_cast<int>((Pixel(s, x, y) >> 8) & 0xFF);
}

TEST(Lv2InlineDisplay, TheDescriptionOffersTheInterface)
{
  const LilvPlugin* plugin = World::Get().Plugin(kStereoURI);
  ASSERT_NE(plugin, nullptr);
  LilvNode* iface = lilv_new_uri(World::Get().world(), kInlineDisplayInterfaceURI);
  LilvNode* queueDraw = lilv_new_uri(World::Get().world(), kInlineDisplayQueueDrawURI);
  LilvNodes* data = lilv_plugin_get_extension_data(plugin);
  LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
  EXPECT_TRUE(lilv_nodes_contains(data, iface));
  EXPECT_TRUE(lilv_nodes_contains(optional, queueDraw));
  lilv_nodes_free(data);
  lilv_nodes_free(optional);
  lilv_node_free(iface);
  lilv_node_free(queueDraw);
}

TEST(Lv2InlineDisplay, RendersTheNeedleWhereTheMeterPutsIt)
{
  QueueDrawCounter counter;
  Instance instance(kStereoURI, 48000.0, 480, &counter.feature);
  ASSERT_TRUE(instance.ok());
  const LV2_Inline_Display_Interface* display = DisplayInterface(instance);
  ASSERT_NE(display, nullptr);

  // Silence: no reduction, the needle leans fully left (135 degrees).
  RunTone(instance, 0.5, 0.0f);
  const LV2_Inline_Display_Image_Surface* s = display->render(instance.lilv()->lv2_handle, 120, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 120);
  EXPECT_EQ(s->height, 60); // half the width, within the host's limit
  EXPECT_GE(s->stride, 120 * 4);
  EXPECT_GT(GreenAt(s, 135.0), 0xC0);
  EXPECT_LT(GreenAt(s, 90.0), 0x40);
  EXPECT_LT(GreenAt(s, 45.0), 0x40);

  // A loud tone far above the threshold: the needle stands where the meter value says.
  instance.SetParam(kThreshold, -20.0f);
  instance.SetParam(kRatio, 6.0f);
  instance.SetParam(kInput, 12.0f);
  RunTone(instance, 1.0, 0.9f);
  const float meter = instance.Control(kPortGainReduction);
  ASSERT_GT(meter, 0.2f);
  s = display->render(instance.lilv()->lv2_handle, 200, 40);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 200);
  EXPECT_EQ(s->height, 40); // the host's limit
  const double degrees = 135.0 - 90.0 * meter;
  EXPECT_GT(GreenAt(s, degrees), 0xC0) << "meter " << meter;
  EXPECT_LT(GreenAt(s, degrees + 25.0), 0x40);
  EXPECT_LT(GreenAt(s, degrees - 25.0), 0x40);
}

TEST(Lv2InlineDisplay, AsksForRedrawsOnlyOnAChangeAndAtMostFiveTimesASecond)
{
  QueueDrawCounter counter;
  Instance instance(kStereoURI, 48000.0, 480, &counter.feature);
  ASSERT_TRUE(instance.ok());
  instance.SetParam(kThreshold, -20.0f);
  RunTone(instance, 2.0, 0.9f, true); // the meter moves all the time
  EXPECT_GE(counter.calls, 8);
  EXPECT_LE(counter.calls, 11);

  RunTone(instance, 8.0, 0.0f); // the needle falls back to 0 and stays there
  EXPECT_LE(counter.calls, 11 + 41);
  const int afterFall = counter.calls;
  RunTone(instance, 2.0, 0.0f);
  EXPECT_EQ(counter.calls, afterFall);
}

} // namespace
} // namespace zelvarin::lv2::test

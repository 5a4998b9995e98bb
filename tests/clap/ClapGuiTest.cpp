// Zelvarin.clap's gui on the X server in DISPLAY (skipped without one): the host embeds the editor in a window
// of its own and drives it with its timers; a parameter the host sets shows on its control; the host's scale
// and sizes scale the editor.

#include "ClapHost.h"
#include "EditorSizes.h"
#include "ZelvarinCLAP.h"

#include "ZelvarinEditor.h"

#include <gtest/gtest.h>

// After gtest: X11's macros (None, Bool) would rename gtest's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace zelvarin::test {
namespace {

using zelvarin::clap::kStereoId;
using zelvarin::clap::ParamId;

class ClapGui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (!std::getenv("DISPLAY") || !(mDisplay = XOpenDisplay(nullptr)))
      GTEST_SKIP() << "no X server";
    mParent = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 1200, 400, 0, 0, 0);
    XMapWindow(mDisplay, mParent);
    XSync(mDisplay, False);
  }
  void TearDown() override
  {
    if (!mDisplay)
      return;
    XDestroyWindow(mDisplay, mParent);
    XCloseDisplay(mDisplay);
  }

  // The host's run loop for about `ms` milliseconds: its timers fire.
  static void RunLoop(ClapTestHost& host, int ms)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      host.FireTimers();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The parent's pixels in a rectangle, as 0xRRGGBB.
  std::vector<uint32_t> Grab(int x0, int y0, int w, int h)
  {
    XSync(mDisplay, False);
    XImage* image =
      XGetImage(mDisplay, mParent, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image)
      return pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
  }

  // A knob's rectangle (63 x 63 units) at a total scale.
  std::vector<uint32_t> GrabControl(int paramIdx, int scale)
  {
    const ControlInfo& c = kControlTable[paramIdx];
    return Grab(static_cast<int>(c.x) * scale, static_cast<int>(c.y) * scale, 63 * scale, 63 * scale);
  }

  // The size of the editor's window, the parent's only child.
  std::pair<int, int> EditorWindowSize()
  {
    XSync(mDisplay, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::pair<int, int> size = {0, 0};
    XWindowAttributes attributes = {};
    if (XQueryTree(mDisplay, mParent, &root, &parent, &children, &count) && count == 1 &&
        XGetWindowAttributes(mDisplay, children[0], &attributes))
      size = {attributes.width, attributes.height};
    if (children)
      XFree(children);
    return size;
  }

  Display* mDisplay = nullptr;
  Window mParent = 0;
};

TEST_F(ClapGui, HostSetParameterMovesItsKnob)
{
  static const ClapLibrary library(ZELVARIN_CLAP_FILE);
  ClapTestHost host(library, kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_NE(host.gui, nullptr);
  EXPECT_TRUE(host.gui->is_api_supported(host.plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(host.gui->is_api_supported(host.plugin, CLAP_WINDOW_API_X11, true));
  EXPECT_FALSE(host.gui->is_api_supported(host.plugin, CLAP_WINDOW_API_WAYLAND, false));

  ASSERT_TRUE(host.gui->create(host.plugin, CLAP_WINDOW_API_X11, false));
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(host.gui->get_size(host.plugin, &width, &height));
  EXPECT_EQ(width, static_cast<uint32_t>(kEditorWidth));
  EXPECT_EQ(height, static_cast<uint32_t>(kEditorHeight));
  clap_window_t window = {};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = mParent;
  ASSERT_TRUE(host.gui->set_parent(host.plugin, &window));
  ASSERT_TRUE(host.gui->show(host.plugin));
  ASSERT_EQ(host.registeredTimers.size(), 1u);
  EXPECT_LE(host.registeredTimers[0].second, 20u);
  RunLoop(host, 150);

  // The "Input" knob, at scale 1.
  const ControlInfo& knob = kControlTable[kInput];
  const auto before = Grab(static_cast<int>(knob.x), static_cast<int>(knob.y), 63, 63);
  ASSERT_FALSE(before.empty());
  InputEvents events;
  events.Add(0, ParamId(kInput), 24.0);
  host.Flush(events);
  RunLoop(host, 150);
  const auto after = Grab(static_cast<int>(knob.x), static_cast<int>(knob.y), 63, 63);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i)
    changed += before[i] != after[i];
  EXPECT_GT(changed, 50) << "the knob did not turn";

  // A control elsewhere stays as it was.
  const ControlInfo& other = kControlTable[kOutput];
  const auto outputBefore = Grab(static_cast<int>(other.x), static_cast<int>(other.y), 63, 63);
  RunLoop(host, 50);
  EXPECT_EQ(Grab(static_cast<int>(other.x), static_cast<int>(other.y), 63, 63), outputBefore);

  host.gui->destroy(host.plugin);
  EXPECT_TRUE(host.registeredTimers.empty());
  // The state still has the editor's size after the gui is gone.
  const std::vector<uint8_t> state = host.Save();
  ASSERT_EQ(state.size(), 196u);
  int32_t storedWidth = 0;
  std::memcpy(&storedWidth, state.data(), 4);
  EXPECT_EQ(storedWidth, kEditorWidth);
}

// A drag on a knob reaches the host as a gesture with its values, in the next block's output events.
TEST_F(ClapGui, KnobDragSendsAGestureToTheHost)
{
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor))
    GTEST_SKIP() << "no XTEST extension";
  static const ClapLibrary library(ZELVARIN_CLAP_FILE);
  ClapTestHost host(library, kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_TRUE(host.Activate(48000.0, 256));
  ASSERT_TRUE(host.gui->create(host.plugin, CLAP_WINDOW_API_X11, false));
  clap_window_t window = {};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = mParent;
  ASSERT_TRUE(host.gui->set_parent(host.plugin, &window));
  RunLoop(host, 150);

  const ControlInfo& knob = kControlTable[kOutput];
  const int x = static_cast<int>(knob.x) + 31, y = static_cast<int>(knob.y) + 31;
  XTestFakeMotionEvent(mDisplay, -1, x, y, 0);
  XTestFakeButtonEvent(mDisplay, 1, True, 0);
  XFlush(mDisplay);
  RunLoop(host, 50);
  for (int step = 1; step <= 8; ++step)
  {
    XTestFakeMotionEvent(mDisplay, -1, x, y - 5 * step, 0);
    XFlush(mDisplay);
    RunLoop(host, 20);
  }
  XTestFakeButtonEvent(mDisplay, 1, False, 0);
  XFlush(mDisplay);
  RunLoop(host, 50);

  EXPECT_GT(host.requestedFlushes, 0);
  std::vector<float> left(256, 0.0f), right(256, 0.0f);
  float* io[2] = {left.data(), right.data()};
  OutputEvents sent;
  ASSERT_EQ(host.ProcessBlock(io, io, 2, 256, InputEvents{}, &sent), CLAP_PROCESS_CONTINUE);
  std::vector<uint16_t> kinds;
  double last = 0.0;
  for (const auto& e : sent.events)
    if (e.id == ParamId(kOutput))
    {
      if (kinds.empty() || kinds.back() != e.type)
        kinds.push_back(e.type);
      if (e.type == CLAP_EVENT_PARAM_VALUE)
        last = e.value;
    }
  EXPECT_EQ(kinds, (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                          CLAP_EVENT_PARAM_GESTURE_END}));
  EXPECT_GT(last, 0.0);
  EXPECT_EQ(host.Value(ParamId(kOutput)), last);
  host.gui->destroy(host.plugin);
}

// The host's scale 2 doubles the editor and draws each control at twice its place; back at 1, the editor
// asks the host for its new size. The host's sizes then scale the editor, which keeps its aspect ratio:
// adjust_size offers the size that fits, set_size takes it without a request back.
TEST_F(ClapGui, HostScaleAndSizeScaleTheEditor)
{
  XResizeWindow(mDisplay, mParent, 1900, 700);
  static const ClapLibrary library(ZELVARIN_CLAP_FILE);
  ClapTestHost host(library, kStereoId);
  ASSERT_NE(host.plugin, nullptr);
  ASSERT_NE(host.gui, nullptr);
  ASSERT_TRUE(host.gui->create(host.plugin, CLAP_WINDOW_API_X11, false));
  auto size = [&host]() {
    uint32_t width = 0, height = 0;
    host.gui->get_size(host.plugin, &width, &height);
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
  };
  EXPECT_FALSE(host.gui->can_resize(host.plugin)); // the editor drives its own size
  clap_gui_resize_hints_t hints = {};
  ASSERT_TRUE(host.gui->get_resize_hints(host.plugin, &hints));
  EXPECT_TRUE(!hints.can_resize_horizontally && !hints.can_resize_vertically && hints.preserve_aspect_ratio);
  EXPECT_EQ(uint64_t{hints.aspect_ratio_width} * kEditorHeight, uint64_t{hints.aspect_ratio_height} * kEditorWidth);

  for (const double refused : {0.0, -1.0, std::nan(""), 100.0})
    EXPECT_FALSE(host.gui->set_scale(host.plugin, refused)) << refused;
  EXPECT_EQ(size(), std::make_pair(kEditorWidth, kEditorHeight));
  ASSERT_TRUE(host.gui->set_scale(host.plugin, 2.0));
  EXPECT_EQ(size(), std::make_pair(2168, 664));
  clap_window_t window = {};
  window.api = CLAP_WINDOW_API_X11;
  window.x11 = mParent;
  ASSERT_TRUE(host.gui->set_parent(host.plugin, &window));
  ASSERT_TRUE(host.gui->show(host.plugin));
  EXPECT_EQ(EditorWindowSize(), std::make_pair(2168, 664));
  RunLoop(host, 150);

  // "Input" set by the host: its knob turns at twice its place; where it sits at scale 1 is background.
  const auto atTwo = GrabControl(kInput, 2);
  const auto atOne = GrabControl(kInput, 1);
  ASSERT_FALSE(atTwo.empty());
  InputEvents events;
  events.Add(0, ParamId(kInput), 24.0);
  host.Flush(events);
  RunLoop(host, 150);
  const auto atTwoAfter = GrabControl(kInput, 2);
  int changed = 0;
  for (size_t i = 0; i < atTwo.size(); ++i)
    changed += atTwo[i] != atTwoAfter[i];
  EXPECT_GT(changed, 200) << "the knob did not turn at twice its place";
  EXPECT_EQ(GrabControl(kInput, 1), atOne);

  ASSERT_TRUE(host.gui->set_scale(host.plugin, 1.0));
  EXPECT_EQ(host.resizeRequests, (std::vector<std::pair<uint32_t, uint32_t>>{
                                   {static_cast<uint32_t>(kEditorWidth), static_cast<uint32_t>(kEditorHeight)}}));
  EXPECT_EQ(size(), std::make_pair(kEditorWidth, kEditorHeight));
  EXPECT_EQ(EditorWindowSize(), std::make_pair(kEditorWidth, kEditorHeight));

  for (const auto& c : kHostSizeCases)
  {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    uint32_t width = static_cast<uint32_t>(c.width), height = static_cast<uint32_t>(c.height);
    ASSERT_TRUE(host.gui->adjust_size(host.plugin, &width, &height));
    EXPECT_EQ(std::make_pair(static_cast<int>(width), static_cast<int>(height)),
              std::make_pair(c.fitWidth, c.fitHeight));
    const bool taken = c.width == c.fitWidth && c.height == c.fitHeight;
    EXPECT_EQ(host.gui->set_size(host.plugin, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)), taken);
    EXPECT_EQ(size(), std::make_pair(c.fitWidth, c.fitHeight));
    EXPECT_EQ(EditorWindowSize(), std::make_pair(c.fitWidth, c.fitHeight));
    RunLoop(host, 20);
  }
  EXPECT_EQ(host.resizeRequests.size(), 1u) << "the host's own resize came back to it";
  host.gui->destroy(host.plugin);
}

} // namespace
} // namespace zelvarin::test

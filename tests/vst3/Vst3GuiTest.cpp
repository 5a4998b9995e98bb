// Zelvarin.vst3's editor on the X server in DISPLAY (skipped without one): the host embeds the view in a window
// of its own and drives it through its run loop; a parameter the host sets shows on its control, a knob
// dragged with the mouse reaches the host as an edit, window events arrive through the X connection's
// descriptor, the host's content scale and sizes scale the editor, and removing the view gives the run loop
// back.

#include "Vst3Host.h"

#include "EditorSizes.h"
#include "ZelvarinEditor.h"

#include <travesty/view.h>

#include <gtest/gtest.h>

// After gtest: X11's macros (None, Bool) would rename gtest's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelvarin::vst3::test {
namespace {

// The host's run loop: records the handlers the view registers, and calls them when the test runs it.
class RunLoop
{
  struct Table
  {
    v3_funknown unknown;
    v3_run_loop loop;
  };
  static const Table kTable;
  const Table* mTable = &kTable; // first: the interface pointer is the object's address

  void Loop(int ms, bool timersToo)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      for (const auto& [handler, fd] : fdHandlers)
      {
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN))
          v3_cpp_obj(handler)->on_fd_is_set(handler, fd);
      }
      if (timersToo)
        for (const auto& [handler, period] : timers)
          v3_cpp_obj(handler)->on_timer(handler);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

public:
  v3_run_loop** Get() { return reinterpret_cast<v3_run_loop**>(this); }

  // For about `ms`: fires every timer, and, as a host's poll does, the handler of every readable descriptor.
  void Run(int ms) { Loop(ms, true); }
  // The same without the timers.
  void RunDescriptors(int ms) { Loop(ms, false); }

  std::vector<std::pair<v3_timer_handler**, uint64_t>> timers;
  std::vector<std::pair<v3_event_handler**, int>> fdHandlers;
};

template <typename T> bool Forget(std::vector<T>& list, const void* handler)
{
  for (auto it = list.begin(); it != list.end(); ++it)
    if (static_cast<const void*>(it->first) == handler)
    {
      list.erase(it);
      return true;
    }
  return false;
}

inline const RunLoop::Table RunLoop::kTable = {
  {[](void*, const v3_tuid, void**) { return static_cast<v3_result>(V3_NO_INTERFACE); }, NoCount, NoCount},
  {
    [](void* self, v3_event_handler** handler, int fd) {
      static_cast<RunLoop*>(self)->fdHandlers.emplace_back(handler, fd);
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_event_handler** handler) {
      return static_cast<v3_result>(Forget(static_cast<RunLoop*>(self)->fdHandlers, handler) ? V3_OK : V3_FALSE);
    },
    [](void* self, v3_timer_handler** handler, uint64_t ms) {
      static_cast<RunLoop*>(self)->timers.emplace_back(handler, ms);
      return static_cast<v3_result>(V3_OK);
    },
    [](void* self, v3_timer_handler** handler) {
      return static_cast<v3_result>(Forget(static_cast<RunLoop*>(self)->timers, handler) ? V3_OK : V3_FALSE);
    },
  },
};

// The host's frame around the view: hands out the run loop, grants every resize request and, as hosts do,
// answers it with on_size.
class Frame
{
  struct Table
  {
    v3_funknown unknown;
    v3_plugin_frame frame;
  };
  static const Table kTable;
  const Table* mTable = &kTable;

public:
  v3_plugin_frame** Get() { return reinterpret_cast<v3_plugin_frame**>(this); }

  RunLoop loop;
  int resizeRequests = 0;
  v3_view_rect lastResize = {};
};

inline const Frame::Table Frame::kTable = {
  {
    [](void* self, const v3_tuid iid, void** obj) {
      const bool loop = v3_tuid_match(iid, v3_run_loop_iid);
      *obj = loop ? static_cast<Frame*>(self)->loop.Get() : nullptr;
      return static_cast<v3_result>(loop ? V3_OK : V3_NO_INTERFACE);
    },
    NoCount,
    NoCount,
  },
  {
    [](void* self, v3_plugin_view** view, v3_view_rect* rect) {
      auto* frame = static_cast<Frame*>(self);
      ++frame->resizeRequests;
      frame->lastResize = *rect;
      v3_cpp_obj(view)->on_size(view, rect);
      return static_cast<v3_result>(V3_OK);
    },
  },
};

class Vst3Gui : public ::testing::Test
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

  // The parent's child windows.
  std::vector<Window> Children()
  {
    XSync(mDisplay, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(mDisplay, mParent, &root, &parent, &children, &count))
      out.assign(children, children + count);
    if (children)
      XFree(children);
    return out;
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
  std::vector<uint32_t> GrabControl(int paramIdx, int scale = 1)
  {
    const ControlInfo& c = kControlTable[paramIdx];
    return Grab(static_cast<int>(c.x) * scale, static_cast<int>(c.y) * scale, 63 * scale, 63 * scale);
  }

  // The size of the editor's window, the parent's only child.
  std::pair<int, int> EditorWindowSize()
  {
    const std::vector<Window> children = Children();
    XWindowAttributes attributes = {};
    if (children.size() != 1 || !XGetWindowAttributes(mDisplay, children[0], &attributes))
      return {0, 0};
    return {attributes.width, attributes.height};
  }

  // The editor's view of an instance, attached to the parent window inside `frame`.
  v3_plugin_view** Attach(Instance& inst, Frame& frame)
  {
    v3_plugin_view** view = inst.E()->create_view(inst.controller, "editor");
    if (!view)
      return nullptr;
    v3_cpp_obj(view)->set_frame(view, frame.Get());
    if (v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)),
                                   V3_VIEW_PLATFORM_TYPE_X11) != V3_OK)
    {
      v3_cpp_obj(view)->set_frame(view, nullptr);
      v3_cpp_obj_unref(view);
      return nullptr;
    }
    return view;
  }

  Display* mDisplay = nullptr;
  Window mParent = 0;
};

TEST_F(Vst3Gui, ViewOpensInTheHostWindowAndShowsHostChanges)
{
  Module module;
  Instance inst(module);
  EXPECT_EQ(inst.E()->create_view(inst.controller, "other"), nullptr);
  v3_plugin_view** view = inst.E()->create_view(inst.controller, "editor");
  ASSERT_NE(view, nullptr);
  v3_plugin_view* v = v3_cpp_obj(view);
  EXPECT_EQ(v->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
  EXPECT_NE(v->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);
  EXPECT_NE(v->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_NSVIEW), V3_OK);
  EXPECT_EQ(v->can_resize(view), V3_FALSE); // the editor drives its own size
  v3_view_rect size = {};
  ASSERT_EQ(v->get_size(view, &size), V3_OK);
  EXPECT_EQ(size.right - size.left, kEditorWidth);
  EXPECT_EQ(size.bottom - size.top, kEditorHeight);

  Frame frame;
  ASSERT_EQ(v->set_frame(view, frame.Get()), V3_OK);
  EXPECT_TRUE(frame.loop.timers.empty()) << "a timer before the editor is open";
  ASSERT_EQ(v->attached(view, reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)), V3_VIEW_PLATFORM_TYPE_X11),
            V3_OK);
  ASSERT_EQ(frame.loop.timers.size(), 1u);
  EXPECT_GE(frame.loop.timers[0].second, 10u);
  EXPECT_LE(frame.loop.timers[0].second, 20u);
  // An event handler on the editor's own connection to this X server.
  ASSERT_EQ(frame.loop.fdHandlers.size(), 1u);
  auto peer = [](int fd) {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return std::string();
    return std::string(reinterpret_cast<const char*>(&address), length);
  };
  const int fd = frame.loop.fdHandlers[0].second;
  EXPECT_NE(fd, ConnectionNumber(mDisplay));
  EXPECT_FALSE(peer(fd).empty()) << "not a connected socket";
  EXPECT_EQ(peer(fd), peer(ConnectionNumber(mDisplay)));

  // The editor is one child window of the host's, at the size the view reported.
  const std::vector<Window> children = Children();
  ASSERT_EQ(children.size(), 1u);
  XWindowAttributes attributes = {};
  ASSERT_TRUE(XGetWindowAttributes(mDisplay, children[0], &attributes));
  EXPECT_EQ(attributes.width, kEditorWidth);
  EXPECT_EQ(attributes.height, kEditorHeight);
  frame.loop.Run(150);

  // The host sets "Input" to +24 dB: its knob turns, "Output" stays as it was.
  const auto inputBefore = GrabControl(kInput);
  const auto outputBefore = GrabControl(kOutput);
  ASSERT_FALSE(inputBefore.empty());
  const double normalised = inst.E()->plain_parameter_to_normalised(inst.controller, ParamId(kInput), 24.0);
  ASSERT_EQ(inst.E()->set_parameter_normalised(inst.controller, ParamId(kInput), normalised), V3_OK);
  frame.loop.Run(150);
  const auto inputAfter = GrabControl(kInput);
  int changed = 0;
  for (size_t i = 0; i < inputBefore.size(); ++i)
    changed += inputBefore[i] != inputAfter[i];
  EXPECT_GT(changed, 50) << "the knob did not turn";
  EXPECT_EQ(GrabControl(kOutput), outputBefore);

  // Removing the view closes the editor and gives back everything registered with the run loop.
  ASSERT_EQ(v->removed(view), V3_OK);
  EXPECT_TRUE(frame.loop.timers.empty());
  EXPECT_TRUE(frame.loop.fdHandlers.empty());
  EXPECT_TRUE(Children().empty());
  v->set_frame(view, nullptr);
  EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
}

// The meter the processor publishes moves the needle of the open editor.
TEST_F(Vst3Gui, ProcessorMeterMovesTheNeedle)
{
  Module module;
  Instance inst(module);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 256));
  Frame frame;
  v3_plugin_view** view = Attach(inst, frame);
  ASSERT_NE(view, nullptr);
  frame.loop.Run(150);
  const ControlInfo& needle = kControlTable[kNumEditorControls - 1];
  ASSERT_EQ(needle.paramIdx, kMeter);
  // One frame of the needle's filmstrip at scale 1.
  const int x = static_cast<int>(needle.x), y = static_cast<int>(needle.y), w = 113, h = 65;
  const auto before = Grab(x, y, w, h);
  ASSERT_FALSE(before.empty());

  // A loud sine through the lowest threshold, as the host automates it: the compressor takes gain away.
  std::vector<float> left(256), right(256);
  float* io[2] = {left.data(), right.data()};
  double meter = 0.0;
  for (int block = 0; block < 40; ++block)
  {
    for (int i = 0; i < 256; ++i)
      left[i] = right[i] = 0.5f * static_cast<float>(std::sin(0.05 * (block * 256 + i)));
    ParamChanges changes, outputs;
    if (block == 0)
    {
      changes.Add(ParamId(kThreshold), 0, 0.0);
      changes.Add(ParamId(kInput), 0, 1.0);
    }
    ASSERT_EQ(inst.Process<float>(io, io, 0, 256, &changes, &outputs), V3_OK);
    if (const auto points = outputs.PointsOf(kMeterId); !points.empty())
    {
      meter = points.back().value;
      // The host hands the processor's output to the controller.
      inst.E()->set_parameter_normalised(inst.controller, kMeterId, meter);
    }
  }
  ASSERT_GT(meter, 0.1);
  EXPECT_EQ(inst.E()->get_parameter_normalised(inst.controller, kMeterId), meter);
  frame.loop.Run(150);
  const auto after = Grab(x, y, w, h);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i)
    changed += before[i] != after[i];
  EXPECT_GT(changed, 50) << "the needle did not move";

  v3_cpp_obj(view)->removed(view);
  v3_cpp_obj(view)->set_frame(view, nullptr);
  v3_cpp_obj_unref(view);
}

// A drag on a knob reaches the host as begin, perform and end edits with normalised values, and the
// controller keeps the value it sent.
TEST_F(Vst3Gui, KnobDragReachesTheComponentHandler)
{
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor))
    GTEST_SKIP() << "no XTEST extension";
  Module module;
  Instance inst(module);
  ASSERT_TRUE(inst.Setup(2, 48000.0, 256));
  Handler handler;
  ASSERT_EQ(inst.E()->set_component_handler(inst.controller, handler.Get()), V3_OK);
  const double before = inst.E()->get_parameter_normalised(inst.controller, ParamId(kOutput));
  Frame frame;
  v3_plugin_view** view = Attach(inst, frame);
  ASSERT_NE(view, nullptr);
  frame.loop.Run(150);

  const ControlInfo& knob = kControlTable[kOutput];
  const int x = static_cast<int>(knob.x) + 31, y = static_cast<int>(knob.y) + 31;
  XTestFakeMotionEvent(mDisplay, -1, x, y, 0);
  XTestFakeButtonEvent(mDisplay, 1, True, 0);
  XFlush(mDisplay);
  frame.loop.Run(50);
  for (int step = 1; step <= 8; ++step)
  {
    XTestFakeMotionEvent(mDisplay, -1, x, y - 5 * step, 0);
    XFlush(mDisplay);
    frame.loop.Run(20);
  }
  XTestFakeButtonEvent(mDisplay, 1, False, 0);
  XFlush(mDisplay);
  frame.loop.Run(50);

  std::vector<Handler::EditKind> kinds;
  double last = -1.0;
  for (const Handler::Edit& e : handler.edits)
  {
    EXPECT_EQ(e.id, ParamId(kOutput));
    if (kinds.empty() || kinds.back() != e.kind)
      kinds.push_back(e.kind);
    if (e.kind == Handler::EditKind::kPerform)
    {
      EXPECT_GE(e.value, 0.0);
      EXPECT_LE(e.value, 1.0);
      last = e.value;
    }
  }
  EXPECT_EQ(kinds, (std::vector<Handler::EditKind>{Handler::EditKind::kBegin, Handler::EditKind::kPerform,
                                                   Handler::EditKind::kEnd}));
  EXPECT_GT(last, before);
  EXPECT_EQ(inst.E()->get_parameter_normalised(inst.controller, ParamId(kOutput)), last);

  v3_cpp_obj(view)->removed(view);
  v3_cpp_obj(view)->set_frame(view, nullptr);
  v3_cpp_obj_unref(view);
  inst.E()->set_component_handler(inst.controller, nullptr);
}

// A click reaches the editor through the event handler on its X connection alone: no timer fires meanwhile.
TEST_F(Vst3Gui, WindowEventsArriveThroughTheConnectionDescriptor)
{
  int eventBase, errorBase, major, minor;
  if (!XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor))
    GTEST_SKIP() << "no XTEST extension";
  Module module;
  Instance inst(module);
  Handler handler;
  ASSERT_EQ(inst.E()->set_component_handler(inst.controller, handler.Get()), V3_OK);
  Frame frame;
  v3_plugin_view** view = Attach(inst, frame);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(frame.loop.fdHandlers.size(), 1u);
  frame.loop.Run(150);
  ASSERT_TRUE(handler.edits.empty());
  const double before = inst.E()->get_parameter_normalised(inst.controller, ParamId(kEqBypass));

  const ControlInfo& lamp = kControlTable[kEqBypass];
  XTestFakeMotionEvent(mDisplay, -1, static_cast<int>(lamp.x) + 16, static_cast<int>(lamp.y) + 16, 0);
  XTestFakeButtonEvent(mDisplay, 1, True, 0);
  XTestFakeButtonEvent(mDisplay, 1, False, 0);
  XFlush(mDisplay);
  for (int i = 0; i < 100 && (handler.edits.empty() || handler.edits.back().kind != Handler::EditKind::kEnd); ++i)
    frame.loop.RunDescriptors(10);

  std::vector<Handler::EditKind> kinds;
  for (const Handler::Edit& e : handler.edits)
  {
    EXPECT_EQ(e.id, ParamId(kEqBypass));
    kinds.push_back(e.kind);
    if (e.kind == Handler::EditKind::kPerform)
    {
      EXPECT_EQ(e.value, 1.0 - before) << "the click did not toggle the switch";
    }
  }
  EXPECT_EQ(kinds, (std::vector<Handler::EditKind>{Handler::EditKind::kBegin, Handler::EditKind::kPerform,
                                                   Handler::EditKind::kEnd}));

  v3_cpp_obj(view)->removed(view);
  EXPECT_TRUE(frame.loop.fdHandlers.empty());
  v3_cpp_obj(view)->set_frame(view, nullptr);
  v3_cpp_obj_unref(view);
  inst.E()->set_component_handler(inst.controller, nullptr);
}

// The host's content scale 2 doubles the window, and each control is drawn at twice its place; back at 1 the
// window follows and the host is asked for the new size.
TEST_F(Vst3Gui, ContentScaleScalesTheWindowAndItsControls)
{
  XResizeWindow(mDisplay, mParent, 1900, 700);
  Module module;
  Instance inst(module);
  v3_plugin_view** view = inst.E()->create_view(inst.controller, "editor");
  ASSERT_NE(view, nullptr);
  v3_plugin_view_content_scale** scale = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
  auto setScale = [scale](float factor) { return v3_cpp_obj(scale)->set_content_scale_factor(scale, factor); };
  auto viewSize = [view]() {
    v3_view_rect rect = {};
    v3_cpp_obj(view)->get_size(view, &rect);
    return std::make_pair(rect.right - rect.left, rect.bottom - rect.top);
  };
  for (const float refused : {0.0f, -1.0f, std::nanf(""), 100.0f})
    EXPECT_NE(setScale(refused), V3_OK) << refused;
  EXPECT_EQ(viewSize(), std::make_pair(kEditorWidth, kEditorHeight));
  ASSERT_EQ(setScale(2.0f), V3_OK);
  EXPECT_EQ(viewSize(), std::make_pair(2168, 664));

  Frame frame;
  ASSERT_EQ(v3_cpp_obj(view)->set_frame(view, frame.Get()), V3_OK);
  ASSERT_EQ(v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(static_cast<uintptr_t>(mParent)),
                                       V3_VIEW_PLATFORM_TYPE_X11),
            V3_OK);
  EXPECT_EQ(EditorWindowSize(), std::make_pair(2168, 664));
  frame.loop.Run(150);

  // "Input" set by the host: its knob turns at twice its place; where it sits at scale 1 is background.
  const auto atTwo = GrabControl(kInput, 2);
  const auto atOne = GrabControl(kInput, 1);
  ASSERT_FALSE(atTwo.empty());
  const double normalised = inst.E()->plain_parameter_to_normalised(inst.controller, ParamId(kInput), 24.0);
  ASSERT_EQ(inst.E()->set_parameter_normalised(inst.controller, ParamId(kInput), normalised), V3_OK);
  frame.loop.Run(150);
  const auto atTwoAfter = GrabControl(kInput, 2);
  int changed = 0;
  for (size_t i = 0; i < atTwo.size(); ++i)
    changed += atTwo[i] != atTwoAfter[i];
  EXPECT_GT(changed, 200) << "the knob did not turn at twice its place";
  EXPECT_EQ(GrabControl(kInput, 1), atOne);

  ASSERT_EQ(setScale(1.0f), V3_OK);
  EXPECT_EQ(frame.resizeRequests, 1);
  EXPECT_EQ(std::make_pair(frame.lastResize.right, frame.lastResize.bottom),
            std::make_pair(kEditorWidth, kEditorHeight));
  EXPECT_EQ(viewSize(), std::make_pair(kEditorWidth, kEditorHeight));
  EXPECT_EQ(EditorWindowSize(), std::make_pair(kEditorWidth, kEditorHeight));

  v3_cpp_obj_unref(scale);
  v3_cpp_obj(view)->removed(view);
  v3_cpp_obj(view)->set_frame(view, nullptr);
  EXPECT_EQ(v3_cpp_obj_unref(view), 0u);
}

// Without a content scale from the host, the X server's dpi (Xft.dpi, as xrdb sets it) scales the editor
// once it opens, and the host hears the size it took; a content scale from the host then replaces the dpi.
TEST_F(Vst3Gui, ServerDpiScalesTheOpenedEditorUntilTheHostSetsAScale)
{
  const Window root = DefaultRootWindow(mDisplay);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* existing = nullptr;
  XGetWindowProperty(mDisplay, root, XA_RESOURCE_MANAGER, 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
                     &existing);
  if (existing)
    XFree(existing);
  if (type != 0)
    GTEST_SKIP() << "the X server has resources of its own";
  struct Resources
  {
    Display* display;
    ~Resources()
    {
      XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
      XSync(display, False);
    }
  } resources{mDisplay};
  static const char kDpi[] = "Xft.dpi:\t144\n";
  XChangeProperty(mDisplay, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kDpi), static_cast<int>(sizeof kDpi - 1));
  XSync(mDisplay, False);

  Module module;
  Instance inst(module);
  Frame frame;
  v3_plugin_view** view = Attach(inst, frame);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(frame.resizeRequests, 1);
  EXPECT_EQ(std::make_pair(frame.lastResize.right, frame.lastResize.bottom), std::make_pair(1626, 498));
  EXPECT_EQ(EditorWindowSize(), std::make_pair(1626, 498));
  v3_view_rect size = {};
  ASSERT_EQ(v3_cpp_obj(view)->get_size(view, &size), V3_OK);
  EXPECT_EQ(std::make_pair(size.right, size.bottom), std::make_pair(1626, 498));

  v3_plugin_view_content_scale** scale = nullptr;
  ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
  ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.0f), V3_OK);
  v3_cpp_obj_unref(scale);
  EXPECT_EQ(frame.resizeRequests, 2);
  EXPECT_EQ(std::make_pair(frame.lastResize.right, frame.lastResize.bottom),
            std::make_pair(kEditorWidth, kEditorHeight));
  EXPECT_EQ(EditorWindowSize(), std::make_pair(kEditorWidth, kEditorHeight));

  v3_cpp_obj(view)->removed(view);
  v3_cpp_obj(view)->set_frame(view, nullptr);
  v3_cpp_obj_unref(view);
}

// The host resizes the view: check_size_constraint offers the editor's size that fits, on_size takes the
// editor there (a size between the editor's shrinks to it) without a request back to the host. The corner
// handle's own resizing still reaches the host, whose on_size answer changes nothing.
TEST_F(Vst3Gui, HostResizeScalesTheEditorKeepingItsAspectRatio)
{
  XResizeWindow(mDisplay, mParent, 1900, 700);
  Module module;
  Instance inst(module);
  Frame frame;
  v3_plugin_view** view = Attach(inst, frame);
  ASSERT_NE(view, nullptr);
  v3_plugin_view* v = v3_cpp_obj(view);
  frame.loop.Run(100);
  for (const auto& c : zelvarin::test::kHostSizeCases)
  {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    v3_view_rect rect = {10, 20, 10 + c.width, 20 + c.height};
    ASSERT_EQ(v->check_size_constraint(view, &rect), V3_OK);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(std::make_pair(rect.right - 10, rect.bottom - 20), std::make_pair(c.fitWidth, c.fitHeight));
    v3_view_rect host = {0, 0, c.width, c.height};
    ASSERT_EQ(v->on_size(view, &host), V3_OK);
    v3_view_rect size = {};
    ASSERT_EQ(v->get_size(view, &size), V3_OK);
    EXPECT_EQ(std::make_pair(size.right, size.bottom), std::make_pair(c.fitWidth, c.fitHeight));
    EXPECT_EQ(EditorWindowSize(), std::make_pair(c.fitWidth, c.fitHeight));
    frame.loop.Run(20);
  }
  EXPECT_EQ(frame.resizeRequests, 0) << "the host's own resize came back to it";

  int eventBase, errorBase, major, minor;
  if (XTestQueryExtension(mDisplay, &eventBase, &errorBase, &major, &minor))
  {
    v3_view_rect one = {0, 0, kEditorWidth, kEditorHeight};
    ASSERT_EQ(v->on_size(view, &one), V3_OK);
    frame.loop.Run(50);
    // The corner handle, dragged to three quarters of its position: a point on every screen the editor fits
    // on at its natural size (a pointer stops at the screen's edge, so a drag outward needs a wider one).
    XTestFakeMotionEvent(mDisplay, -1, 1068, 316, 0);
    XTestFakeButtonEvent(mDisplay, 1, True, 0);
    XFlush(mDisplay);
    frame.loop.Run(50);
    XTestFakeMotionEvent(mDisplay, -1, 801, 237, 0);
    XFlush(mDisplay);
    frame.loop.Run(50);
    XTestFakeButtonEvent(mDisplay, 1, False, 0);
    XFlush(mDisplay);
    frame.loop.Run(50);
    EXPECT_GE(frame.resizeRequests, 1);
    EXPECT_EQ(std::make_pair(frame.lastResize.right, frame.lastResize.bottom), std::make_pair(813, 249));
    EXPECT_EQ(EditorWindowSize(), std::make_pair(813, 249));
  }

  v->removed(view);
  v->set_frame(view, nullptr);
  v3_cpp_obj_unref(view);
}

} // namespace
} // namespace zelvarin::vst3::test

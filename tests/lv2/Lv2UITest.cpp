// The UI binary as a host drives it, on the X server in DISPLAY: embedded in a parent window, opened and
// closed many times without writing a port, a knob drag written to the port inside touch and release,
// host port values and the gain-reduction port redrawing the panel, and the stored editor size applied.
// Skipped without an X server.

#include "UridMap.h"
#include "ZelvarinLV2.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// After the LV2 headers: Xlib's macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zelvarin::lv2::test {
namespace {

// One call of the UI's write function, kept for the tests to inspect. Format 0 is LV2's plain
// float protocol and fills the value; other formats leave it at 0 and have their bytes copied into
// the atom, so they can be read after the call has returned.
struct Write
{
  uint32_t port;
  uint32_t format;
  float value;               // float writes
  std::vector<uint8_t> atom; // atom writes
};

// One call of the touch feature: grabbed is true when the user takes hold of a control and false
// on release.
struct Touch
{
  uint32_t port;
  bool grabbed;
};

// A host's side of one UI: the parent window, the features, and the log of what the UI asked for.
class UIHost : public ::testing::Test
{
protected:
  // Prepares what instantiate needs, in order of dependence: display, UI binary and descriptor,
  // parent window, then the features that refer to them. The UI itself is opened by each test.
  void SetUp() override
  {
    if (!std::getenv("DISPLAY"))
      GTEST_SKIP() << "no X server (DISPLAY unset)";
    mDisplay = XOpenDisplay(nullptr);
    if (!mDisplay)
      GTEST_SKIP() << "cannot open the X display";
    // Kept loaded across the UI binary's unloading: cairo allocates when it loads and never frees.
    static void* const cairo = dlopen("libcairo.so.2", RTLD_NOW | RTLD_NODELETE);
    (void)cairo;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_NODELETE
    // keeps the code mapped after TearDown's dlclose.
    mLibrary =
      dlopen((std::string(ZELVARIN_LV2_BUNDLE) + "/" + kUIBinaryName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(mLibrary, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(mLibrary, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    mDescriptor = entry(0);
    ASSERT_NE(mDescriptor, nullptr);
    EXPECT_STREQ(mDescriptor->URI, kUIURI);
    // A null descriptor ends the list, so index 0 must be the only UI in the binary.
    EXPECT_EQ(entry(1), nullptr);

    const int screen = DefaultScreen(mDisplay);
    mParent = XCreateSimpleWindow(mDisplay, RootWindow(mDisplay, screen), 0, 0, 1200, 400, 0, 0, 0);
    XMapWindow(mDisplay, mParent);
    // Xlib buffers requests; the sync makes the server create the window before its id is handed
    // to the UI.
    XSync(mDisplay, False);

    mScale = 1.0f;
    // The option holds a pointer to the scale, not a copy, and the zeroed second entry ends the
    // array.
    mOptions[0] = {LV2_OPTIONS_INSTANCE,        0,      mUrids.Map(LV2_UI__scaleFactor), sizeof(float),
                   mUrids.Map(LV2_ATOM__Float), &mScale};
    mOptions[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    // A lambda without captures converts to the C function pointer LV2 wants, so the fixture
    // travels through the handle instead. Returning 0 reports success to the UI.
    mResize = {this, [](LV2UI_Feature_Handle h, int w, int height) {
                 static_cast<UIHost*>(h)->mResizes.push_back({w, height});
                 return 0;
               }};
    mTouch = {this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                static_cast<UIHost*>(h)->mTouches.push_back({port, grabbed});
              }};
    // The feature's data is the window id itself stored in a pointer, not the address of a
    // variable.
    mParentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(mParent))};
    mResizeFeature = {LV2_UI__resize, &mResize};
    mTouchFeature = {LV2_UI__touch, &mTouch};
    mMapFeature = {LV2_URID__map, mUrids.map()};
    mOptionsFeature = {LV2_OPTIONS__options, mOptions};
    // LV2 reads features up to the null pointer, so it has to stay last.
    mFeatures = {&mParentFeature, &mResizeFeature, &mTouchFeature, &mMapFeature, &mOptionsFeature, nullptr};
  }

  // Runs after a skipped or failed SetUp too, hence the null checks. The UI goes first, while its
  // parent window and the library holding its cleanup code still exist; the window has to go
  // before the display connection.
  void TearDown() override
  {
    Close();
    if (mDisplay)
    {
      if (mParent)
        XDestroyWindow(mDisplay, mParent);
      XCloseDisplay(mDisplay);
    }
    if (mLibrary)
      dlclose(mLibrary);
  }

  // The controller is the fixture pointer that Open passed to instantiate. A format of 0 with a
  // size other than four bytes is kept as raw bytes, with the value left at 0.
  static void WriteFunction(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                            const void* buffer)
  {
    auto* self = static_cast<UIHost*>(controller);
    Write w{port, format, 0.0f, {}};
    if (format == 0 && size == sizeof(float))
      std::memcpy(&w.value, buffer, sizeof(float));
    else
      w.atom.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
    self->mWrites.push_back(std::move(w));
  }

  // Returns false when the UI refuses to open or offers no idle interface, without which IdleFor
  // could not drive it. In the second case the handle stays set, so that TearDown still cleans it
  // up.
  bool Open(const char* pluginUri = kStereoURI)
  {
    mWidget = nullptr;
    mHandle = mDescriptor->instantiate(mDescriptor, pluginUri, ZELVARIN_LV2_BUNDLE, WriteFunction, this, &mWidget,
                                       mFeatures.data());
    if (!mHandle)
      return false;
    mIdle = static_cast<const LV2UI_Idle_Interface*>(mDescriptor->extension_data(LV2_UI__idleInterface));
    return mIdle != nullptr;
  }

  // Clearing the handle lets TearDown call this again after a test has already closed its UI.
  void Close()
  {
    if (mHandle)
      mDescriptor->cleanup(mHandle);
    mHandle = nullptr;
  }

  // A host sends every control port's value after opening a UI.
  void SendPort(uint32_t port, float value) { mDescriptor->port_event(mHandle, port, sizeof(float), 0, &value); }

  // Idle calls for about `ms` milliseconds (the editor draws on its frame ticks).
  void IdleFor(int ms)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      // A non-zero return from idle means that the UI has closed itself, which no test here
      // expects.
      ASSERT_EQ(mIdle->idle(mHandle), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The counterpart of the parent feature: an X11 UI hands back its window id in the widget
  // pointer.
  Window UIWindow() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(mWidget)); }

  // The UI window's pixels as 0xRRGGBB.
  std::vector<uint32_t> Grab(int& width, int& height)
  {
    // The current size is asked from the server, since the UI may have resized its window. An
    // image that cannot be fetched gives an empty vector, although width and height are already
    // set.
    XSync(mDisplay, False);
    XWindowAttributes attributes;
    XGetWindowAttributes(mDisplay, UIWindow(), &attributes);
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(mDisplay, UIWindow(), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image)
      return pixels;
    pixels.resize(static_cast<size_t>(width * height));
    // Pixels are stored row by row, and the mask drops any bits above the 24 colour bits so that
    // they cannot count as a difference.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        pixels[static_cast<size_t>(y * width + x)] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixels;
  }

  // Pixels of a rectangle (editor units at scale 1) that differ between two grabs.
  static int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int x0, int y0, int w,
                     int h)
  {
    // The rectangle must lie inside both grabs, and both must have the given width, because the
    // index is computed without a bounds check. Each comparison adds 0 or 1.
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        n += a[static_cast<size_t>(y * width + x)] != b[static_cast<size_t>(y * width + x)];
    return n;
  }

  // Sends a synthetic event straight to the UI window, so the real pointer stays where it is. By X
  // convention the state holds the buttons down before the event: 0 for the press, Button1Mask for
  // the drag and the release.
  void SendMouse(int type, int x, int y, unsigned state)
  {
    XEvent e{};
    if (type == MotionNotify)
    {
      e.xmotion = XMotionEvent{
        MotionNotify, 0,   True, mDisplay, UIWindow(), DefaultRootWindow(mDisplay), 0, CurrentTime, x, y, x, y, state,
        NotifyNormal, True};
      XSendEvent(mDisplay, UIWindow(), False, PointerMotionMask, &e);
    }
    else
    {
      e.xbutton = XButtonEvent{type, 0, True,  mDisplay, UIWindow(), DefaultRootWindow(mDisplay), 0, CurrentTime, x, y,
                               x,    y, state, Button1,  True};
      XSendEvent(mDisplay, UIWindow(), False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    // Flushing only sends the event off; the UI handles it during later idle calls, so callers
    // follow up with IdleFor.
    XFlush(mDisplay);
  }

  // Leaves out atom messages, such as the size requests on the control port, so that a test can
  // judge parameter writes alone.
  std::vector<Write> FloatWrites() const
  {
    std::vector<Write> floats;
    for (const Write& w : mWrites)
      if (w.format == 0)
        floats.push_back(w);
    return floats;
  }

  Display* mDisplay = nullptr;
  void* mLibrary = nullptr;
  const LV2UI_Descriptor* mDescriptor = nullptr;
  const LV2UI_Idle_Interface* mIdle = nullptr;
  LV2UI_Handle mHandle = nullptr;
  LV2UI_Widget mWidget = nullptr;
  Window mParent = 0;
  UridMap mUrids;
  float mScale = 1.0f;
  // The UI receives the addresses of these structs, so they are fixture members and outlive the
  // handle.
  LV2_Options_Option mOptions[2];
  LV2UI_Resize mResize;
  LV2UI_Touch mTouch;
  LV2_Feature mParentFeature, mResizeFeature, mTouchFeature, mMapFeature, mOptionsFeature;
  std::vector<const LV2_Feature*> mFeatures;

  // The three logs keep growing when a UI is closed and reopened; a test that wants only later
  // entries clears them first.
  std::vector<Write> mWrites;
  std::vector<Touch> mTouches;
  std::vector<std::pair<int, int>> mResizes;
};

TEST_F(UIHost, OpeningAndClosingManyTimesWritesNoPort)
{
  for (int cycle = 0; cycle < 40; ++cycle)
  {
    // Even cycles open the stereo plug-in and odd ones the mono plug-in, through the same
    // descriptor.
    ASSERT_TRUE(Open(cycle % 2 ? kMonoURI : kStereoURI)) << "cycle " << cycle;
    ASSERT_NE(mWidget, nullptr);
    for (uint32_t p = 0; p < kPortControl; ++p)
      SendPort(p, p == kPortGainReduction ? 0.5f : 1.0f);
    // Every eighth cycle idles for 60 ms and the others for 5 ms, so the UI is closed both after a
    // longer spell of running and almost at once.
    IdleFor(cycle % 8 == 0 ? 60 : 5);
    Close();
  }
  EXPECT_TRUE(FloatWrites().empty());
  EXPECT_TRUE(mTouches.empty());
  // The only messages: the requests for the stored editor size, on the control port.
  ASSERT_EQ(mWrites.size(), 40u);
  for (const Write& w : mWrites)
  {
    EXPECT_EQ(w.port, kPortControl);
    EXPECT_EQ(w.format, mUrids.Map(LV2_ATOM__eventTransfer));
    // The size is checked before the cast, so a message too short for an object header fails
    // instead of being read past its end.
    ASSERT_GE(w.atom.size(), sizeof(LV2_Atom_Object));
    EXPECT_EQ(reinterpret_cast<const LV2_Atom_Object*>(w.atom.data())->body.otype, mUrids.Map(LV2_PATCH__Get));
  }
  // Each opening tells the host the panel's size.
  ASSERT_EQ(mResizes.size(), 40u);
  EXPECT_EQ(mResizes.front(), std::make_pair(1084, 332));
}

TEST_F(UIHost, KnobDragIsWrittenToItsPortBetweenTouchAndRelease)
{
  ASSERT_TRUE(Open());
  // The knob starts from its default, as after a real host's opening, which gives the drag a known
  // starting value.
  for (int i = 0; i < kNumUserParams; ++i)
    SendPort(kPortFirstParam + static_cast<uint32_t>(i), static_cast<float>(kParamTable[i].defaultValue));
  IdleFor(50);

  // "Input" sits at (75, 229) with a 63-unit frame; drag it upwards.
  const int x = 75 + 31, y = 229 + 31;
  SendMouse(ButtonPress, x, y, 0);
  IdleFor(20);
  // X coordinates grow downwards, so an upward drag subtracts: ten steps of 4 pixels take y from
  // 260 to 220. Idling between the steps lets the UI handle them as separate moves.
  for (int step = 1; step <= 10; ++step)
  {
    SendMouse(MotionNotify, x, y - 4 * step, Button1Mask);
    IdleFor(10);
  }
  SendMouse(ButtonRelease, x, y - 40, Button1Mask);
  IdleFor(30);

  const std::vector<Write> writes = FloatWrites();
  // This must come before the call of back() below, which is undefined on an empty vector.
  ASSERT_FALSE(writes.empty());
  for (const Write& w : writes)
    EXPECT_EQ(w.port, kPortFirstParam + kInput);
  EXPECT_GT(writes.back().value, 0.0f);
  EXPECT_LE(writes.back().value, 24.0f);
  // Exactly one grab and one release: a touch repeated for each movement would make this count
  // larger.
  ASSERT_EQ(mTouches.size(), 2u);
  EXPECT_EQ(mTouches[0].port, kPortFirstParam + kInput);
  EXPECT_TRUE(mTouches[0].grabbed);
  EXPECT_EQ(mTouches[1].port, kPortFirstParam + kInput);
  EXPECT_FALSE(mTouches[1].grabbed);
}

TEST_F(UIHost, HostValuesAndTheGainReductionPortRedrawTheirControls)
{
  ASSERT_TRUE(Open());
  // The meter is put at 0 before the first grab, so the later 0.9 is sure to be a different value.
  SendPort(kPortGainReduction, 0.0f);
  IdleFor(80);
  int width = 0, height = 0;
  const std::vector<uint32_t> before = Grab(width, height);
  // The rectangles below are in pixels at scale 1; the fixed size also guarantees that they lie
  // inside the grab.
  ASSERT_EQ(width, 1084);
  ASSERT_EQ(height, 332);

  struct Case
  {
    uint32_t port;
    float value;
    int x, y, w, h; // the control's rectangle
  };
  // Each case is compared with the same first grab while earlier changes stay on screen. That
  // works because the three rectangles do not overlap, so a case cannot pass on another control's
  // redraw.
  for (const Case& c :
       {Case{kPortGainReduction, 0.9f, 486, 210, 113, 65}, Case{kPortFirstParam + kInput, 24.0f, 75, 229, 63, 63},
        Case{kPortFirstParam + kRatio, 0.0f, 752, 230, 40, 40}})
  {
    SendPort(c.port, c.value);
    IdleFor(80);
    const std::vector<uint32_t> after = Grab(width, height);
    // More than 30 changed pixels are asked for, a small part of even the smallest rectangle (40 x
    // 40 = 1600), so a stray pixel is not enough.
    EXPECT_GT(Changed(before, after, width, c.x, c.y, c.w, c.h), 30) << "port " << c.port;
  }
  EXPECT_TRUE(FloatWrites().empty()) << "host values must not echo back as port writes";
}

TEST_F(UIHost, StoredEditorSizeIsAppliedAndReported)
{
  ASSERT_TRUE(Open());
  IdleFor(20);
  // Opening has already logged a resize and a size request; clearing both logs leaves only what
  // the messages below cause.
  mResizes.clear();
  mWrites.clear();

  // The plug-in's answer to the UI's request: 1084 x 332 units at 1.5, a patch:Set of each property.
  auto notify = [this](const char* property, const LV2_Atom& value) {
    // The message for a four-byte value takes 64 bytes: a 16-byte object header and two properties
    // of 24 bytes each, padding included.
    uint8_t buffer[128];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, mUrids.map());
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame object;
    // With a plain buffer the forge returns the address of what it wrote, so the reference can be
    // used as a pointer to the message.
    const auto* msg =
      reinterpret_cast<const LV2_Atom*>(lv2_atom_forge_object(&forge, &object, 0, mUrids.Map(LV2_PATCH__Set)));
    lv2_atom_forge_key(&forge, mUrids.Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, mUrids.Map(property));
    lv2_atom_forge_key(&forge, mUrids.Map(LV2_PATCH__value));
    lv2_atom_forge_write(&forge, &value, lv2_atom_total_size(&value));
    lv2_atom_forge_pop(&forge, &object);
    mDescriptor->port_event(mHandle, kPortNotify, lv2_atom_total_size(msg), mUrids.Map(LV2_ATOM__eventTransfer), msg);
  };
  // The atom header gives the size of the body alone. Passing its atom member is enough, since the
  // body follows it directly in memory.
  const LV2_Atom_Int width{{sizeof(int32_t), mUrids.Map(LV2_ATOM__Int)}, 1084};
  const LV2_Atom_Int height{{sizeof(int32_t), mUrids.Map(LV2_ATOM__Int)}, 332};
  const LV2_Atom_Float scale{{sizeof(float), mUrids.Map(LV2_ATOM__Float)}, 1.5f};
  notify(kEditorWidthURI, width.atom);
  notify(kEditorHeightURI, height.atom);
  IdleFor(20);
  EXPECT_TRUE(mResizes.empty()) << "a size is complete with its scale";
  notify(kEditorScaleURI, scale.atom);
  IdleFor(50);

  ASSERT_FALSE(mResizes.empty());
  // The units are multiplied by the scale: 1084 x 1.5 = 1626 and 332 x 1.5 = 498.
  EXPECT_EQ(mResizes.back(), std::make_pair(1626, 498));
  XSync(mDisplay, False);
  XWindowAttributes attributes;
  // The window is measured as well, because a logged resize request alone does not show that the
  // UI changed its own size.
  XGetWindowAttributes(mDisplay, UIWindow(), &attributes);
  EXPECT_EQ(attributes.width, 1626);
  EXPECT_EQ(attributes.height, 498);
  EXPECT_TRUE(FloatWrites().empty());

  // The plug-in is told the editor's size (to keep in its state).
  bool reported = false;
  // One patch:Set on the control port is enough; the property it names is not looked at. The size
  // test comes first so that the object header is read only when it is complete.
  for (const Write& w : mWrites)
    if (w.port == kPortControl && w.atom.size() >= sizeof(LV2_Atom_Object) &&
        reinterpret_cast<const LV2_Atom_Object*>(w.atom.data())->body.otype == mUrids.Map(LV2_PATCH__Set))
      reported = true;
  EXPECT_TRUE(reported);
}

} // namespace
} // namespace zelvarin::lv2::test

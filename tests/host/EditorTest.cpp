// The editor through the host's view interface: the effect's editor object opens the editor in the host's
// view container (offscreen, or an X11 window where an X server is at hand), reports its size and asks the host to resize, offers mouse-downs on parameter controls to
// the host first, shows the host's highlight, and draws on the host's timer.

#include "HostFixture.h"

#include "IGraphicsOffscreen.h"
#include "ZelvarinEditor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstring>

namespace zelvarin::harness::testing {
namespace {

class HostEditorTest : public HostTest
{
protected:
  void SetUp() override
  {
    mInstance = Make();
    ASSERT_NE(mInstance, nullptr);
    mEditor = std::make_unique<Editor>(TheHost().CreateGUI());
    ASSERT_NE(mEditor->GUI(), nullptr);
    ASSERT_EQ(mEditor->Open(*mInstance, mView), AAX_SUCCESS);
    mEditor->Tick(*mInstance);
  }
  void TearDown() override
  {
    mEditor.reset();
    mInstance.reset();
  }

  // The editor as the platform sees it: our offscreen backend, into which the test presses the mouse.
  iplug::igraphics::IGraphicsOffscreen& UI()
  {
    return *static_cast<iplug::igraphics::IGraphicsOffscreen*>(Plug(*mInstance).GetUI());
  }

  static AAX_Point ViewSize(AAX_IEffectGUI& gui)
  {
    AAX_Point size{-1, -1};
    EXPECT_EQ(gui.GetViewSize(&size), AAX_SUCCESS);
    return size;
  }

  // Restores the instance's own state with another editor size, as a host loading a session does.
  void RestoreEditorSize(float scale)
  {
    std::vector<uint8_t> chunk = mInstance->GetChunkData();
    SetChunkEditor(chunk, {kEditorWidth, kEditorHeight, scale});
    ASSERT_EQ(mInstance->SetChunkData(chunk), AAX_SUCCESS);
  }

  std::unique_ptr<Instance> mInstance;
  View mView;
  std::unique_ptr<Editor> mEditor;
};

TEST_F(HostEditorTest, OpensInTheHostsViewAndDrawsOnTheHostsTimer)
{
  EXPECT_TRUE(Plug(*mInstance).EditorIsOpen());
  const AAX_Point size = ViewSize(*mEditor->GUI());
  EXPECT_EQ(size.horz, 1084.0f);
  EXPECT_EQ(size.vert, 332.0f);
  ASSERT_GE(mView.Frames(), 1);
  EXPECT_EQ(mView.FrameWidth(), 1084);
  EXPECT_EQ(mView.FrameHeight(), 332);
  EXPECT_EQ(mView.Pixel(10, 10) >> 24, 0xFFu); // the opaque panel

  // The editor object counts among the module's live objects until released, and closing the view
  // closes the editor.
  EXPECT_EQ(TheHost().CanUnloadNow(), 1 + 2);
  mEditor->Close();
  EXPECT_FALSE(Plug(*mInstance).EditorIsOpen());
  mEditor.reset();
  EXPECT_EQ(TheHost().CanUnloadNow(), 1 + 1);
}

TEST_F(HostEditorTest, ResizeRequestsReachTheHostAndTheSizeQueryFollows)
{
  // A restored state with scale 2: the editor asks the host for twice the window.
  RestoreEditorSize(2.0f);
  ASSERT_FALSE(mView.SizeRequests().empty());
  EXPECT_EQ(mView.SizeRequests().back().horz, 2168.0f);
  EXPECT_EQ(mView.SizeRequests().back().vert, 664.0f);
  AAX_Point size = ViewSize(*mEditor->GUI());
  EXPECT_EQ(size.horz, 2168.0f);
  EXPECT_EQ(size.vert, 664.0f);
  mEditor->Tick(*mInstance);
  EXPECT_EQ(mView.FrameWidth(), 2168);
  EXPECT_EQ(mView.FrameHeight(), 664);

  // The editor's own corner handle: dragged to a quarter of its position (half of scale 2 is 1, half of
  // that is the lower limit 0.5), each step asks the host again.
  const size_t before = mView.SizeRequests().size();
  UI().InjectDrag(1074.f, 322.f, 268.5f, 80.5f);
  ASSERT_GT(mView.SizeRequests().size(), before);
  EXPECT_EQ(mView.SizeRequests().back().horz, 542.0f);
  EXPECT_EQ(mView.SizeRequests().back().vert, 166.0f);
  size = ViewSize(*mEditor->GUI());
  EXPECT_EQ(size.horz, 542.0f);
  EXPECT_EQ(size.vert, 166.0f);

  // The same size again asks nothing.
  const size_t now = mView.SizeRequests().size();
  RestoreEditorSize(0.5f);
  EXPECT_EQ(mView.SizeRequests().size(), now);
}

TEST_F(HostEditorTest, HostHighlightMarksTheParametersControls)
{
  // The mark: a disc of radius 2 centred 5 units inside the top right corner of the Highpass knob.
  const ControlInfo& knob = kControlTable[2];
  ASSERT_EQ(knob.paramIdx, kHighpass);
  const int x = static_cast<int>(knob.x) + 63 - 5;
  const int y = static_cast<int>(knob.y) + 5;
  const uint32_t plain = mView.Pixel(x, y);

  struct Case
  {
    AAX_EHighlightColor colour;
    uint32_t argb;
  };
  for (const Case c : {Case{AAX_eHighlightColor_Red, 0xFFFF0000u}, Case{AAX_eHighlightColor_Blue, 0xFF0000FFu},
                       Case{AAX_eHighlightColor_Green, 0xFF00FF00u}, Case{AAX_eHighlightColor_Yellow, 0xFFFFFF00u}})
  {
    ASSERT_EQ(mEditor->GUI()->SetControlHighlightInfo(ID(kHighpass).c_str(), 1, c.colour), AAX_SUCCESS);
    mEditor->Tick(*mInstance);
    EXPECT_EQ(mView.Pixel(x, y), c.argb) << c.colour;
  }
  mEditor->GUI()->SetControlHighlightInfo(ID(kHighpass).c_str(), 0, AAX_eHighlightColor_Red);
  mEditor->Tick(*mInstance);
  EXPECT_EQ(mView.Pixel(x, y), plain);
}

TEST_F(HostEditorTest, MouseDownsOnParameterControlsAreOfferedToTheHostFirst)
{
  const ControlInfo& knob = kControlTable[0];
  ASSERT_EQ(knob.paramIdx, kInput);
  const float cx = knob.x + 31.f;
  const float cy = knob.y + 31.f;
  const double before = mInstance->ParameterValues()[kInput];
  mView.SetHostModifiers(AAX_eModifiers_Command);
  mInstance->TakeAutomationRequests();

  // Taken by the host: the knob does not move and no edit gesture begins.
  mView.TakeMouseDowns(true);
  UI().InjectDrag(cx, cy, cx, cy - 60.f, iplug::igraphics::IMouseMod(true, false, true));
  ASSERT_EQ(mView.Offers().size(), 1u);
  EXPECT_EQ(mView.Offers()[0].identifier, "1");
  EXPECT_EQ(mView.Offers()[0].modifiers, AAX_eModifiers_Shift | AAX_eModifiers_Command);
  EXPECT_EQ(mInstance->ParameterValues()[kInput], before);
  EXPECT_TRUE(mInstance->TakeAutomationRequests().empty());

  // Declined: the drag edits the parameter between the host's touch and release.
  mView.TakeMouseDowns(false);
  UI().InjectDrag(cx, cy, cx, cy - 60.f);
  ASSERT_EQ(mView.Offers().size(), 2u);
  EXPECT_EQ(mView.Offers()[1].modifiers, uint32_t(AAX_eModifiers_Command));
  const auto requests = mInstance->TakeAutomationRequests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.front().kind, AutomationRequest::kTouch);
  EXPECT_EQ(requests.back().kind, AutomationRequest::kRelease);
  for (const auto& r : requests)
    EXPECT_EQ(r.identifier, "1");
  EXPECT_GT(mInstance->ParameterValues()[kInput], before);

  // A right-button press the host declines goes no further: no gesture, no change.
  const double after = mInstance->ParameterValues()[kInput];
  UI().InjectClick(cx, cy, iplug::igraphics::IMouseMod(false, true));
  ASSERT_EQ(mView.Offers().size(), 3u);
  EXPECT_EQ(mView.Offers()[2].modifiers, AAX_eModifiers_SecondaryButton | AAX_eModifiers_Command);
  EXPECT_TRUE(mInstance->TakeAutomationRequests().empty());
  EXPECT_EQ(mInstance->ParameterValues()[kInput], after);

  // The background is bound to no parameter: nothing is offered.
  UI().InjectClick(540.f, 5.f);
  EXPECT_EQ(mView.Offers().size(), 3u);
}

TEST_F(HostEditorTest, HostChangesReachTheOpenEditorOnTheTimer)
{
  // Ratio to choice 6 from the host: the ratio knob shows its last frame after the next tick, in the frame
  // handed to the host; the editor object's tick alone (without the instance's) brings nothing.
  const ControlInfo& ratio = kControlTable[16];
  ASSERT_EQ(ratio.paramIdx, kRatio);
  std::vector<uint32_t> before;
  auto knobPixels = [&] {
    std::vector<uint32_t> px;
    for (int y = 0; y < 61; ++y)
      for (int x = 0; x < 61; ++x)
        px.push_back(mView.Pixel(static_cast<int>(ratio.x) + x, static_cast<int>(ratio.y) + y));
    return px;
  };
  before = knobPixels();
  ASSERT_EQ(mInstance->UpdateParameter(ID(kRatio).c_str(), 1.0), AAX_SUCCESS);
  mEditor->GUI()->TimerWakeup();
  EXPECT_EQ(knobPixels(), before);
  mEditor->Tick(*mInstance);
  EXPECT_NE(knobPixels(), before);
}

TEST_F(HostEditorTest, ReleasingWithTheViewOpenClosesTheEditor)
{
  mEditor.reset(); // Release() without closing the view first
  EXPECT_FALSE(Plug(*mInstance).EditorIsOpen());
}

TEST_F(HostEditorTest, AnEditorObjectForeignToTheFrameworkIsRefused)
{
  struct Foreign : AAX_CEffectParameters
  {
  };
  Editor other(TheHost().CreateGUI());
  auto* foreign = new Foreign;
  EXPECT_EQ(other.GUI()->Initialize(foreign), AAX_ERROR_NULL_OBJECT);
  foreign->Release();
}

} // namespace
} // namespace zelvarin::harness::testing

namespace zelvarin::harness::testing {
namespace {

// A host's X11 window as the view container, on the X server that DISPLAY names.
class X11View : public AAX_IViewContainer
{
public:
  X11View(Display* display, Window window) : mDisplay(display), mWindow(window) {}
  AAX_EViewContainer_Type GetType() override { return AAX_eViewContainer_Type_X11Window; }
  void* GetPtr() override { return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow)); }
  AAX_Result GetModifiers(uint32_t* modifiers) override
  {
    *modifiers = 0;
    return AAX_SUCCESS;
  }
  AAX_Result SetViewSize(AAX_Point& size) override
  {
    XResizeWindow(mDisplay, mWindow, unsigned(size.horz), unsigned(size.vert));
    sizes.push_back(size);
    return AAX_SUCCESS;
  }
  AAX_Result HandleParameterMouseDown(AAX_CParamID, uint32_t) override { return AAX_ERROR_UNIMPLEMENTED; }
  std::vector<AAX_Point> sizes;

private:
  Display* mDisplay;
  Window mWindow;
};

// The editor in a child of the host's window: the editor object opens it there at the editor's size, runs
// it on the host's timer, and takes it away when the view closes.
TEST_F(HostTest, EditorOpensAsAChildOfTheHostsX11Window)
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    GTEST_SKIP() << "no X server (DISPLAY)";
  const int screen = DefaultScreen(display);
  const Window host = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1084, 332, 0, 0, 0);
  XSync(display, False);

  auto instance = Make();
  X11View view(display, host);
  {
    Editor editor(TheHost().CreateGUI());
    ASSERT_EQ(editor.Open(*instance, view), AAX_SUCCESS);
    for (int i = 0; i < 20; ++i)
    {
      editor.Tick(*instance);
      usleep(20000);
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XSync(display, False);
    ASSERT_TRUE(XQueryTree(display, host, &root, &parent, &children, &n));
    ASSERT_EQ(n, 1u);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, children[0], &attributes);
    EXPECT_EQ(attributes.width, 1084);
    EXPECT_EQ(attributes.height, 332);
    // Mapped inside the host's window, which this test leaves unmapped so as not to cover other tests'
    // windows on the same server.
    EXPECT_EQ(attributes.map_state, IsUnviewable);
    XFree(children);
  }
  // The editor object is gone: so is its window.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  XSync(display, False);
  XQueryTree(display, host, &root, &parent, &children, &n);
  EXPECT_EQ(n, 0u);
  if (children)
    XFree(children);
  XDestroyWindow(display, host);
  XCloseDisplay(display);
}

} // namespace
} // namespace zelvarin::harness::testing

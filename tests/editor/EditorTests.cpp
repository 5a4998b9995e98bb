// The editor on the offscreen backend: layout, frame selection on rendered pixels, mouse, wheel and text
// entry, the value bubble, the corner handle and its limits, host highlight, routing to the host, and the
// editor's life across close and reopen.

#include "EditorFixture.h"

#include "IParam.h"

#include <algorithm>
#include <cmath>

namespace zelvarin::test {
namespace {

// The panel's rectangles, written out independently of the control table.
struct ExpectedControl
{
  int paramIdx;
  float l, t, r, b;
  const char* kind;
};
const ExpectedControl kExpected[kNumEditorControls] = {
  {kInput, 75, 229, 138, 292, "knob"},         {kOutput, 943, 229, 1006, 292, "knob"},
  {kHighpass, 92, 63, 155, 126, "knob"},       {kLowBoost, 250, 17, 313, 80, "knob"},
  {kLowAtten, 250, 108, 313, 171, "knob"},     {kLowFreq, 330, 63, 393, 126, "knob"},
  {kMidGain, 470, 17, 533, 80, "knob"},        {kMidFreq, 548, 108, 611, 171, "knob"},
  {kHighGain, 656, 17, 719, 80, "knob"},       {kHighFreq, 733, 108, 796, 171, "knob"},
  {kHighAtten, 847, 17, 910, 80, "knob"},      {kHighAttenFreq, 924, 108, 987, 171, "knob"},
  {kThreshold, 654, 229, 717, 292, "knob"},    {kCompMix, 847, 229, 910, 292, "knob"},
  {kAttack, 270, 231, 331, 292, "knob"},       {kRelease, 367, 231, 428, 292, "knob"},
  {kRatio, 752, 230, 813, 291, "knob"},        {kEqBypass, 34, 77, 66, 109, "switch"},
  {kCompBypass, 333, 283, 365, 315, "switch"}, {kPreampModel, 173, 245, 205, 277, "switch"},
  {kCompModel, 204, 245, 236, 277, "switch"},  {kOversampling, 935, 41, 1076, 56, "switch"},
  {kMeter, 486, 210, 599, 275, "meter"},
};

const char* KindOf(IControl* c)
{
  if (dynamic_cast<IBKnobControl*>(c))
    return "knob";
  if (dynamic_cast<IBSwitchControl*>(c))
    return "switch";
  if (dynamic_cast<IBitmapControl*>(c))
    return "meter";
  return "?";
}

std::vector<std::string> ControlSummary(IGraphics& g)
{
  std::vector<std::string> out;
  for (int i = 0; i < g.NControls(); ++i)
  {
    IControl* c = g.GetControl(i);
    const IRECT& r = c->GetRECT();
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %d %g %g %g %g", KindOf(c), c->GetParamIdx(), r.L, r.T, r.R, r.B);
    out.push_back(buf);
  }
  return out;
}

TEST_F(EditorTest, LayoutPlacesTheBackgroundAndTheTwentyThreeControlsInOrder)
{
  ASSERT_EQ(ui().NControls(), 1 + kNumEditorControls);
  IControl* bg = ui().GetControl(0);
  EXPECT_EQ(bg->GetParamIdx(), kNoParameter);
  EXPECT_TRUE(bg->GetRECT() == IRECT(0, 0, 1084, 332));
  EXPECT_TRUE(bg->GetIgnoreMouse());
  for (int i = 0; i < kNumEditorControls; ++i)
  {
    SCOPED_TRACE(i + 1);
    IControl* c = ui().GetControl(i + 1);
    const ExpectedControl& e = kExpected[i];
    EXPECT_EQ(c->GetParamIdx(), e.paramIdx);
    EXPECT_TRUE(c->GetRECT() == IRECT(e.l, e.t, e.r, e.b));
    EXPECT_TRUE(c->GetTargetRECT() == c->GetRECT());
    EXPECT_STREQ(KindOf(c), e.kind);
    EXPECT_EQ(c->GetTag(), kNoTag);
  }
  EXPECT_EQ(ui().Width(), 1084);
  EXPECT_EQ(ui().Height(), 332);
  EXPECT_EQ(ui().FPS(), 60);
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 1.f);
  EXPECT_TRUE(ui().MouseOverEnabled());
  ASSERT_NE(ui().GetBubbleControl(), nullptr);
  ASSERT_NE(ui().GetCornerResizer(), nullptr);
}

TEST_F(EditorTest, ImagesAreDecodedOncePerEditorAndNamedAtDoubleResolution)
{
  EXPECT_EQ(IGraphics::ResourceNameForBitmap("KNOB.png", 2), "KNOB@2X.PNG");
  // Fourteen knobs share one decoded image.
  cairo_surface_t* first = static_cast<IBitmapControl*>(ControlFor(kInput))->GetBitmap().GetSurface();
  for (int p : {kOutput, kHighpass, kThreshold, kCompMix})
    EXPECT_EQ(static_cast<IBitmapControl*>(ControlFor(p))->GetBitmap().GetSurface(), first);
  const int cached = ui().NCachedBitmaps();
  ui().LoadBitmap("KNOB.png", 61);
  EXPECT_EQ(ui().NCachedBitmaps(), cached);
  const IBitmap knob = ui().LoadBitmap("KNOB.png", 61);
  EXPECT_EQ(knob.FW(), 63);
  EXPECT_EQ(knob.FH(), 63);
  EXPECT_EQ(ui().LoadBitmap("BG.png").H(), 332); // 665 pixels, truncated
}

TEST_F(EditorTest, RenderingAtScaleTwoDrawsTheDoubleResolutionFramesOneToOne)
{
  ui().Resize(1084, 332, 2.f);
  const Pixels p = Render();
  ASSERT_EQ(p.w, 2168);
  ASSERT_EQ(p.h, 664);
  // Every control's rectangle equals the background with the selected frame over it, pixel for pixel.
  for (const ControlInfo& entry : kControlTable)
  {
    if (entry.paramIdx == kPreampModel)
      continue; // its last column lies under control 21
    SCOPED_TRACE(entry.image);
    double diff = -1.0;
    const int frame = frames.ShownFrame(p, entry, 2.0, &diff);
    EXPECT_EQ(diff, 0.0);
    EXPECT_EQ(frame, static_cast<IBitmapControl*>(ControlFor(entry.paramIdx))->FrameForValue());
  }
  ui().Resize(1084, 332, 0.5f);
  const Pixels half = Render();
  EXPECT_EQ(half.w, 542);
  EXPECT_EQ(half.h, 166);
}

struct FrameCase
{
  int paramIdx;
  double value; // real units, as the host sends it
  int frame;
};

TEST_F(EditorTest, HostValuesSelectTheFrameOnScreen)
{
  const double in = -24.0, span = 48.0; // "Input"
  const FrameCase cases[] = {
    {kInput, in + span * 0.5, 30},
    {kInput, in + span * (59.5 / 60.0), 60},
    {kInput, in + span * (59.49 / 60.0), 59},
    {kInput, in, 0},
    {kRatio, 6, 6},
    {kRatio, 0, 0},
    {kAttack, 1, 1},
    {kRelease, 2, 2},
    {kEqBypass, 0, 0},
    {kEqBypass, 1, 1},
    {kOversampling, 1, 1},
    {kMeter, 0.5, 50},
    {kMeter, 1.0125, 100},
    {kMeter, -0.25, 0},
    {kMeter, 0.4 / 100.0, 0},
    {kMeter, 0.6 / 100.0, 1},
  };
  for (double s : {2.0, 1.0})
  {
    ui().Resize(1084, 332, float(s));
    for (const FrameCase& c : cases)
    {
      SCOPED_TRACE(testing::Message() << "scale " << s << " param " << c.paramIdx << " value " << c.value);
      plugin.SendParamValueToEditor(c.paramIdx, c.value, false);
      EXPECT_EQ(Shown(c.paramIdx), c.frame);
      EXPECT_EQ(static_cast<IBitmapControl*>(ControlFor(c.paramIdx))->FrameForValue(), c.frame);
    }
  }
  // The editor's hand-over changes no parameter.
  EXPECT_EQ(Value(kInput), 0.0);
  EXPECT_TRUE(plugin.changes.empty());
}

TEST_F(EditorTest, ClicksReachTheTopmostControlWhoseRectangleHoldsThePointer)
{
  // x = 204 lies in both lamps 20 and 21: the later one takes it.
  ui().InjectClick(204.f, 260.f);
  EXPECT_EQ(Value(kCompModel), 1.0);
  EXPECT_EQ(Value(kPreampModel), 0.0);
  ui().InjectClick(203.f, 260.f);
  EXPECT_EQ(Value(kPreampModel), 1.0);
  // Right and bottom edges are outside; left and top are inside.
  ui().InjectClick(66.f, 90.f);
  ui().InjectClick(50.f, 109.f);
  EXPECT_EQ(Value(kEqBypass), 1.0);
  ui().InjectClick(34.f, 77.f);
  EXPECT_EQ(Value(kEqBypass), 0.0);
  // The background takes nothing.
  ui().InjectClick(5.f, 5.f);
  EXPECT_EQ(plugin.log.size(), 9u); // three switch clicks: begin, value, end each
}

TEST_F(EditorTest, EveryKnobTurnsUnderAVerticalDragAtItsCentre)
{
  for (const ControlInfo& entry : kControlTable)
  {
    if (entry.kind != EControlKind::kKnob)
      continue;
    SCOPED_TRACE(entry.paramIdx);
    const iplug::IParam& param = *plugin.ParamRecord(entry.paramIdx);
    const double before = param.GetNormalised();
    const float cx = entry.x + 30.f, cy = entry.y + 30.f;
    const float up = before > 0.5 ? 40.f : -40.f; // towards the far end
    ui().InjectDrag(cx, cy, cx, cy + up, IMouseMod(true), 40);
    EXPECT_NE(param.GetNormalised(), before);
  }
}

TEST_F(EditorTest, DragGearingIsRectangleHeightTimesGearingAndTenTimesFinerWithCtrlOrShift)
{
  // 63 units up on a 63-unit knob with gearing 4: a quarter of the range.
  ui().InjectDrag(100.f, 260.f, 100.f, 260.f - 63.f);
  EXPECT_NEAR(Value(kInput), 12.0, 1e-9);
  EXPECT_EQ(Shown(kInput), 45);
  ui().InjectDrag(100.f, 260.f, 100.f, 260.f + 63.f, IMouseMod(true, false, false, true)); // Ctrl
  EXPECT_NEAR(Value(kInput), 12.0 - 1.2, 1e-9);
  ui().InjectDrag(100.f, 260.f, 100.f, 260.f + 63.f, IMouseMod(true, false, true, false)); // Shift
  EXPECT_NEAR(Value(kInput), 12.0 - 2.4, 1e-9);
  // The full sweep takes 252 units; further travel is limited to the range.
  ui().InjectDrag(100.f, 260.f, 100.f, 260.f + 1000.f);
  EXPECT_EQ(Value(kInput), -24.0);
  EXPECT_EQ(Shown(kInput), 0);
  ui().InjectDrag(100.f, 260.f, 100.f, 260.f - 252.f);
  EXPECT_NEAR(Value(kInput), 24.0, 1e-9);
  EXPECT_TRUE(ui().NCursorHides() >= 1);
  EXPECT_FALSE(ui().IsCursorHidden());
}

TEST_F(EditorTest, SteppedKnobsMoveOnlyBetweenTheirPositionsAsSmallMovementsAddUp)
{
  const ControlInfo& entry = LayoutOf(kRatio);
  const float cx = entry.x + 30.f, cy = entry.y + 30.f;
  ui().InjectMouseDown(cx, cy);
  // One step is 61 / 6 = 10.17 units of travel; the value snaps at half a step.
  for (int i = 1; i <= 5; ++i)
    ui().InjectMouseMove(cx, cy - float(i), IMouseMod(true));
  EXPECT_EQ(Value(kRatio), 3.0);
  ui().InjectMouseMove(cx, cy - 6.f, IMouseMod(true));
  EXPECT_EQ(Value(kRatio), 4.0);
  for (int i = 7; i <= 80; ++i)
    ui().InjectMouseMove(cx, cy - float(i), IMouseMod(true));
  ui().InjectMouseUp(cx, cy - 80.f);
  EXPECT_EQ(Value(kRatio), 6.0);
  EXPECT_EQ(Shown(kRatio), 6);
  for (const auto& change : plugin.changes)
    EXPECT_EQ(change.second, std::floor(change.second));
  // Travel of 61 units sweeps the whole range.
  ui().InjectDrag(cx, cy, cx, cy + 61.f, IMouseMod(true), 61);
  EXPECT_EQ(Value(kRatio), 0.0);
}

TEST_F(EditorTest, WheelStepsByAHundredthAThousandthOrOneStep)
{
  const float x = CX(kInput), y = CY(kInput);
  ui().InjectWheel(x, y, 1.f);
  EXPECT_NEAR(plugin.ParamRecord(kInput)->GetNormalised(), 0.51, 1e-12);
  ui().InjectWheel(x, y, -3.f);
  EXPECT_NEAR(plugin.ParamRecord(kInput)->GetNormalised(), 0.48, 1e-12);
  ui().InjectWheel(x, y, 1.f, IMouseMod(false, false, false, true));
  EXPECT_NEAR(plugin.ParamRecord(kInput)->GetNormalised(), 0.481, 1e-12);
  ui().InjectWheel(x, y, 1.f, IMouseMod(false, false, true, false));
  EXPECT_NEAR(plugin.ParamRecord(kInput)->GetNormalised(), 0.482, 1e-12);
  // A stepped knob moves one position per wheel event, whatever its size.
  ui().InjectWheel(CX(kRatio), CY(kRatio), 1.f);
  EXPECT_EQ(Value(kRatio), 4.0);
  ui().InjectWheel(CX(kRatio), CY(kRatio), -5.f);
  EXPECT_EQ(Value(kRatio), 3.0);
  ui().InjectWheel(CX(kAttack), CY(kAttack), -1.f);
  ui().InjectWheel(CX(kAttack), CY(kAttack), -1.f);
  EXPECT_EQ(Value(kAttack), 0.0);
  EXPECT_EQ(Shown(kAttack), 0);
  // Each wheel edit is its own gesture for the host.
  EXPECT_EQ(plugin.log.front(), "begin 0");
  EXPECT_EQ(std::count(plugin.log.begin(), plugin.log.end(), "end 0"), 4);
}

TEST_F(EditorTest, SwitchesToggleOnClickAndOnDoubleClickWithoutTextEntry)
{
  const float x = CX(kEqBypass), y = CY(kEqBypass);
  ui().InjectClick(x, y);
  EXPECT_EQ(Value(kEqBypass), 0.0);
  EXPECT_EQ(Shown(kEqBypass), 0);
  ui().InjectClick(x, y);
  EXPECT_EQ(Value(kEqBypass), 1.0);
  EXPECT_EQ(Shown(kEqBypass), 1);
  // The EQ lamp shows no bubble.
  EXPECT_FALSE(ui().GetBubbleControl()->IsShowing());
  // Press, release, double-click, release: two toggles.
  ui().InjectDoubleClick(x, y);
  EXPECT_EQ(Value(kEqBypass), 1.0);
  EXPECT_FALSE(ui().IsTextEntryOpen());
  ui().InjectDoubleClick(CX(kOversampling), CY(kOversampling));
  EXPECT_EQ(Value(kOversampling), 0.0);
  ui().InjectClick(CX(kOversampling), CY(kOversampling));
  EXPECT_EQ(Shown(kOversampling), 1);
}

TEST_F(EditorTest, ValueBubbleShowsDisplayTextAndLabelAtTheTopCentreWhileTheUserChangesAControl)
{
  IBubbleControl& bubble = *ui().GetBubbleControl();
  const ControlInfo& in = LayoutOf(kInput);
  ui().InjectMouseDown(100.f, 260.f);
  ui().InjectMouseMove(100.f, 260.f - 21.f, IMouseMod(true));
  ASSERT_TRUE(bubble.IsShowing());
  EXPECT_EQ(bubble.GetText(), "4.0 dB");
  EXPECT_FLOAT_EQ(bubble.GetRECT().MW(), in.x + 31.5f);
  EXPECT_FLOAT_EQ(bubble.GetRECT().B, in.y);
  // Drawn above the knob: the pixels there change.
  const Pixels shown = Render();
  ui().InjectMouseUp(100.f, 239.f);
  EXPECT_FALSE(bubble.IsShowing());
  const Pixels hidden = Render();
  const IRECT r = bubble.GetRECT();
  int differing = 0;
  for (int y = int(r.T) + 1; y < int(r.B) - 1; ++y)
    for (int x = int(r.L) + 1; x < int(r.R) - 1; ++x)
      differing += shown.at(x, y) != hidden.at(x, y);
  EXPECT_GT(differing, int(r.W() * r.H() / 4));

  ui().InjectClick(CX(kPreampModel), CY(kPreampModel));
  EXPECT_EQ(bubble.GetText(), "Tube");
  ui().InjectWheel(CX(kRatio), CY(kRatio), 1.f);
  EXPECT_EQ(bubble.GetText(), "6:1"); // from choice 3 to choice 4
  ui().InjectWheel(CX(kCompMix), CY(kCompMix), -1.f);
  EXPECT_EQ(bubble.GetText(), "99 %");
  ui().InjectWheel(CX(kMidFreq), CY(kMidFreq), 1.f);
  EXPECT_EQ(bubble.GetText(), plugin.ParamRecord(kMidFreq)->GetDisplay() + " kHz");
  // Without a held mouse the bubble goes after a second of frames.
  ASSERT_TRUE(bubble.IsShowing());
  for (int i = 0; i < 60; ++i)
    ui().Render();
  EXPECT_FALSE(bubble.IsShowing());
  // Switches without a bubble and the meter never show it.
  ui().InjectClick(CX(kCompBypass), CY(kCompBypass));
  EXPECT_FALSE(bubble.IsShowing());
}

TEST_F(EditorTest, DoubleClickOpensTextEntryReadThroughTheParameter)
{
  const ControlInfo& hp = LayoutOf(kHighpass);
  ui().InjectDoubleClick(CX(kHighpass), CY(kHighpass));
  ASSERT_TRUE(ui().IsTextEntryOpen());
  EXPECT_TRUE(ui().GetTextEntryRECT() == IRECT(hp.x + 11.5f, hp.y + 23.5f, hp.x + 51.5f, hp.y + 39.5f));
  EXPECT_EQ(ui().GetTextEntryString(), "20");
  // The double-click changed nothing.
  EXPECT_EQ(Value(kHighpass), 20.0);
  ui().InjectKey(IKeyPress("", kVK_BACK));
  ui().InjectKey(IKeyPress("", kVK_BACK));
  ui().InjectText("300 Hz");
  EXPECT_FALSE(ui().IsTextEntryOpen());
  EXPECT_EQ(Value(kHighpass), 300.0);

  struct Case
  {
    int paramIdx;
    const char* text;
    double expected;
  } cases[] = {
    {kHighpass, "abc", 20.0}, {kAttack, "30ms", 2.0}, {kRatio, "X:1", 6.0},   {kRatio, "1", 1.0},
    {kInput, "-6.5dB", -6.5}, {kInput, "99", 24.0},   {kAttack, "fast", 0.0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    ui().InjectDoubleClick(CX(c.paramIdx), CY(c.paramIdx));
    ASSERT_TRUE(ui().IsTextEntryOpen());
    const iplug::IParam& param = *plugin.ParamRecord(c.paramIdx);
    EXPECT_EQ(ui().GetTextEntryString(), param.GetDisplay());
    if (param.NDisplayTexts() > 0)
    {
      EXPECT_TRUE(ui().GetTextEntryRECT() == ControlFor(c.paramIdx)->GetRECT());
    }
    for (size_t i = ui().GetTextEntryString().size(); i > 0; --i)
      ui().InjectKey(IKeyPress("", kVK_BACK));
    ui().InjectText(c.text);
    EXPECT_EQ(Value(c.paramIdx), c.expected);
  }
  EXPECT_EQ(Shown(kRatio), 1);

  // Escape leaves the value alone.
  ui().InjectDoubleClick(CX(kInput), CY(kInput));
  ui().InjectText("3", false);
  ui().InjectKey(IKeyPress("", kVK_ESCAPE));
  EXPECT_FALSE(ui().IsTextEntryOpen());
  EXPECT_EQ(Value(kInput), 24.0);
}

TEST_F(EditorTest, CornerHandleScalesThePanelWithinItsLimits)
{
  ICornerResizerControl& handle = *ui().GetCornerResizer();
  EXPECT_TRUE(handle.GetTargetRECT() == IRECT(1065, 313, 1083, 331));
  // The handle is tested before the controls and the background.
  EXPECT_EQ(ui().GetMouseControl(1065.f, 313.f), &handle);
  EXPECT_NE(ui().GetMouseControl(1064.f, 313.f), &handle);

  // At rest nearly transparent, opaque black while hovered.
  const Pixels rest = Render();
  ui().InjectMouseMove(1080.f, 329.f);
  EXPECT_TRUE(handle.GetMouseIsOver());
  const Pixels hover = Render();
  EXPECT_EQ(hover.at(1080, 329) & 0xFFFFFF, 0u);
  EXPECT_NE(rest.at(1080, 329) & 0xFFFFFF, 0u);

  // Pressed at (1074, 322); the pointer moves to 1.5 times its pixel position.
  ui().InjectMouseDown(1074.f, 322.f);
  ui().InjectMouseMove(1074.f * 1.5f, 322.f * 1.6f, IMouseMod(true));
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 1.5f);
  // Later positions are in units of the new scale: the same pixel keeps the scale.
  ui().InjectMouseMove(1074.f, 322.f * 1.6f / 1.5f, IMouseMod(true));
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 1.5f);
  ui().InjectMouseMove(5000.f, 5000.f, IMouseMod(true));
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 2.f);
  ui().InjectMouseMove(10.f, 10.f, IMouseMod(true));
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 0.5f);
  ui().InjectMouseUp(10.f, 10.f);
  EXPECT_EQ(ui().Width(), 1084);
  EXPECT_EQ(ui().Height(), 332);
  const Pixels small = Render();
  EXPECT_EQ(small.w, 542);
  EXPECT_EQ(small.h, 166);
  // The host heard each new window size once.
  ASSERT_GE(plugin.resizes.size(), 3u);
  EXPECT_EQ(plugin.resizes.front(), std::make_pair(1626, 498));
  EXPECT_EQ(plugin.resizes.back(), std::make_pair(542, 166));
  int w = 0, h = 0;
  plugin.GetLastReportedEditorViewSize(w, h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(542, 166));

  // Requested sizes and scales are limited too.
  ui().Resize(5000, 10, 9.f);
  EXPECT_EQ(ui().Width(), 2168);
  EXPECT_EQ(ui().Height(), 166);
  EXPECT_FLOAT_EQ(ui().GetDrawScale(), 2.f);
}

TEST_F(EditorTest, HostHighlightMarksTheBoundControlsInTheHostsColour)
{
  ui().Resize(1084, 332, 2.f);
  const ControlInfo& ratio = LayoutOf(kRatio);
  const int mx = int((ratio.x + 61.f - 5.f) * 2.f), my = int((ratio.y + 5.f) * 2.f);
  const Pixels plain = Render();
  const uint32_t before = plain.at(mx, my);
  struct Case
  {
    int code;
    uint32_t rgb;
  } cases[] = {{0, 0xFF0000}, {1, 0x0000FF}, {2, 0x00FF00}, {3, 0xFFFF00}, {9, 0xFFFF00}};
  for (const Case& c : cases)
  {
    plugin.SetHostHighlight("17", true, c.code); // "Ratio"
    EXPECT_TRUE(ControlFor(kRatio)->IsHighlighted());
    EXPECT_EQ(Render().at(mx, my) & 0xFFFFFF, c.rgb) << c.code;
  }
  // The mark is a circle of radius 2: 3 units from its centre the frame shows again.
  EXPECT_EQ(Render().at(mx - 6, my), plain.at(mx - 6, my));
  plugin.SetHostHighlight("17", false, 0);
  EXPECT_EQ(Render().at(mx, my), before);
  // Unknown identifiers are ignored.
  plugin.SetHostHighlight("MasterBypassID", true, 0);
  plugin.SetHostHighlight("99", true, 0);
  for (int i = 0; i < ui().NControls(); ++i)
    EXPECT_FALSE(ui().GetControl(i)->IsHighlighted());
}

TEST_F(EditorTest, PressesAreOfferedToTheHostFirstAndEditsAreGestures)
{
  ui().InjectDrag(100.f, 260.f, 100.f, 250.f, IMouseMod(true, false, true, false, true));
  ASSERT_EQ(plugin.offers.size(), 1u);
  EXPECT_EQ(plugin.offers[0].hostId, "1");
  EXPECT_EQ(plugin.offers[0].mods, iplug::IGEditorDelegate::kHostModShift | iplug::IGEditorDelegate::kHostModAlt);
  ASSERT_GE(plugin.log.size(), 3u);
  EXPECT_EQ(plugin.log.front(), "begin 0");
  EXPECT_EQ(plugin.log.back(), "end 0");
  for (size_t i = 1; i + 1 < plugin.log.size(); ++i)
    EXPECT_EQ(plugin.log[i], "value 0");

  // Taken by the host: the control never sees the press.
  plugin.log.clear();
  plugin.hostTakesMouseDown = true;
  const double before = Value(kInput);
  ui().InjectDrag(100.f, 260.f, 100.f, 200.f);
  ui().InjectClick(CX(kOversampling), CY(kOversampling));
  EXPECT_EQ(plugin.offers.back().hostId, "22");
  EXPECT_EQ(Value(kInput), before);
  EXPECT_EQ(Value(kOversampling), 0.0);
  EXPECT_TRUE(plugin.log.empty());

  // A right-button press goes no further once the host declines it.
  plugin.hostTakesMouseDown = false;
  ui().InjectDrag(100.f, 260.f, 100.f, 200.f, IMouseMod(false, true));
  EXPECT_EQ(plugin.offers.back().mods, iplug::IGEditorDelegate::kHostModRightButton);
  EXPECT_EQ(Value(kInput), before);
  EXPECT_TRUE(plugin.log.empty());
}

TEST_F(EditorTest, AControlHeldByTheMouseIgnoresValuesFromThePlugin)
{
  ui().InjectMouseDown(CX(kMeter), CY(kMeter));
  plugin.SendParamValueToEditor(kMeter, 0.7, false);
  EXPECT_EQ(Shown(kMeter), 0);
  ui().InjectMouseUp(CX(kMeter), CY(kMeter));
  plugin.SendParamValueToEditor(kMeter, 0.7, false);
  EXPECT_EQ(Shown(kMeter), 70);

  ui().InjectMouseDown(CX(kInput), CY(kInput));
  plugin.SendParamValueToEditor(kInput, 24.0, false);
  ui().Render();
  EXPECT_EQ(ControlFor(kInput)->GetValue(), 0.5);
  ui().InjectMouseUp(CX(kInput), CY(kInput));
  plugin.SendParamValueToEditor(kInput, 24.0, false);
  EXPECT_EQ(Shown(kInput), 60);
}

TEST(EditorLife, CloseAndReopenKeepSizeScaleAndLayoutAndDropValuesSentWhileClosed)
{
  SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
  RecordingPlugin plugin;
  EXPECT_FALSE(plugin.EditorIsOpen());
  int w = 0, h = 0;
  plugin.GetLastReportedEditorViewSize(w, h); // what the host hears before any editor opened
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1084, 332));
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  const std::vector<std::string> first = ControlSummary(*plugin.GetUI());
  plugin.GetUI()->Resize(1084, 332, 1.5f);
  plugin.SendParamValueToEditor(kMeter, 0.8, false);
  plugin.GetUI()->OnFrameTick();
  auto live = plugin.GetEditorSizeForState();
  EXPECT_EQ(live.width, 1084);
  EXPECT_FLOAT_EQ(live.scale, 1.5f);
  plugin.CloseWindow();
  EXPECT_EQ(plugin.GetUI(), nullptr);
  auto remembered = plugin.GetRememberedEditorSize();
  EXPECT_EQ(remembered.width, 1084);
  EXPECT_EQ(remembered.height, 332);
  EXPECT_FLOAT_EQ(remembered.scale, 1.5f);

  plugin.SendParamValueToEditor(kMeter, 0.9, false); // no editor: dropped
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  IGraphics& ui = *plugin.GetUI();
  EXPECT_FLOAT_EQ(ui.GetDrawScale(), 1.5f);
  EXPECT_EQ(ControlSummary(ui), first);
  ExpectedFrames frames;
  ui.OnFrameTick();
  EXPECT_EQ(frames.ShownFrame(CopyPixels(ui.GetBackingSurface()), LayoutOf(kMeter), 1.5), 0);
  plugin.SendParamValueToEditor(kMeter, 0.25, false);
  ui.OnFrameTick();
  EXPECT_EQ(frames.ShownFrame(CopyPixels(ui.GetBackingSurface()), LayoutOf(kMeter), 1.5), 25);

  // A restored state resizes the open editor unless a field is zero.
  plugin.ApplyEditorSizeFromState({1084, 332, 0.f});
  EXPECT_FLOAT_EQ(ui.GetDrawScale(), 1.5f);
  plugin.ApplyEditorSizeFromState({1084, 332, 2.f});
  EXPECT_FLOAT_EQ(ui.GetDrawScale(), 2.f);
  plugin.CloseWindow();

  // A state restored while closed applies at the next opening; zeros keep the natural size.
  plugin.ApplyEditorSizeFromState({0, 0, 0.f});
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  EXPECT_FLOAT_EQ(plugin.GetUI()->GetDrawScale(), 1.f);
  plugin.CloseWindow();
}

TEST(EditorLife, ScreenScaleMultipliesTheWindowButNotTheLayout)
{
  RecordingPlugin plugin;
  SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  auto& ui = *static_cast<IGraphicsOffscreen*>(plugin.GetUI());
  ui.SetPretendScreenScale(1.25f);
  const Pixels p = CopyPixels(ui.Render());
  EXPECT_EQ(p.w, 1355);
  EXPECT_EQ(p.h, 415);
  ExpectedFrames frames;
  EXPECT_EQ(frames.ShownFrame(p, LayoutOf(kRatio), 1.25), 3);
  plugin.CloseWindow();
}

// The host's screen scale takes the place of the platform's, for the open editor and the next one, until
// the host gives it back (0).
TEST(EditorLife, HostScreenScaleOverridesThePlatformsReading)
{
  RecordingPlugin plugin;
  SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
  for (const float refused : {0.f, -2.f, 0.25f, 8.f, std::nanf("")})
    EXPECT_FALSE(plugin.SetHostScreenScale(refused)) << refused;
  ASSERT_TRUE(plugin.SetHostScreenScale(2.f));
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  auto& ui = *static_cast<IGraphicsOffscreen*>(plugin.GetUI());
  ui.SetPretendScreenScale(1.25f);
  Pixels p = CopyPixels(ui.Render());
  EXPECT_EQ(std::make_pair(p.w, p.h), std::make_pair(2168, 664));
  ExpectedFrames frames;
  EXPECT_EQ(frames.ShownFrame(p, LayoutOf(kRatio), 2.0), 3);
  ui.SetHostScreenScale(0.f);
  p = CopyPixels(ui.Render());
  EXPECT_EQ(std::make_pair(p.w, p.h), std::make_pair(1355, 415));
  plugin.CloseWindow();
  ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  EXPECT_EQ(plugin.GetUI()->WindowWidth(), 2168) << "the next editor forgot the host's scale";
  plugin.CloseWindow();
}

// A host sizes the window in pixels: the draw scale for a size gives the editor's largest window that fits
// in it, is the smallest scale with that window, and leads back to itself from that window, so a host that
// sets the size it was offered gets exactly that size. Over a grid of sizes at several screen scales, with
// the neighbouring scales walked one float at a time.
TEST(EditorLife, DrawScaleToFitGivesTheLargestWindowThatFitsAndLeadsBackToItself)
{
  auto fit = [](float screen, int w, int h) {
    return IGraphics::DrawScaleToFit(kEditorWidth, kEditorHeight, screen, 0.5f, 2.f, w, h);
  };
  EXPECT_EQ(fit(1.f, kEditorWidth, kEditorHeight), 1.f);
  EXPECT_EQ(fit(1.f, 1626, 498), 1.5f);
  EXPECT_EQ(fit(2.f, 1626, 498), 0.75f);
  for (const float screen : {1.f, 1.25f, 1.5f, 2.f})
    for (int w = 400; w <= 4500; w += 53)
      for (const int h : {150, 300, 333, 499, 664, 1000, 1400})
      {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " at " << screen);
        auto window = [screen](float scale) {
          return std::make_pair(IGraphics::WindowPixels(kEditorWidth, scale, screen),
                                IGraphics::WindowPixels(kEditorHeight, scale, screen));
        };
        const float s = fit(screen, w, h);
        ASSERT_GE(s, 0.5f);
        ASSERT_LE(s, 2.f);
        const auto taken = window(s);
        EXPECT_TRUE(s == 0.5f || (taken.first <= w && taken.second <= h));
        float up = s;
        while (up <= 2.f && window(up) == taken)
          up = std::nextafter(up, 3.f);
        EXPECT_TRUE(up > 2.f || window(up).first > w || window(up).second > h) << "a larger window fits";
        EXPECT_TRUE(s == 0.5f || window(std::nextafter(s, 0.f)) != taken) << "not the smallest scale";
        ASSERT_EQ(fit(screen, taken.first, taken.second), s);
      }
}

} // namespace
} // namespace zelvarin::test

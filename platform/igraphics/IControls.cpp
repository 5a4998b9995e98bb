/*
 * Implements bitmap knobs and switches, the value bubble and the corner grip that resizes the
 * editor. Knobs and switches turn mouse input into a normalised value, pass it on through the base
 * class and draw the bitmap frame that matches it. An action function can then show the
 * parameter's text in the graphics object's shared bubble. The grip holds no value: it keeps the
 * press point and forwards drags to the graphics object.
 */
#include "IControls.h"

#include "IGEditorDelegate.h"
#include "IGraphics.h"
#include "IParam.h"

#include <algorithm>
#include <cmath>

namespace iplug {
namespace igraphics {

// ---------------------------------------------------------------------------------------------------------
// IBitmapControl

IBitmapControl::IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx)
  : IControl(IRECT::MakeXYWH(x, y, float(bitmap.FW()), float(bitmap.FH())), paramIdx), mBitmap(bitmap)
{
}

IBitmapControl::IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
  : IControl(bounds, paramIdx), mBitmap(bitmap)
{
}

int IBitmapControl::FrameForValue() const
{
  const int n = mBitmap.N();
  if (n <= 1)
    return 0;
  // Rounds to the nearest frame: with 5 frames, 0.6 gives floor(2.4 + 0.5) = 2, and 1.0 gives the
  // last frame, 4.
  const int frame = static_cast<int>(std::floor(mValue * (n - 1) + 0.5));
  return std::clamp(frame, 0, n - 1);
}

void IBitmapControl::Draw(IGraphics& g) { g.DrawBitmap(mBitmap, mRECT, FrameForValue()); }

// ---------------------------------------------------------------------------------------------------------
// IBKnobControl

IBKnobControl::IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction,
                             double gearing)
  : IBitmapControl(x, y, bitmap, paramIdx), mDirection(direction), mGearing(gearing)
{
}

IBKnobControl::IBKnobControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx, EDirection direction,
                             double gearing)
  : IBitmapControl(bounds, bitmap, paramIdx), mDirection(direction), mGearing(gearing)
{
}

void IBKnobControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  // Each drag starts from the current value; OnMouseDrag then accumulates in mMouseDragValue. The
  // cursor hidden here is shown again by OnMouseUp.
  mMouseDragValue = mValue;
  if (IGraphics* g = GetUI())
    g->HideMouseCursor(true);
}

void IBKnobControl::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  if (IGraphics* g = GetUI())
    g->HideMouseCursor(false);
}

void IBKnobControl::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  // Higher gearing means slower movement. With a height of 50 and a gearing of 4, dragging up 20
  // units adds 20 / 200 = 0.1, or 0.01 with fine adjustment.
  const double gearing = mod.FineAdjust() ? mGearing * 10.0 : mGearing;
  // Y grows downwards, so an upward drag has a negative dY and must raise the value.
  if (mDirection == EDirection::Vertical)
    mMouseDragValue -= double(dY) / (double(mRECT.H()) * gearing);
  else
    mMouseDragValue += double(dX) / (double(mRECT.W()) * gearing);
  // Limiting the accumulator as well lets a drag that overshot the end respond as soon as it
  // reverses.
  mMouseDragValue = std::clamp(mMouseDragValue, 0.0, 1.0);
  // The drag value stays unsnapped so that small movements add up on a stepped parameter.
  const double before = mValue;
  SetValue(mMouseDragValue);
  // On a stepped parameter many movements stay within one step; these send nothing.
  if (mValue != before)
    SetDirty(true);
}

void IBKnobControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
  (void)x;
  (void)y;
  const IParam* param = GetParam();
  double v = mValue;
  if (param && param->Stepped())
  {
    // Only the sign of d counts here, so one wheel event moves one step however large d is.
    const double steps = d > 0.f ? 1.0 : (d < 0.f ? -1.0 : 0.0);
    v = param->NormalisedFromValue(param->ValueFromNormalised(mValue) + steps * param->Step());
  }
  else
    v = mValue + double(d) * (mod.FineAdjust() ? 0.001 : 0.01);
  // The wheel has no press and release to frame the edit, so each event is sent as a complete
  // gesture.
  SetValueFromUserInput(std::clamp(v, 0.0, 1.0));
}

IRECT IBKnobControl::TextEntryRECT() const
{
  const IParam* param = GetParam();
  // Parameters with display texts get the whole control as the entry area; plain numbers get a 40
  // by 16 box in its centre.
  if (param && param->NDisplayTexts() > 0)
    return mRECT;
  return mRECT.CentredInside(40.f, 16.f);
}

void IBKnobControl::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  IGraphics* g = GetUI();
  const IParam* param = GetParam();
  if (!g || !param)
    return;
  IText text = DEFAULT_TEXT;
  // The entry opens with the parameter's current display text, and the committed text comes back
  // through OnTextEntryCompletion.
  g->CreateTextEntry(*this, text, TextEntryRECT(), param->GetDisplay(ParamValue(param)));
}

double IBKnobControl::ParamValue(const IParam* param) const { return param->Value(); }

void IBKnobControl::OnTextEntryCompletion(const char* text)
{
  const IParam* param = GetParam();
  if (!param)
    return;
  // The typed text is read in the parameter's own units, then normalised; SetValue limits the
  // result to 0..1.
  SetValueFromUserInput(param->NormalisedFromValue(param->ValueFromText(text)));
}

// ---------------------------------------------------------------------------------------------------------
// IBSwitchControl

IBSwitchControl::IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx)
  : IBitmapControl(x, y, bitmap, paramIdx)
{
  // The second press of a quick double-click must advance the switch too, not be taken as a
  // double-click.
  mDblAsSingleClick = true;
}

IBSwitchControl::IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx)
  : IBitmapControl(bounds, bitmap, paramIdx)
{
  mDblAsSingleClick = true;
}

void IBSwitchControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  const int n = mBitmap.N();
  // Each press moves one frame on and wraps after the last: 3 frames give 0, 0.5, 1, then 1.5
  // becomes 0. The margin above 1 keeps rounding errors in the sum from wrapping too early. With a
  // single frame the step is 1, so the value toggles between 0 and 1.
  double v = mValue + (n > 1 ? 1.0 / (n - 1) : 1.0);
  if (v > 1.001)
    v = 0.0;
  SetValue(v);
  SetDirty(true);
}

// ---------------------------------------------------------------------------------------------------------
// IBubbleControl

IBubbleControl::IBubbleControl(const IText& text, const IColor& fillColour, const IColor& outlineColour,
                               float roundness)
  : IControl(IRECT(), kNoParameter)
  , mText(text)
  , mFillColour(fillColour)
  , mOutlineColour(outlineColour)
  , mRoundness(roundness)
{
  // Stays hidden until ShowBubble, and never takes the mouse from the controls beneath it.
  mHidden = true;
  mIgnoreMouse = true;
}

void IBubbleControl::ShowBubble(IControl* pCaller, float x, float y, const std::string& str)
{
  IGraphics* g = GetUI();
  if (!g)
    return;
  // Marks the old position before mRECT changes; otherwise a bubble that moves or shrinks would
  // leave its previous image behind.
  g->SetAreaDirty(GetDirtyRECT());
  float tw = 0.f, th = 0.f;
  g->MeasureText(mText, str, tw, th);
  // Adds 5 units of padding at each side and 3 above and below; a text width of 30.2 gives 31 + 10
  // = 41.
  const float w = std::ceil(tw) + 2.f * 5.f;
  const float h = std::ceil(th) + 2.f * 3.f;
  float l = x - 0.5f * w;
  float t = y - h;
  const IRECT bounds = g->GetBounds();
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
  // not allow. A bubble larger than the editor is then aligned to the left or top edge.
  l = std::clamp(l, bounds.L, std::max(bounds.L, bounds.R - w));
  t = std::clamp(t, bounds.T, std::max(bounds.T, bounds.B - h));
  mRECT = mTargetRECT = IRECT(l, t, l + w, t + h);
  mStr = str;
  mCaller = pCaller;
  // Zero clears any earlier countdown, so a caller that wants one must set FramesLeft() after this
  // call.
  mFramesLeft = 0;
  // Set directly because Hide(false) returns early for a visible bubble, which still needs a
  // redraw for its new text or place.
  mHidden = false;
  mDirty = true;
}

void IBubbleControl::HideBubble()
{
  if (mHidden)
    return;
  mCaller = nullptr;
  mFramesLeft = 0;
  Hide(true);
}

void IBubbleControl::Draw(IGraphics& g)
{
  // The half-unit inset leaves room for the one-unit outline inside mRECT, the area that is
  // redrawn.
  const IRECT r = mRECT.Padded(-0.5f);
  g.FillRoundRect(mFillColour, r, mRoundness);
  g.DrawRoundRect(mOutlineColour, r, mRoundness, 1.f);
  g.DrawText(mText, mStr, mRECT);
}

void ShowBubbleHorizontalActionFunc(IControl* pCaller)
{
  IGraphics* g = pCaller->GetUI();
  const IParam* param = pCaller->GetParam();
  if (!g || !param || !g->GetBubbleControl())
    return;
  // The text comes from the parameter, not the control, so the new value must have been sent
  // before this runs.
  std::string str = param->GetDisplay();
  const std::string label = param->GetLabel();
  if (!label.empty())
    str += " " + label;
  IBubbleControl* bubble = g->GetBubbleControl();
  const IRECT& r = pCaller->GetRECT();
  bubble->ShowBubble(pCaller, r.MW(), r.T, str);
  // Without the mouse held (wheel, text entry) nothing ends a gesture: the bubble goes after a second.
  if (g->GetCapturedControl() != pCaller)
    bubble->FramesLeft() = std::max(1, g->FPS());
}

// ---------------------------------------------------------------------------------------------------------
// ICornerResizerControl

ICornerResizerControl::ICornerResizerControl(const IRECT& editorRect, float size, const IColor& colour,
                                             const IColor& mouseOverColour, const IColor& dragColour)
  : IControl(IRECT(), kNoParameter)
  , mSize(size)
  , mColour(colour)
  , mMouseOverColour(mouseOverColour)
  , mDragColour(dragColour)
{
  // The bounds come in as an argument because GetUI() is still nullptr during construction.
  Place(editorRect);
}

void ICornerResizerControl::Place(const IRECT& editorRect)
{
  // Leaves one unit free at the right and bottom edges: a 600 by 400 editor and a size of 20 give
  // 581, 381 to 599, 399.
  mRECT = mTargetRECT =
    IRECT(editorRect.R - mSize + 1.f, editorRect.B - mSize + 1.f, editorRect.R - 1.f, editorRect.B - 1.f);
}

void ICornerResizerControl::OnRescale()
{
  // The grip is placed again from the current bounds, so that it stays in the corner.
  if (IGraphics* g = GetUI())
    Place(g->GetBounds());
}

const IColor& ICornerResizerControl::CurrentColour() const
{
  // Dragging comes first, since the pointer may also be over the grip during a drag.
  if (mDragging)
    return mDragColour;
  if (mMouseIsOver)
    return mMouseOverColour;
  return mColour;
}

void ICornerResizerControl::Draw(IGraphics& g)
{
  // The right angle lies in the bottom right corner, with the slanted side facing the editor.
  g.FillTriangle(CurrentColour(), mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  (void)mod;
  mDragging = true;
  // The press point stays fixed for the whole drag; OnMouseDrag passes it along with the current
  // position instead of using the deltas.
  mPressX = x;
  mPressY = y;
  SetDirty(false);
}

void ICornerResizerControl::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  mDragging = false;
  // The pointer may have left the grip during the drag, so the hover state is worked out afresh.
  mMouseIsOver = mRECT.Contains(x, y);
  SetDirty(false);
}

void ICornerResizerControl::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  (void)dX;
  (void)dY;
  (void)mod;
  if (IGraphics* g = GetUI())
    g->OnDragResize(x, y, mPressX, mPressY);
}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  const bool was = mMouseIsOver;
  IControl::OnMouseOver(x, y, mod);
  // Only entering the grip changes its colour, so further moves over it need no redraw.
  if (!was)
    SetDirty(false);
}

void ICornerResizerControl::OnMouseOut()
{
  IControl::OnMouseOut();
  SetDirty(false);
}

} // namespace igraphics
} // namespace iplug

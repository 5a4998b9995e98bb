// The graphics object's event routing: mouse presses, drags, wheel and double clicks to the controls (offered
// to the host first), the corner resizer, the text entry and the keyboard.

#include "IGraphics.h"

#include "IGEditorDelegate.h"
#include "IParam.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace iplug {
namespace igraphics {

// ---------------------------------------------------------------------------------------------------------
// Mouse and keyboard

void IGraphics::BeginGesture(IControl* c)
{
  if (c->GetParamIdx() >= 0)
    mDelegate.BeginInformHostOfParamChange(c->GetParamIdx());
}

void IGraphics::EndGesture(IControl* c)
{
  if (c->GetParamIdx() >= 0)
    mDelegate.EndInformHostOfParamChange(c->GetParamIdx());
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  if (IsTextEntryOpen())
  {
    if (mTextEntryRECT.Contains(x, y))
      return;
    CommitTextEntry();
  }
  if (mCapturedControl) // a second button while one is held: ignored
    return;
  mMouseX = x;
  mMouseY = y;
  IControl* c = GetMouseControl(x, y);
  if (!c)
    return;
  const int paramIdx = c->GetParamIdx();
  if (paramIdx >= 0)
  {
    uint32_t mods = 0;
    if (mod.S)
      mods |= IGEditorDelegate::kHostModShift;
    if (mod.C)
      mods |= IGEditorDelegate::kHostModControl;
    if (mod.A)
      mods |= IGEditorDelegate::kHostModAlt;
    if (mod.R)
      mods |= IGEditorDelegate::kHostModRightButton;
    const std::string hostId = std::to_string(paramIdx + 1);
    if (mDelegate.OfferMouseDownToHost(paramIdx, hostId.c_str(), mods))
      return;
  }
  if (mod.R)
    return; // no context menu
  mCapturedControl = c;
  mCapturedGesture = paramIdx >= 0;
  if (mCapturedGesture)
    BeginGesture(c);
  c->OnMouseDown(x, y, mod);
}

void IGraphics::ReleaseCapture(float x, float y, const IMouseMod& mod)
{
  IControl* c = mCapturedControl;
  c->OnMouseUp(x, y, mod);
  if (mCapturedGesture)
    EndGesture(c);
  mCapturedControl = nullptr;
  mCapturedGesture = false;
  if (mBubble && mBubble->IsShowing() && mBubble->GetCaller() == c)
    mBubble->HideBubble();
  HideMouseCursor(false);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  if (mCapturedControl)
    ReleaseCapture(x, y, mod);
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod)
{
  const float dX = x - mMouseX;
  const float dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  if (mCapturedControl)
  {
    if (dX != 0.f || dY != 0.f)
      mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
    return;
  }
  if (!mEnableMouseOver)
    return;
  IControl* c = GetMouseControl(x, y);
  if (c != mMouseOverControl)
  {
    if (mMouseOverControl)
      mMouseOverControl->OnMouseOut();
    mMouseOverControl = c;
  }
  if (c)
    c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut()
{
  if (mMouseOverControl)
    mMouseOverControl->OnMouseOut();
  mMouseOverControl = nullptr;
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  if (IsTextEntryOpen())
  {
    if (mTextEntryRECT.Contains(x, y))
      return;
    CommitTextEntry();
  }
  if (mCapturedControl)
    return;
  IControl* c = GetMouseControl(x, y);
  if (!c)
    return;
  if (c->GetDblAsSingleClick())
  {
    OnMouseDown(x, y, mod);
    return;
  }
  if (mod.R)
    return;
  mMouseX = x;
  mMouseY = y;
  // The release that follows belongs to this control; no value changes in between, so no edit gesture.
  mCapturedControl = c;
  mCapturedGesture = false;
  c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta)
{
  if (mCapturedControl || IsTextEntryOpen())
    return;
  if (IControl* c = GetMouseControl(x, y))
    c->OnMouseWheel(x, y, mod, delta);
}

void IGraphics::OnDragResize(float x, float y, float pressX, float pressY)
{
  if (mResizerMode != EUIResizerMode::Scale || pressX <= 0.f || pressY <= 0.f)
    return;
  // x and y are in editor units at the current scale, so scale x (x / pressX) is the pointer's pixel
  // position over its position when pressed, in units of that time: the growth stays tied to the pointer.
  const float factor = std::min(x / pressX, y / pressY);
  Resize(mWidth, mHeight, mDrawScale * factor);
}

void IGraphics::HideMouseCursor(bool hide)
{
  if (hide == mCursorHidden)
    return;
  mCursorHidden = hide;
  PlatformHideCursor(hide);
}

// ---------------------------------------------------------------------------------------------------------
// Text entry

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial)
{
  if (IsTextEntryOpen())
    CancelTextEntry();
  mTextEntryControl = &control;
  mTextEntryText = text;
  mTextEntryRECT = bounds;
  mTextEntryString = initial;
  SetAreaDirty(bounds);
}

void IGraphics::CommitTextEntry()
{
  if (!mTextEntryControl)
    return;
  IControl* c = mTextEntryControl;
  const std::string str = mTextEntryString;
  mTextEntryControl = nullptr;
  SetAreaDirty(mTextEntryRECT);
  c->OnTextEntryCompletion(str.c_str());
}

void IGraphics::CancelTextEntry()
{
  mTextEntryControl = nullptr;
  SetAreaDirty(mTextEntryRECT);
}

bool IGraphics::OnKeyDown(const IKeyPress& key)
{
  if (!IsTextEntryOpen())
    return false;
  switch (key.vk)
  {
  case kVK_RETURN: CommitTextEntry(); return true;
  case kVK_ESCAPE: CancelTextEntry(); return true;
  case kVK_BACK:
    // Remove the last UTF-8 character.
    while (!mTextEntryString.empty())
    {
      const unsigned char last = static_cast<unsigned char>(mTextEntryString.back());
      mTextEntryString.pop_back();
      if ((last & 0xC0) != 0x80)
        break;
    }
    SetAreaDirty(mTextEntryRECT);
    return true;
  default: break;
  }
  bool printable = !key.utf8.empty();
  for (char c : key.utf8)
  {
    const auto ch = static_cast<unsigned char>(c);
    if (ch < 0x20 || ch == 0x7F)
      printable = false;
  }
  if (!printable)
    return false;
  mTextEntryString += key.utf8;
  SetAreaDirty(mTextEntryRECT);
  return true;
}

} // namespace igraphics
} // namespace iplug

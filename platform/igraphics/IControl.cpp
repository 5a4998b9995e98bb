/*
 * Implements the shared behaviour of controls: keeping a normalised value, passing changes on and
 * marking redraws. Edits by the user go through SetDirty(true), which sends the value to the
 * delegate and runs the action function. Values from the plug-in side end in SetDirty(false), so
 * they are not sent back. Parameter and delegate lookups depend on SetGraphics having been called;
 * before that they give nullptr and values are only stored.
 */
#include "IControl.h"

#include "IGEditorDelegate.h"
#include "IGraphics.h"
#include "IParam.h"

#include <algorithm>

namespace iplug {
namespace igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx, IActionFunction actionFunc)
  : mRECT(bounds), mTargetRECT(bounds), mParamIdx(paramIdx), mActionFunc(std::move(actionFunc))
{
}

void IControl::SetGraphics(IGraphics* g, int tag, const char* group)
{
  mGraphics = g;
  mTag = tag;
  mGroup = group ? group : "";
}

IGEditorDelegate* IControl::GetDelegate() const { return mGraphics ? &mGraphics->GetDelegate() : nullptr; }

const IParam* IControl::GetParam() const
{
  IGEditorDelegate* dlg = GetDelegate();
  if (!dlg || mParamIdx < 0 || mParamIdx >= dlg->NParams())
    return nullptr;
  return dlg->ParamRecord(mParamIdx);
}

void IControl::SetValue(double normalisedValue)
{
  double v = std::clamp(normalisedValue, 0.0, 1.0);
  // The round trip through the parameter's own value does the snapping, so mValue ends on a step.
  if (const IParam* param = GetParam())
    if (param->Stepped())
      v = param->NormalisedFromValue(param->ValueFromNormalised(v));
  mValue = v;
}

void IControl::SetValueFromDelegate(double normalisedValue)
{
  // The user's drag wins over incoming values until the capture ends.
  if (mGraphics && mGraphics->GetCapturedControl() == this)
    return;
  const double before = mValue;
  SetValue(normalisedValue);
  // Compared after snapping, so an incoming value that lands on the same step causes no redraw.
  if (mValue != before)
    SetDirty(false);
}

void IControl::SetValueFromUserInput(double normalisedValue)
{
  IGEditorDelegate* dlg = GetDelegate();
  // Begin and end must enclose SetDirty(true), which does the sending.
  if (dlg && mParamIdx >= 0)
    dlg->BeginInformHostOfParamChange(mParamIdx);
  SetValue(normalisedValue);
  SetDirty(true);
  if (dlg && mParamIdx >= 0)
    dlg->EndInformHostOfParamChange(mParamIdx);
}

void IControl::SetDirty(bool triggerAction)
{
  mDirty = true;
  if (!triggerAction)
    return;
  // The delegate is told before the action function runs, because an action may read the parameter
  // instead of mValue, as ShowBubbleHorizontalActionFunc does.
  if (IGEditorDelegate* dlg = GetDelegate())
    if (mParamIdx >= 0 && mParamIdx < dlg->NParams())
      dlg->SendParameterValueFromUI(mParamIdx, mValue);
  if (mActionFunc)
    mActionFunc(this);
}

void IControl::Hide(bool hide)
{
  if (mHidden == hide)
    return;
  mHidden = hide;
  mDirty = true;
  if (mGraphics)
    mGraphics->SetAreaDirty(GetDirtyRECT());
}

void IControl::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  (void)x;
  (void)y;
  (void)mod;
  mMouseIsOver = true;
}

void IControl::OnMouseOut() { mMouseIsOver = false; }

void IControl::SetHighlight(bool highlighted, int colourCode)
{
  mHighlighted = highlighted;
  switch (colourCode)
  {
  case 0: mHighlightColour = COLOR_RED; break;
  case 1: mHighlightColour = COLOR_BLUE; break;
  case 2: mHighlightColour = COLOR_GREEN; break;
  case 3: mHighlightColour = COLOR_YELLOW; break;
  default: break;
  }
}

void IControl::DrawHighlight(IGraphics& g) { g.FillCircle(mHighlightColour, mRECT.R - 5.f, mRECT.T + 5.f, 2.f); }

} // namespace igraphics
} // namespace iplug

/*
 * Supplies the two callbacks that build the editor: a factory for an empty, size-limited graphics
 * object and a layout function that fills it from kControlTable. InstallEditor only registers
 * them, so nothing is loaded or drawn until the editor opens.
 */
#include "ZelvarinEditor.h"

#include "IControls.h"
#include "IGEditorDelegate.h"
#include "IGraphics.h"

namespace zelvarin {

using namespace iplug::igraphics;

std::unique_ptr<iplug::IEditorView> MakeEditorGraphics(iplug::IGEditorDelegate& delegate)
{
  std::unique_ptr<IGraphics> graphics = MakeGraphics(delegate, kEditorWidth, kEditorHeight, kEditorFps, 1.f);
  // With a panel of 1084 x 332 units, this allows widths of 542 to 2168 and heights of 166 to 664.
  graphics->SetSizeConstraints(kEditorWidth / 2, kEditorWidth * 2, kEditorHeight / 2, kEditorHeight * 2);
  graphics->SetScaleConstraints(kEditorMinScale, kEditorMaxScale);
  return graphics;
}

void LayoutEditor(IGraphics* pGraphics)
{
  pGraphics->AttachCornerResizer(EUIResizerMode::Scale, false, IColor(10, 0, 0, 0), COLOR_BLACK, COLOR_BLACK, 20.f);
  pGraphics->AttachBackground("BG.png");
  pGraphics->EnableMouseOver(true);
  pGraphics->EnableMultiTouch(true);
  pGraphics->AttachBubbleControl(DEFAULT_TEXT, DEFAULT_FILL_COLOR, DEFAULT_FRAME_COLOR, 5.f);
  pGraphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");

  // Attach order is also drawing order, so a later row lies on top where two overlap.
  for (const ControlInfo& entry : kControlTable)
  {
    const IBitmap bitmap = pGraphics->LoadBitmap(entry.image, entry.frames, true);
    IControl* control = nullptr;
    switch (entry.kind)
    {
    case EControlKind::kKnob:
      control = new IBKnobControl(entry.x, entry.y, bitmap, entry.paramIdx, EDirection::Vertical, entry.gearing);
      break;
    case EControlKind::kSwitch: control = new IBSwitchControl(entry.x, entry.y, bitmap, entry.paramIdx); break;
    case EControlKind::kMeter: control = new IBitmapControl(entry.x, entry.y, bitmap, entry.paramIdx); break;
    }
    if (entry.bubble)
      control->SetActionFunction(ShowBubbleHorizontalActionFunc);
    // From here the graphics object owns the control and deletes it.
    pGraphics->AttachControl(control, kNoTag, "");
  }
}

void InstallEditor(iplug::IGEditorDelegate& delegate)
{
  // The factory keeps this pointer, so the delegate must outlive it.
  iplug::IGEditorDelegate* dlg = &delegate;
  delegate.SetEditorFactory([dlg]() { return MakeEditorGraphics(*dlg); });
  delegate.SetLayoutFunction(LayoutEditor);
}

} // namespace zelvarin

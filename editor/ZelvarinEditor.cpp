#include "ZelvarinEditor.h"

#include "IControls.h"
#include "IGEditorDelegate.h"
#include "IGraphics.h"

namespace zelvarin {

using namespace iplug::igraphics;

std::unique_ptr<iplug::IEditorView> MakeEditorGraphics(iplug::IGEditorDelegate& delegate)
{
  std::unique_ptr<IGraphics> graphics = MakeGraphics(delegate, kEditorWidth, kEditorHeight, kEditorFps, 1.f);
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

  for (const ControlSpec& spec : kControlTable)
  {
    const IBitmap bitmap = pGraphics->LoadBitmap(spec.image, spec.frames, true);
    IControl* control = nullptr;
    switch (spec.kind)
    {
    case EControlKind::kKnob:
      control = new IBKnobControl(spec.x, spec.y, bitmap, spec.paramIdx, EDirection::Vertical, spec.gearing);
      break;
    case EControlKind::kSwitch: control = new IBSwitchControl(spec.x, spec.y, bitmap, spec.paramIdx); break;
    case EControlKind::kMeter: control = new IBitmapControl(spec.x, spec.y, bitmap, spec.paramIdx); break;
    }
    if (spec.bubble)
      control->SetActionFunction(ShowBubbleHorizontalActionFunc);
    pGraphics->AttachControl(control, kNoTag, "");
  }
}

void InstallEditor(iplug::IGEditorDelegate& delegate)
{
  iplug::IGEditorDelegate* dlg = &delegate;
  delegate.SetEditorFactory([dlg]() { return MakeEditorGraphics(*dlg); });
  delegate.SetLayoutFunction(LayoutEditor);
}

} // namespace zelvarin

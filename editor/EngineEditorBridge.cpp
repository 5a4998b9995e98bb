#include "EngineEditorBridge.h"

#include "IGraphics.h"
#include "ZelvarinConfig.h"
#include "ZelvarinEditor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelvarin {

EngineEditorBridge::EngineEditorBridge(Engine& engine, Host& host)
  : IGEditorDelegate(kNumParams), mEngine(engine), mHost(host)
{
  DeclareParameters(*this); // the controls' records: the table's shapes for their normalised values
  InstallEditor(*this);
  SetInitialEditorViewSize(kEditorWidth, kEditorHeight);
  for (double& v : mShown)
    v = std::nan("");
}

EngineEditorBridge::~EngineEditorBridge() { CloseWindow(); }

unsigned long EngineEditorBridge::OpenX11(unsigned long parent)
{
  for (double& v : mShown)
    v = std::nan(""); // a new editor shows every value
  void* window =
    OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), iplug::EEditorParentKind::X11Window);
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

void EngineEditorBridge::ViewSize(int& width, int& height) const
{
  if (const iplug::igraphics::IGraphics* ui = GetUI())
  {
    width = ui->WindowWidth();
    height = ui->WindowHeight();
    return;
  }
  const EditorSize size = GetRememberedEditorSize();
  const float scale = size.scale > 0.0f ? size.scale : 1.0f;
  width = static_cast<int>(static_cast<float>(size.width > 0 ? size.width : kEditorWidth) * scale);
  height = static_cast<int>(static_cast<float>(size.height > 0 ? size.height : kEditorHeight) * scale);
}

zelvarin::EditorSize EngineEditorBridge::SizeForState() const
{
  const IGEditorDelegate::EditorSize size = GetEditorSizeForState();
  return {size.width, size.height, size.scale};
}

void EngineEditorBridge::RestoreSize(const zelvarin::EditorSize& size)
{
  ApplyEditorSizeFromState({size.width, size.height, size.scale});
}

void EngineEditorBridge::OnIdle()
{
  for (int i = 0; i < kNumUserParams; ++i)
  {
    const double v = mEngine.Parameter(i);
    if (std::memcmp(&v, &mShown[i], sizeof v) == 0)
      continue;
    mShown[i] = v;
    ParamRecord(i)->Set(v);
    SendParamValueToEditor(i, v, false);
  }
  SendParamValueToEditor(kMeter, mHost.Meter(mEngine), false);
}

void EngineEditorBridge::BeginInformHostOfParamChange(int paramIdx)
{
  if (paramIdx >= 0 && paramIdx < kNumUserParams)
    mHost.BeginEdit(paramIdx);
}

void EngineEditorBridge::EndInformHostOfParamChange(int paramIdx)
{
  if (paramIdx >= 0 && paramIdx < kNumUserParams)
    mHost.EndEdit(paramIdx);
}

void EngineEditorBridge::SendParameterValueFromUI(int paramIdx, double normalisedValue)
{
  if (paramIdx < 0 || paramIdx >= kNumUserParams)
    return;
  ParamRecord(paramIdx)->SetNormalised(normalisedValue);
  const double value = mEngine.SetParameter(paramIdx, ParamRecord(paramIdx)->Value());
  mShown[paramIdx] = value; // the control already shows it
  mHost.PerformEdit(paramIdx, value);
}

bool EngineEditorBridge::EditorResizeFromUI(int viewWidth, int viewHeight)
{
  return mHost.RequestResize(viewWidth, viewHeight);
}

} // namespace zelvarin

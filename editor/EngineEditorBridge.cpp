/*
 * Keeps three holders of each parameter value in step: the model, the toolkit's parameter record
 * and the controls. Edits go from a control through the record to the model and then to the host,
 * while OnIdle carries changes the other way; mShown links the two paths by remembering what the
 * controls already display. The sizing methods all start from CurrentGeometry, which answers for
 * an open or a closed editor, and convert units to pixels through WindowPixels.
 */
#include "EngineEditorBridge.h"

#include "IGraphics.h"
#include "IGraphicsX11.h"
#include "ZelvarinConfig.h"
#include "ZelvarinEditor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelvarin {

using iplug::igraphics::IGraphics;

EngineEditorBridge::EngineEditorBridge(ParameterModel& params, Host& host)
  : IGEditorDelegate(kNumParams), mParams(params), mHost(host)
{
  DeclareParameters(*this); // the controls' records: the table's shapes for their normalised values
  InstallEditor(*this);
  SetInitialEditorViewSize(kEditorWidth, kEditorHeight);
  // NaN matches the bits of no ordinary value, so the first OnIdle sends every parameter.
  for (double& v : mShown)
    v = std::nan("");
}

// Closes while this class's members and overrides still exist; from the base destructor, virtual
// calls would no longer reach them.
EngineEditorBridge::~EngineEditorBridge() { CloseWindow(); }

unsigned long EngineEditorBridge::OpenX11(unsigned long parent)
{
  for (double& v : mShown)
    v = std::nan(""); // a new editor shows every value
  // Taken before opening, as the size the host has been told; the comparison below needs it.
  int width = 0, height = 0;
  ViewSize(width, height);
  void* window =
    OpenWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)), iplug::EEditorParentKind::X11Window);
  // The X server's dpi is known only now; unless the host set a scale, the window may differ from the size
  // the host was told.
  if (const IGraphics* ui = GetUI(); ui && (ui->WindowWidth() != width || ui->WindowHeight() != height))
    mHost.RequestResize(ui->WindowWidth(), ui->WindowHeight());
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

int EngineEditorBridge::WindowEventFd() const
{
  // The backend is checked before the cast, which is valid only for an X11 graphics object.
  const IGraphics* ui = GetUI();
  if (!ui || ui->Backend() != iplug::igraphics::EGraphicsBackend::X11)
    return -1;
  return static_cast<const iplug::igraphics::IGraphicsX11*>(ui)->ConnectionFd();
}

void EngineEditorBridge::HandleWindowEvents()
{
  IGraphics* ui = GetUI();
  if (ui && ui->Backend() == iplug::igraphics::EGraphicsBackend::X11)
    static_cast<iplug::igraphics::IGraphicsX11*>(ui)->HandlePendingEvents();
}

EngineEditorBridge::Geometry EngineEditorBridge::CurrentGeometry() const
{
  if (const IGraphics* ui = GetUI())
    return {ui->Width(), ui->Height(), ui->GetDrawScale(), ui->GetScreenScale()};
  // Before it opens, the X server's dpi is not known: the host's scale or 1.
  const EditorSize size = GetRememberedEditorSize();
  return {size.width > 0 ? size.width : kEditorWidth, size.height > 0 ? size.height : kEditorHeight,
          size.scale > 0.0f ? size.scale : 1.0f, GetHostScreenScale() > 0.0f ? GetHostScreenScale() : 1.0f};
}

void EngineEditorBridge::ViewSize(int& width, int& height) const
{
  const Geometry g = CurrentGeometry();
  width = IGraphics::WindowPixels(g.width, g.scale, g.screenScale);
  height = IGraphics::WindowPixels(g.height, g.scale, g.screenScale);
}

bool EngineEditorBridge::SetContentScale(float scale)
{
  // Measured before the new scale is stored, so that a real change in pixels can be told from a
  // scale that leaves the window as it was.
  int width = 0, height = 0;
  ViewSize(width, height);
  if (!SetHostScreenScale(scale))
    return false;
  if (const IGraphics* ui = GetUI(); ui && (ui->WindowWidth() != width || ui->WindowHeight() != height))
    mHost.RequestResize(ui->WindowWidth(), ui->WindowHeight());
  return true;
}

void EngineEditorBridge::AdjustViewSize(int& width, int& height) const
{
  const Geometry g = CurrentGeometry();
  // The tighter side decides. At screen scale 1, a 1084 x 332 editor offered 2168 x 498 is held by
  // its height: 498 / 332 = 1.5, which gives about 1626 x 498.
  const float scale =
    IGraphics::DrawScaleToFit(g.width, g.height, g.screenScale, kEditorMinScale, kEditorMaxScale, width, height);
  width = IGraphics::WindowPixels(g.width, scale, g.screenScale);
  height = IGraphics::WindowPixels(g.height, scale, g.screenScale);
}

bool EngineEditorBridge::SetViewSize(int width, int height)
{
  const Geometry g = CurrentGeometry();
  const float scale =
    IGraphics::DrawScaleToFit(g.width, g.height, g.screenScale, kEditorMinScale, kEditorMaxScale, width, height);
  const int fitWidth = IGraphics::WindowPixels(g.width, scale, g.screenScale);
  const int fitHeight = IGraphics::WindowPixels(g.height, scale, g.screenScale);
  // The host's answer to the editor's own request finds the size unchanged and leaves the scale alone.
  if (fitWidth != IGraphics::WindowPixels(g.width, g.scale, g.screenScale) ||
      fitHeight != IGraphics::WindowPixels(g.height, g.scale, g.screenScale))
  {
    if (IGraphics* ui = GetUI())
    {
      // While this is set, EditorResizeFromUI agrees at once without a request, so the host's own
      // resize does not come back to it as a new one.
      mHostResizing = true;
      ui->Resize(g.width, g.height, scale);
      mHostResizing = false;
    }
    else
      SetRememberedEditorSize({g.width, g.height, scale});
  }
  // Compares with the size asked for, so the answer is false when the aspect ratio or a scale
  // limit forced another size, even though the editor has taken the fitted one.
  return fitWidth == width && fitHeight == height;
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
    const double v = mParams.Parameter(i);
    // Compares bits, so an unchanged value costs nothing more, and a NaN is sent once instead of
    // on every tick.
    if (std::memcmp(&v, &mShown[i], sizeof v) == 0)
      continue;
    mShown[i] = v;
    // The record is updated along with the control, since later edits convert through it; false
    // marks the value as being in real units.
    ParamRecord(i)->Set(v);
    SendParamValueToEditor(i, v, false);
  }
  // The meter is sent on every tick, with no comparison against the last value.
  SendParamValueToEditor(kMeter, mHost.Meter(), false);
}

void EngineEditorBridge::BeginInformHostOfParamChange(int paramIdx)
{
  // Gestures on an index outside the user parameters stop here and never reach the host.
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
  // The record turns the normalised position into real units. What SetParameter returns, not what
  // was asked, is then remembered and reported to the host.
  ParamRecord(paramIdx)->SetNormalised(normalisedValue);
  const double value = mParams.SetParameter(paramIdx, ParamRecord(paramIdx)->Value());
  // Without this, the next OnIdle would send the edit back to the control it came from.
  mShown[paramIdx] = value; // the control already shows it
  mHost.PerformEdit(paramIdx, value);
}

bool EngineEditorBridge::EditorResizeFromUI(int viewWidth, int viewHeight)
{
  if (mHostResizing)
    return true;
  // The host sizes its window in pixels, the screen scale included.
  if (const IGraphics* ui = GetUI())
    return mHost.RequestResize(ui->WindowWidth(), ui->WindowHeight());
  return mHost.RequestResize(viewWidth, viewHeight);
}

} // namespace zelvarin

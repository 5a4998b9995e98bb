// Zelvarin's editor as an LV2 UI (ui:X11UI): the editor on the toolkit's X11 backend, embedded in the
// host's parent window.
//
// The UI holds its own parameter records, declared from the parameter table, to convert between the
// controls' normalised values and the ports' real units. A knob edit becomes a port write, wrapped in the
// host's touch and release where the host offers ui:touch; port values the host sends move the controls,
// and the gain-reduction port drives the needle. Opening and closing the UI writes no port. The editor's
// size and scale travel to the plug-in as patch messages on its control port, so that the plug-in's state
// keeps them; on opening, the UI asks for the stored size and applies it when it arrives.
//
// Threads: every entry point runs on the host's user-interface thread.

#include "ZelvarinLV2.h"

#include "IGEditorDelegate.h"
#include "IGraphicsX11.h"
#include "ZelvarinEditor.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace zelvarin {
namespace lv2 {
namespace {

// The X11 backend with the host's scale factor, where the host gives one, in place of the server's.
class HostScaledX11 final : public iplug::igraphics::IGraphicsX11
{
public:
  HostScaledX11(iplug::IGEditorDelegate& dlg, float hostScale)
    : IGraphicsX11(dlg, kEditorWidth, kEditorHeight, kEditorFps, 1.f), mHostScale(hostScale)
  {
  }

protected:
  void* PlatformOpenWindow(void* parent) override
  {
    void* window = IGraphicsX11::PlatformOpenWindow(parent);
    if (window && mHostScale > 0.f)
    {
      SetScreenScale(mHostScale);
      PlatformResize();
    }
    return window;
  }

private:
  float mHostScale;
};

class ZelvarinLV2UI final : public iplug::IGEditorDelegate
{
public:
  // User-interface thread; allocates.
  ZelvarinLV2UI(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2_Feature* const* features);
  ~ZelvarinLV2UI() override;

  // Opens the editor inside the host's window. Returns the X window, or 0 when none could be opened.
  unsigned long Open();
  // The host's port values and notifications.
  void PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
  // The host's idle call: events and frame ticks. Returns non-zero once the UI is gone.
  int Idle();

  // ---- From the editor ----
  void BeginInformHostOfParamChange(int paramIdx) override { Touch(paramIdx, true); }
  void EndInformHostOfParamChange(int paramIdx) override { Touch(paramIdx, false); }
  void SendParameterValueFromUI(int paramIdx, double normalisedValue) override;
  bool EditorResizeFromUI(int viewWidth, int viewHeight) override;

private:
  void Touch(int paramIdx, bool grabbed);
  void SendPatch(bool set);
  void ReadNotification(const LV2_Atom* atom);

  LV2UI_Write_Function mWrite;
  LV2UI_Controller mController;
  void* mParent = nullptr;
  LV2UI_Resize* mResize = nullptr;
  LV2UI_Touch* mTouch = nullptr;
  LV2_URID_Map* mMap = nullptr;
  float mHostScale = 0.f;

  LV2_URID mAtomEventTransfer = 0, mAtomObject = 0, mAtomInt = 0, mAtomFloat = 0, mAtomURID = 0;
  LV2_URID mPatchSet = 0, mPatchGet = 0, mPatchProperty = 0, mPatchValue = 0;
  EditorSizeURIDs mEditorProperties;
  StoredEditorSize mNotifiedSize; // the editor-size properties the plug-in sent last
  LV2_Atom_Forge mForge;
};

ZelvarinLV2UI::ZelvarinLV2UI(LV2UI_Write_Function write, LV2UI_Controller controller,
                             const LV2_Feature* const* features)
  : IGEditorDelegate(kNumParams), mWrite(write), mController(controller)
{
  DeclareParameters(*this); // the same records as the plug-in's, from the same table

  const LV2_Options_Option* options = nullptr;
  for (int i = 0; features && features[i]; ++i)
  {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0)
      mParent = features[i]->data;
    else if (std::strcmp(uri, LV2_UI__resize) == 0)
      mResize = static_cast<LV2UI_Resize*>(features[i]->data);
    else if (std::strcmp(uri, LV2_UI__touch) == 0)
      mTouch = static_cast<LV2UI_Touch*>(features[i]->data);
    else if (std::strcmp(uri, LV2_URID__map) == 0)
      mMap = static_cast<LV2_URID_Map*>(features[i]->data);
    else if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>(features[i]->data);
  }

  if (mMap)
  {
    auto m = [this](const char* uri) { return mMap->map(mMap->handle, uri); };
    mAtomEventTransfer = m(LV2_ATOM__eventTransfer);
    mAtomObject = m(LV2_ATOM__Object);
    mAtomInt = m(LV2_ATOM__Int);
    mAtomFloat = m(LV2_ATOM__Float);
    mAtomURID = m(LV2_ATOM__URID);
    mPatchSet = m(LV2_PATCH__Set);
    mPatchGet = m(LV2_PATCH__Get);
    mPatchProperty = m(LV2_PATCH__property);
    mPatchValue = m(LV2_PATCH__value);
    mEditorProperties = {m(kEditorWidthURI), m(kEditorHeightURI), m(kEditorScaleURI), mAtomInt, mAtomFloat};
    lv2_atom_forge_init(&mForge, mMap);

    const LV2_URID scaleFactor = m(LV2_UI__scaleFactor);
    for (const LV2_Options_Option* o = options; o && o->key; ++o)
      if (o->key == scaleFactor && o->type == mAtomFloat && o->size == sizeof(float) && o->value)
      {
        const float scale = *static_cast<const float*>(o->value);
        if (std::isfinite(scale) && scale > 0.f)
          mHostScale = scale;
      }
  }

  const float hostScale = mHostScale;
  SetEditorFactory([this, hostScale]() -> std::unique_ptr<iplug::IEditorView> {
    auto graphics = std::make_unique<HostScaledX11>(*this, hostScale);
    graphics->SetSizeConstraints(kEditorWidth / 2, kEditorWidth * 2, kEditorHeight / 2, kEditorHeight * 2);
    graphics->SetScaleConstraints(kEditorMinScale, kEditorMaxScale);
    return graphics;
  });
  SetLayoutFunction(LayoutEditor);
}

ZelvarinLV2UI::~ZelvarinLV2UI() { CloseWindow(); }

unsigned long ZelvarinLV2UI::Open()
{
  if (!mParent)
    return 0;
  void* window = OpenWindow(mParent);
  if (!window)
    return 0;
  if (mResize)
    mResize->ui_resize(mResize->handle, GetUI()->WindowWidth(), GetUI()->WindowHeight());
  SendPatch(false); // ask for the stored editor size
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}

void ZelvarinLV2UI::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
  if (format == 0)
  {
    if (size != sizeof(float) || !buffer)
      return;
    const float value = *static_cast<const float*>(buffer);
    if (port < kPortFirstParam + kNumUserParams)
    {
      const int index = static_cast<int>(port - kPortFirstParam);
      ParamRecord(index)->Set(value);
      SendParamValueToEditor(index, ParamRecord(index)->Value(), false);
    }
    else if (port == kPortGainReduction)
      SendParamValueToEditor(kMeter, value, false);
    return;
  }
  if (port == kPortNotify && mMap && format == mAtomEventTransfer && buffer && size >= sizeof(LV2_Atom))
    ReadNotification(static_cast<const LV2_Atom*>(buffer));
}

void ZelvarinLV2UI::ReadNotification(const LV2_Atom* atom)
{
  if (atom->type != mAtomObject)
    return;
  const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(atom);
  if (obj->body.otype != mPatchSet)
    return;
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(obj, mPatchProperty, &property, mPatchValue, &value, 0);
  if (!property || property->type != mAtomURID)
    return;
  // The plug-in sends the width, the height and then the scale: the scale completes a size.
  const LV2_URID about = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
  if (!SetEditorSizeProperty(mEditorProperties, about, value, mNotifiedSize) || about != mEditorProperties.scale)
    return;
  const StoredEditorSize& n = mNotifiedSize;
  if (n.width <= 0 || n.height <= 0 || !(n.scale > 0.f))
    return; // nothing stored yet: the editor keeps its natural size
  EditorSize size;
  size.width = n.width;
  size.height = n.height;
  size.scale = n.scale;
  ApplyEditorSizeFromState(size);
}

int ZelvarinLV2UI::Idle()
{
  auto* graphics = static_cast<iplug::igraphics::IGraphicsX11*>(GetUI());
  if (!graphics)
    return 1;
  graphics->Idle();
  return 0;
}

void ZelvarinLV2UI::SendParameterValueFromUI(int paramIdx, double normalisedValue)
{
  if (paramIdx < 0 || paramIdx >= kNumUserParams)
    return;
  iplug::IParam* param = ParamRecord(paramIdx);
  param->SetNormalised(normalisedValue);
  const float value = static_cast<float>(param->Value());
  mWrite(mController, kPortFirstParam + static_cast<uint32_t>(paramIdx), sizeof value, 0, &value);
}

void ZelvarinLV2UI::Touch(int paramIdx, bool grabbed)
{
  if (mTouch && paramIdx >= 0 && paramIdx < kNumUserParams)
    mTouch->touch(mTouch->handle, kPortFirstParam + static_cast<uint32_t>(paramIdx), grabbed);
}

bool ZelvarinLV2UI::EditorResizeFromUI(int viewWidth, int viewHeight)
{
  iplug::igraphics::IGraphics* graphics = GetUI();
  bool resized = true;
  if (mResize && graphics && graphics->WindowIsOpen())
    resized = mResize->ui_resize(mResize->handle, graphics->WindowWidth(), graphics->WindowHeight()) == 0;
  else if (mResize && !graphics)
    resized = mResize->ui_resize(mResize->handle, viewWidth, viewHeight) == 0;
  if (graphics)
    SendPatch(true);
  return resized;
}

void ZelvarinLV2UI::SendPatch(bool set)
{
  if (!mMap)
    return;
  auto send = [this](LV2_URID otype, LV2_URID property, bool isInt, int32_t i, float f) {
    uint8_t buffer[128];
    lv2_atom_forge_set_buffer(&mForge, buffer, sizeof buffer);
    LV2_Atom_Forge_Frame object;
    const auto* msg = reinterpret_cast<const LV2_Atom*>(lv2_atom_forge_object(&mForge, &object, 0, otype));
    if (property)
    {
      lv2_atom_forge_key(&mForge, mPatchProperty);
      lv2_atom_forge_urid(&mForge, property);
      lv2_atom_forge_key(&mForge, mPatchValue);
      if (isInt)
        lv2_atom_forge_int(&mForge, i);
      else
        lv2_atom_forge_float(&mForge, f);
    }
    lv2_atom_forge_pop(&mForge, &object);
    mWrite(mController, kPortControl, lv2_atom_total_size(msg), mAtomEventTransfer, msg);
  };
  if (!set)
  {
    send(mPatchGet, 0, false, 0, 0.0f); // a patch:Get without a property asks for all of them
    return;
  }
  const iplug::IEditorView* view = GetUI();
  send(mPatchSet, mEditorProperties.width, true, view->Width(), 0.0f);
  send(mPatchSet, mEditorProperties.height, true, view->Height(), 0.0f);
  send(mPatchSet, mEditorProperties.scale, false, 0, view->GetDrawScale());
}

// ---- The C interface ----

LV2UI_Handle Instantiate(const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
  (void)descriptor;
  (void)bundlePath;
  if (std::strcmp(pluginUri, kMonoURI) != 0 && std::strcmp(pluginUri, kStereoURI) != 0)
    return nullptr;
  try
  {
    auto ui = std::make_unique<ZelvarinLV2UI>(write, controller, features);
    const unsigned long window = ui->Open();
    if (!window)
      return nullptr;
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(window));
    return ui.release();
  }
  catch (...)
  {
    return nullptr;
  }
}

void Cleanup(LV2UI_Handle handle) { delete static_cast<ZelvarinLV2UI*>(handle); }

void PortEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
  static_cast<ZelvarinLV2UI*>(handle)->PortEvent(port, size, format, buffer);
}

int IdleCallback(LV2UI_Handle handle) { return static_cast<ZelvarinLV2UI*>(handle)->Idle(); }

const void* ExtensionData(const char* uri)
{
  static const LV2UI_Idle_Interface idle = {IdleCallback};
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
    return &idle;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUIURI, Instantiate, Cleanup, PortEvent, ExtensionData};

} // namespace
} // namespace lv2
} // namespace zelvarin

// Any thread: the host's discovery.
extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
  return index == 0 ? &zelvarin::lv2::kDescriptor : nullptr;
}

#include "ZelvarinVST3View.h"

#include "EngineEditorBridge.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace zelvarin {
namespace vst3 {
namespace {

// The editor's frame ticks come from the host's timer: 60 a second are asked of the toolkit, so the timer
// runs at about that rate. The window's events come as they arrive through an event handler on the X
// connection's descriptor; the timer reads them too, for hosts that do not watch descriptors and for events
// that Xlib queued while drawing.
constexpr uint64_t kTimerPeriodMs = 16;

class View;

// One interface of the view: the host's pointer to an interface points here, at the table's address.
struct Slot
{
  const void* table;
  View* owner;
};

View& Self(void* self) { return *static_cast<Slot*>(self)->owner; }

class View final : EngineEditorBridge::Host
{
public:
  View(ParameterModel& model, ViewController& controller, v3_funknown** owner);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  v3_plugin_view** Interface() { return reinterpret_cast<v3_plugin_view**>(&mView); }

  // ---- Reference counting and interfaces (any thread) ----
  v3_result QueryInterface(const v3_tuid iid, void** obj);
  uint32_t Ref() { return ++mRefs; }
  uint32_t Unref();

  // ---- The view (user-interface thread) ----
  v3_result Attached(void* parent, const char* platformType);
  v3_result Removed();
  v3_result GetSize(v3_view_rect* rect) const;
  v3_result OnSize(v3_view_rect* rect);
  v3_result CheckSizeConstraint(v3_view_rect* rect) const;
  v3_result SetFrame(v3_plugin_frame** frame);
  v3_result SetContentScale(float factor)
  {
    return static_cast<v3_result>(mBridge.SetContentScale(factor) ? V3_OK : V3_FALSE);
  }
  void OnTimer()
  {
    if (mBridge.GetUI())
      mBridge.Idle();
  }
  void OnFdIsSet() { mBridge.HandleWindowEvents(); }

private:
  // ---- From the editor ----
  void BeginEdit(int index) override { mController.BeginEdit(index); }
  void PerformEdit(int index, double value) override { mController.PerformEdit(index, value); }
  void EndEdit(int index) override { mController.EndEdit(index); }
  bool RequestResize(int width, int height) override;
  double Meter() const override { return mController.Meter(); }

  // The timer and the event handler on the host's run loop, while the editor is open and a frame is set.
  void StartRunLoop();
  void StopRunLoop();
  void ReleaseFrame();

  Slot mView;
  Slot mScale;
  Slot mTimer;
  Slot mEvents;
  std::atomic<uint32_t> mRefs{1};

  ViewController& mController;
  v3_funknown** mOwner;
  EngineEditorBridge mBridge;
  v3_plugin_frame** mFrame = nullptr;
  v3_run_loop** mRunLoop = nullptr;
  bool mTimerRegistered = false;
  bool mEventsRegistered = false;
};

// ---- The tables ----

v3_result V3_API QueryInterfaceOf(void* self, const v3_tuid iid, void** obj)
{
  return Self(self).QueryInterface(iid, obj);
}
uint32_t V3_API RefOf(void* self) { return Self(self).Ref(); }
uint32_t V3_API UnrefOf(void* self) { return Self(self).Unref(); }

bool IsX11(const char* platformType)
{
  return platformType && std::strcmp(platformType, V3_VIEW_PLATFORM_TYPE_X11) == 0;
}

const v3_plugin_view_cpp kViewTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {
    [](void*, const char* platformType) { return static_cast<v3_result>(IsX11(platformType) ? V3_OK : V3_FALSE); },
    [](void* self, void* parent, const char* platformType) { return Self(self).Attached(parent, platformType); },
    [](void* self) { return Self(self).Removed(); },
    // The editor takes the mouse wheel and the keys from its own window.
    [](void*, float) { return static_cast<v3_result>(V3_FALSE); },
    [](void*, int16_t, int16_t, int16_t) { return static_cast<v3_result>(V3_FALSE); },
    [](void*, int16_t, int16_t, int16_t) { return static_cast<v3_result>(V3_FALSE); },
    [](void* self, v3_view_rect* rect) { return Self(self).GetSize(rect); },
    [](void* self, v3_view_rect* rect) { return Self(self).OnSize(rect); },
    [](void*, v3_bool) { return static_cast<v3_result>(V3_OK); },
    [](void* self, v3_plugin_frame** frame) { return Self(self).SetFrame(frame); },
    // The editor resizes itself by its corner and asks the host (resize_view); it does not ask the host to drive
    // its size. A host that sets a size all the same gets the nearest one the editor takes, at its aspect ratio.
    [](void*) { return static_cast<v3_result>(V3_FALSE); },
    [](void* self, v3_view_rect* rect) { return Self(self).CheckSizeConstraint(rect); },
  },
};

// The host's content scale replaces the X server's dpi.
const v3_plugin_view_content_scale_cpp kScaleTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {[](void* self, float factor) { return Self(self).SetContentScale(factor); }},
};

const v3_timer_handler_cpp kTimerTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {[](void* self) { Self(self).OnTimer(); }},
};

const v3_event_handler_cpp kEventTable = {
  {QueryInterfaceOf, RefOf, UnrefOf},
  {[](void* self, int) { Self(self).OnFdIsSet(); }},
};

// ---- The view ----

View::View(ParameterModel& model, ViewController& controller, v3_funknown** owner)
  : mView{&kViewTable, this}
  , mScale{&kScaleTable, this}
  , mTimer{&kTimerTable, this}
  , mEvents{&kEventTable, this}
  , mController(controller)
  , mOwner(owner)
  , mBridge(model, *this)
{
  v3_cpp_obj_ref(mOwner);
  mBridge.RestoreSize(mController.StoredEditorSize());
}

View::~View()
{
  Removed();
  ReleaseFrame();
  mController.KeepEditorSize(mBridge.SizeForState());
  v3_cpp_obj_unref(mOwner);
}

v3_result View::QueryInterface(const v3_tuid iid, void** obj)
{
  Slot* slot = nullptr;
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_view_iid))
    slot = &mView;
  else if (v3_tuid_match(iid, v3_plugin_view_content_scale_iid))
    slot = &mScale;
  else if (v3_tuid_match(iid, v3_timer_handler_iid))
    slot = &mTimer;
  else if (v3_tuid_match(iid, v3_event_handler_iid))
    slot = &mEvents;
  *obj = slot;
  if (!slot)
    return V3_NO_INTERFACE;
  Ref();
  return V3_OK;
}

uint32_t View::Unref()
{
  const uint32_t left = --mRefs;
  if (left == 0)
    delete this;
  return left;
}

v3_result View::Attached(void* parent, const char* platformType)
{
  if (!parent || !IsX11(platformType) || mBridge.GetUI())
    return V3_FALSE;
  if (!mBridge.OpenX11(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent))))
    return V3_FALSE;
  StartRunLoop();
  return V3_OK;
}

v3_result View::Removed()
{
  StopRunLoop();
  if (!mBridge.GetUI())
    return V3_FALSE;
  mBridge.CloseWindow();
  mController.KeepEditorSize(mBridge.SizeForState());
  return V3_OK;
}

v3_result View::GetSize(v3_view_rect* rect) const
{
  if (!rect)
    return V3_INVALID_ARG;
  int width = 0, height = 0;
  mBridge.ViewSize(width, height);
  *rect = {0, 0, width, height};
  return V3_OK;
}

v3_result View::OnSize(v3_view_rect* rect)
{
  if (!rect)
    return V3_INVALID_ARG;
  // Also the host's answer to the editor's own resize_view, at the size the editor already has.
  mBridge.SetViewSize(rect->right - rect->left, rect->bottom - rect->top);
  return V3_OK;
}

v3_result View::CheckSizeConstraint(v3_view_rect* rect) const
{
  if (!rect)
    return V3_INVALID_ARG;
  int width = rect->right - rect->left, height = rect->bottom - rect->top;
  mBridge.AdjustViewSize(width, height);
  rect->right = rect->left + width;
  rect->bottom = rect->top + height;
  return V3_OK;
}

v3_result View::SetFrame(v3_plugin_frame** frame)
{
  if (frame == mFrame)
    return V3_OK;
  StopRunLoop();
  ReleaseFrame();
  if (frame)
  {
    v3_cpp_obj_ref(frame);
    mFrame = frame;
    v3_run_loop** loop = nullptr;
    if (v3_cpp_obj_query_interface(frame, v3_run_loop_iid, &loop) == V3_OK && loop)
      mRunLoop = loop;
  }
  // A host may hand the frame over after attaching the view.
  if (mBridge.GetUI())
    StartRunLoop();
  return V3_OK;
}

bool View::RequestResize(int width, int height)
{
  if (!mFrame)
    return false;
  v3_view_rect rect = {0, 0, width, height};
  return v3_cpp_obj(mFrame)->resize_view(mFrame, Interface(), &rect) == V3_OK;
}

void View::StartRunLoop()
{
  if (!mRunLoop)
    return;
  if (!mTimerRegistered)
  {
    auto** handler = reinterpret_cast<v3_timer_handler**>(&mTimer);
    mTimerRegistered = v3_cpp_obj(mRunLoop)->register_timer(mRunLoop, handler, kTimerPeriodMs) == V3_OK;
  }
  const int fd = mBridge.WindowEventFd();
  if (!mEventsRegistered && fd >= 0)
  {
    auto** handler = reinterpret_cast<v3_event_handler**>(&mEvents);
    mEventsRegistered = v3_cpp_obj(mRunLoop)->register_event_handler(mRunLoop, handler, fd) == V3_OK;
  }
}

void View::StopRunLoop()
{
  if (mEventsRegistered)
    v3_cpp_obj(mRunLoop)->unregister_event_handler(mRunLoop, reinterpret_cast<v3_event_handler**>(&mEvents));
  if (mTimerRegistered)
    v3_cpp_obj(mRunLoop)->unregister_timer(mRunLoop, reinterpret_cast<v3_timer_handler**>(&mTimer));
  mEventsRegistered = false;
  mTimerRegistered = false;
}

void View::ReleaseFrame()
{
  if (mRunLoop)
    v3_cpp_obj_unref(mRunLoop);
  if (mFrame)
    v3_cpp_obj_unref(mFrame);
  mRunLoop = nullptr;
  mFrame = nullptr;
}

} // namespace

v3_plugin_view** CreateView(ParameterModel& model, ViewController& controller, v3_funknown** owner)
{
  auto* view = new (std::nothrow) View(model, controller, owner);
  return view ? view->Interface() : nullptr;
}

} // namespace vst3
} // namespace zelvarin

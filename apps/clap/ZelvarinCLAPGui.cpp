/*
 * Carries the CLAP host's gui and timer calls to one Gui per plug-in instance, and the editor's
 * actions back to the host. The function tables find the Gui through From() and forward to it; Gui
 * in turn drives an EngineEditorBridge, which calls back through BridgeHost. The host's order
 * matters: Init() fetches its extensions, Create() makes the bridge, SetParent() opens the window
 * and starts the timer, and OnTimer() then keeps the editor running. Edits go into a ring in
 * QueueEdit() and leave it in SendQueuedEdits(), so the two sides share just the slots and two
 * atomic positions.
 */
#include "ZelvarinCLAPGui.h"

#include "EngineEditorBridge.h"
#include "ZelvarinCLAP.h"
#include "ZelvarinConfig.h"

#include <algorithm>
#include <cstring>

namespace zelvarin {
namespace clap {
namespace {

// The editor's frame ticks come from the host's timer: 60 a second are asked of the toolkit, so the timer
// runs at about that rate. The timer reads the window's events too: the CLAP headers at hand have no
// extension for watching the X connection's descriptor.
constexpr uint32_t kTimerPeriodMs = 16;

// A host's size in pixels, limited to what the editor's arithmetic takes.
int Pixels(uint32_t size) { return static_cast<int>(std::min<uint32_t>(size, 1u << 20)); }

// Declared ahead because the lambdas in the tables below call it; the body stands at the end, in
// the same unnamed namespace.
Gui& From(const clap_plugin_t* plugin);

const clap_plugin_gui_t kGuiExtension = {
  [](const clap_plugin_t*, const char* api, bool isFloating) {
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !isFloating;
  },
  [](const clap_plugin_t*, const char** api, bool* isFloating) {
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
  },
  [](const clap_plugin_t* p, const char* api, bool isFloating) { return From(p).Create(api, isFloating); },
  [](const clap_plugin_t* p) { From(p).Destroy(); },
  [](const clap_plugin_t* p, double scale) { return From(p).SetScale(scale); },
  [](const clap_plugin_t* p, uint32_t* width, uint32_t* height) { return From(p).GetSize(width, height); },
  // The editor resizes itself by its corner and asks the host (request_resize); it does not ask the host to drive
  // its size. A host that sets a size all the same gets the nearest one the editor takes, at its aspect ratio.
  [](const clap_plugin_t*) { return false; },
  [](const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
    *hints = {false, false, true, static_cast<uint32_t>(kEditorWidth), static_cast<uint32_t>(kEditorHeight)};
    return true;
  },
  [](const clap_plugin_t* p, uint32_t* width, uint32_t* height) { return From(p).AdjustSize(width, height); },
  [](const clap_plugin_t* p, uint32_t width, uint32_t height) { return From(p).SetSize(width, height); },
  [](const clap_plugin_t* p, const clap_window_t* window) { return From(p).SetParent(window); },
  [](const clap_plugin_t*, const clap_window_t*) { return false; },
  [](const clap_plugin_t*, const char*) {},
  [](const clap_plugin_t* p) { return From(p).Show(); },
  [](const clap_plugin_t* p) { return From(p).Hide(); },
};

const clap_plugin_timer_support_t kTimerExtension = {
  [](const clap_plugin_t* p, clap_id timerId) { From(p).OnTimer(timerId); },
};

} // namespace

// Nested in Gui so that it can reach the private mEngine. Begin and end carry 0.0 as a filler:
// SendQueuedEdits() reads the value of kValue edits alone.
class Gui::BridgeHost final : public EngineEditorBridge::Host
{
public:
  explicit BridgeHost(Gui& gui) : mGui(gui) {}
  void BeginEdit(int index) override { mGui.QueueEdit(EditKind::kBegin, index, 0.0); }
  void PerformEdit(int index, double value) override { mGui.QueueEdit(EditKind::kValue, index, value); }
  void EndEdit(int index) override { mGui.QueueEdit(EditKind::kEnd, index, 0.0); }
  bool RequestResize(int width, int height) override { return mGui.RequestResize(width, height); }
  double Meter() const override { return mGui.mEngine.Meter(); }

private:
  Gui& mGui;
};

// The host pointer is merely stored here. CLAP lets a plug-in ask for host extensions from its
// init on, hence the separate Init().
Gui::Gui(Engine& engine, const clap_host_t* host)
  : mEngine(engine), mHost(host), mBridgeHost(std::make_unique<BridgeHost>(*this))
{
}

// Defined here, where BridgeHost and EngineEditorBridge are complete types, as their unique_ptrs
// require. After Destroy() the members go in reverse order, so mBridge is gone before the
// mBridgeHost it was given.
Gui::~Gui() { Destroy(); }

void Gui::Init()
{
  auto ext = [this](const char* id) { return mHost->get_extension(mHost, id); };
  mHostGui = static_cast<const clap_host_gui_t*>(ext(CLAP_EXT_GUI));
  mHostParams = static_cast<const clap_host_params_t*>(ext(CLAP_EXT_PARAMS));
  mHostTimers = static_cast<const clap_host_timer_support_t*>(ext(CLAP_EXT_TIMER_SUPPORT));
}

const void* Gui::Extension(const char* id) const
{
  // Without the host's timers the editor would never draw: no gui then.
  if (std::strcmp(id, CLAP_EXT_GUI) == 0)
    return mHostTimers ? &kGuiExtension : nullptr;
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
    return &kTimerExtension;
  return nullptr;
}

// mSize counts until the first Create() hands it to the bridge; from then on the bridge holds the
// size, even while no window is open.
EditorSize Gui::Size() const { return mBridge ? mBridge->SizeForState() : mSize; }

void Gui::StateRestored(const EditorSize& size)
{
  if (mBridge)
    mBridge->RestoreSize(size);
  else
    mSize = size;
}

bool Gui::Create(const char* api, bool isFloating)
{
  if (mCreated || !mHostTimers || !api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || isFloating)
    return false;
  // Destroy() keeps the bridge, so a second Create() skips this and the editor comes back with the
  // size it had.
  if (!mBridge)
  {
    mBridge = std::make_unique<EngineEditorBridge>(mEngine, *mBridgeHost);
    mBridge->RestoreSize(mSize);
  }
  mCreated = true;
  return true;
}

void Gui::Destroy()
{
  // The flag is set by SetParent() alone, which needs a Create() that found mHostTimers, so the
  // pointer is not null here. The timer stops before the window closes, and clearing the flag
  // makes OnTimer() ignore a late tick.
  if (mTimerRegistered)
    mHostTimers->unregister_timer(mHost, mTimer);
  mTimerRegistered = false;
  if (mBridge)
    mBridge->CloseWindow();
  mCreated = false;
}

bool Gui::GetSize(uint32_t* width, uint32_t* height) const
{
  if (!mBridge)
    return false;
  int w = 0, h = 0;
  mBridge->ViewSize(w, h);
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

bool Gui::SetScale(double scale) { return mBridge && mBridge->SetContentScale(static_cast<float>(scale)); }

bool Gui::AdjustSize(uint32_t* width, uint32_t* height) const
{
  if (!mBridge)
    return false;
  // The cap keeps the conversion to int in range: 4294967295 becomes 1048576 instead of a negative
  // size.
  int w = Pixels(*width), h = Pixels(*height);
  mBridge->AdjustViewSize(w, h);
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

bool Gui::SetSize(uint32_t width, uint32_t height)
{
  return mBridge && mBridge->SetViewSize(Pixels(width), Pixels(height));
}

bool Gui::SetParent(const clap_window_t* window)
{
  // mCreated implies a bridge, so the last test may dereference it. An editor that already has its
  // UI refuses another parent until Destroy().
  if (!mCreated || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0 || mBridge->GetUI())
    return false;
  if (!mBridge->OpenX11(window->x11))
    return false;
  mTimerRegistered = mHostTimers->register_timer(mHost, kTimerPeriodMs, &mTimer);
  return true;
}

bool Gui::Show() { return mBridge && mBridge->GetUI(); }

bool Gui::Hide() { return mBridge && mBridge->GetUI(); }

void Gui::OnTimer(clap_id timerId)
{
  if (mTimerRegistered && timerId == mTimer && mBridge)
    mBridge->Idle();
}

void Gui::QueueEdit(EditKind kind, int index, double value)
{
  const uint32_t write = mWritePos.load(std::memory_order_relaxed);
  // The positions count up without being reduced; the unsigned difference is the number of waiting
  // edits. With write 130 and read 2 it is 128, so the ring is full. It stays right when the
  // counters wrap, since 128 divides 2^32. The acquire pairs with the reader's release, so a slot
  // is reused only after it has been read.
  if (write - mReadPos.load(std::memory_order_acquire) < kRingSize)
  {
    mRing[write % kRingSize] = {kind, index, value};
    // Published after the slot is filled; the release makes the whole edit visible to a reader
    // that sees the new position.
    mWritePos.store(write + 1, std::memory_order_release);
  }
  // Asked for even when the edit was dropped: a host that is not processing would otherwise have
  // no cause to empty the ring.
  if (mHostParams && mHostParams->request_flush)
    mHostParams->request_flush(mHost);
}

bool Gui::RequestResize(int width, int height)
{
  return mHostGui && mHostGui->request_resize &&
         mHostGui->request_resize(mHost, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

void Gui::SendQueuedEdits(const clap_output_events_t* out)
{
  uint32_t read = mReadPos.load(std::memory_order_relaxed);
  // Edits queued after this load wait for the next call, which bounds the loop.
  const uint32_t write = mWritePos.load(std::memory_order_acquire);
  for (; read != write; ++read)
  {
    const Edit& edit = mRing[read % kRingSize];
    bool sent = false;
    if (edit.kind == EditKind::kValue)
    {
      clap_event_param_value_t event = {};
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      event.param_id = ParamId(edit.index);
      // -1 is CLAP's wildcard: the value is meant for the parameter as a whole, not for one note,
      // port, channel or key.
      event.note_id = -1;
      event.port_index = event.channel = event.key = -1;
      event.value = edit.value;
      sent = out->try_push(out, &event.header);
    }
    else
    {
      clap_event_param_gesture_t event = {};
      const uint16_t type =
        edit.kind == EditKind::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
      event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
      event.param_id = ParamId(edit.index);
      sent = out->try_push(out, &event.header);
    }
    // Leaving by break skips the increment, so the refused edit stays first in line. With read 5,
    // write 8 and a refusal at 6, mReadPos becomes 6 and the next call resumes there, keeping
    // begin, values and end in order.
    if (!sent)
      break; // the host's list is full: the rest goes with the next block
  }
  // One store after the loop gives all the sent slots back to the writer together.
  mReadPos.store(read, std::memory_order_release);
}

namespace {
Gui& From(const clap_plugin_t* plugin) { return PluginGui(plugin); }
} // namespace

} // namespace clap
} // namespace zelvarin

#pragma once
// The CLAP plug-in's editor: the gui extension on X11 (embedded, not floating), driven by the host's timers,
// over the editor bridge; the host may set its scale and resize it. The editor's gestures and values travel to the host as parameter events through a
// single-producer single-consumer ring: the main thread writes it, process() or flush() reads it.

#include "Engine.h"

#include <clap/events.h>
#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include <clap/plugin.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zelvarin {

class EngineEditorBridge;

namespace clap {

class Gui
{
public:
  // Main thread. The editor itself is made when the host creates the gui.
  Gui(Engine& engine, const clap_host_t* host);
  ~Gui();
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // Main thread, in the plug-in's init: the host's extensions.
  void Init();

  // The editor's size and scale as the state keeps them, and a restored one. Main thread.
  EditorSize Size() const;
  void StateRestored(const EditorSize& size);

  // The gui and timer-support extensions, or null. Any thread.
  const void* Extension(const char* id) const;

  // Audio thread (or the main thread in flush while not processing): the editor's gestures and values since
  // the last call, as events for the host. No lock, no allocation.
  void SendQueuedEdits(const clap_output_events_t* out);

  // ---- The gui extension and the timer (main thread) ----
  bool Create(const char* api, bool isFloating);
  void Destroy();
  bool GetSize(uint32_t* width, uint32_t* height) const;
  // The host's content scale, in place of the X server's dpi.
  bool SetScale(double scale);
  // The host's resizing: the editor scales, keeping its aspect ratio within its scale limits.
  bool AdjustSize(uint32_t* width, uint32_t* height) const;
  bool SetSize(uint32_t width, uint32_t height);
  bool SetParent(const clap_window_t* window);
  bool Show();
  bool Hide();
  void OnTimer(clap_id timerId);

  // From the editor (main thread): an edit to send.
  enum class EditKind : uint16_t
  {
    kBegin,
    kValue,
    kEnd
  };
  void QueueEdit(EditKind kind, int index, double value);
  bool RequestResize(int width, int height);

private:
  class BridgeHost;
  struct Edit
  {
    EditKind kind;
    int index;
    double value;
  };
  // Enough for a fast drag between two blocks; an edit that finds the ring full is dropped (the Engine
  // already has the value, the host misses it until the next one).
  static constexpr uint32_t kRingSize = 128;

  Engine& mEngine;
  const clap_host_t* mHost;
  const clap_host_gui_t* mHostGui = nullptr;
  const clap_host_params_t* mHostParams = nullptr;
  const clap_host_timer_support_t* mHostTimers = nullptr;
  std::unique_ptr<BridgeHost> mBridgeHost;
  std::unique_ptr<EngineEditorBridge> mBridge; // made at the first create, kept for the instance's life
  EditorSize mSize;                            // until the editor exists
  bool mCreated = false;
  bool mTimerRegistered = false;
  clap_id mTimer = 0;

  Edit mRing[kRingSize];
  std::atomic<uint32_t> mWritePos{0}; // main thread writes
  std::atomic<uint32_t> mReadPos{0};  // audio thread writes
};

// The Gui of a plug-in instance (the plug-in defines it). Any thread.
Gui& PluginGui(const clap_plugin_t* plugin);

} // namespace clap
} // namespace zelvarin

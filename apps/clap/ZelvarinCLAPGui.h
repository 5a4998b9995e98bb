#pragma once
// The CLAP plug-in's editor side: the gui extension on X11 with the host's timers, and the editor's edits
// on their way to the host as parameter events.

#include "Engine.h"

#include <clap/events.h>
#include <clap/host.h>

namespace zelvarin {
namespace clap {

class Gui
{
public:
  // Main thread.
  Gui(Engine& engine, const clap_host_t* host) : mEngine(engine), mHost(host) {}
  void Init() {}

  // The editor's size and scale as the state keeps them. Main thread.
  EditorSize Size() const { return mSize; }
  void StateRestored(const EditorSize& size) { mSize = size; }

  // The gui and timer-support extensions, or null. Any thread.
  const void* Extension(const char* id) const
  {
    (void)id;
    return nullptr;
  }

  // Audio thread (or the main thread in flush while inactive): the editor's gestures and values since the
  // last call, as events for the host. No lock, no allocation.
  void SendQueuedEdits(const clap_output_events_t* out) { (void)out; }

private:
  [[maybe_unused]] Engine& mEngine;
  [[maybe_unused]] const clap_host_t* mHost;
  EditorSize mSize;
};

} // namespace clap
} // namespace zelvarin

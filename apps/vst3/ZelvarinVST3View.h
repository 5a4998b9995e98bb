#pragma once
// The VST3 plug-in's editor: the view interface on X11 ("X11EmbedWindowID"), embedded in the host's window and
// driven by the host's run loop (a timer for the frame ticks, an event handler on the X connection), over the
// editor bridge. The host may set the content scale and resize the view; the editor then scales, keeping
// its aspect ratio. The editor shows and edits the edit controller's parameter model; its edits go to the
// host through the controller's component handler, and from there to the processor as the host's parameter
// changes.
//
// Threads: every call here belongs to the host's user-interface (main) thread.

#include "ParameterModel.h"

#include <travesty/base.h>
#include <travesty/view.h>

namespace zelvarin {
namespace vst3 {

// What the view asks of the edit controller that made it. User-interface thread.
class ViewController
{
public:
  // An edit gesture on a user parameter and its values in real units (already set on the model).
  virtual void BeginEdit(int index) = 0;
  virtual void PerformEdit(int index, double value) = 0;
  virtual void EndEdit(int index) = 0;
  // The gain-reduction meter to show, 0 to 1.
  virtual double Meter() const = 0;
  // The editor's size and scale as the stored state keeps them, and the one to keep after the editor closed.
  virtual EditorSize StoredEditorSize() const = 0;
  virtual void KeepEditorSize(const EditorSize& size) = 0;

protected:
  ~ViewController() = default;
};

// A new view over the controller's parameter model, with a count of 1. It holds a reference on `owner` (an
// interface of the controller's object) for its life, so that `model` and `controller` outlive it. Null
// when out of memory. Allocates.
v3_plugin_view** CreateView(ParameterModel& model, ViewController& controller, v3_funknown** owner);

} // namespace vst3
} // namespace zelvarin

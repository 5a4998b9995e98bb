#pragma once
// The editor on an Engine, for the plug-in formats whose host embeds the editor in a window of its own (CLAP's
// gui, VST3's IPlugView): the editor's edits set the Engine's parameters and go to the host through the
// format's adapter; the Engine's parameters (as the host or a restored state left them) and its meter reach
// the controls on the editor's frame ticks.
//
// Threads: everything here runs on the host's user-interface (main) thread; the Engine's parameters may be
// changed meanwhile from any thread.

#include "Engine.h"
#include "IGEditorDelegate.h"

namespace zelvarin {

class EngineEditorBridge final : public iplug::IGEditorDelegate
{
public:
  // What the format's adapter does with the editor's requests. User-interface thread.
  class Host
  {
  public:
    virtual ~Host() = default;
    // An edit gesture on a parameter, and its values in real units (already set on the Engine).
    virtual void BeginEdit(int index) = 0;
    virtual void PerformEdit(int index, double value) = 0;
    virtual void EndEdit(int index) = 0;
    // The editor asks for its window to be this many pixels. Returns whether the host agreed.
    virtual bool RequestResize(int width, int height) = 0;
    // The gain-reduction meter to show, 0 to 1: the processing Engine's, as the adapter hears it.
    virtual double Meter() const = 0;
  };

  // Allocates. The editor is not open yet.
  // The parameters are an Engine's, or a controller's model of them (ParameterModel) where the Engine that
  // processes lives elsewhere.
  EngineEditorBridge(ParameterModel& params, Host& host);
  ~EngineEditorBridge() override;

  // Opens the editor inside the host's X11 window (`parent`, the window id). Returns the editor's window id,
  // or 0 when none could be opened. Where the X server's dpi gives the window another size than ViewSize
  // said before, the host is asked for the new size. Allocates.
  unsigned long OpenX11(unsigned long parent);
  // The host's timer: window events, and on a due frame tick the Engine's values to the controls and a redraw.
  void Idle() { EditorHostIdle(); }
  // The descriptor of the open editor's connection to the X server, -1 when none. A host's run loop that
  // watches it calls HandleWindowEvents when it turns readable; the frame ticks stay with Idle.
  int WindowEventFd() const;
  void HandleWindowEvents();
  // The editor's window size in pixels: the open editor's, else what it opens at.
  void ViewSize(int& width, int& height) const;

  // The host's content scale (pixels per editor unit at draw scale 1) in place of the X server's dpi, kept
  // for later openings; an open editor's window follows and the host is asked for the new size. Returns
  // whether the scale was taken (0.5 to 4).
  bool SetContentScale(float scale);
  // Resizing by the host: the editor changes its draw scale as its corner handle does, so it keeps its
  // aspect ratio and its scale limits. AdjustViewSize turns a size into the largest one the editor can take
  // that fits in it (its smallest when none fits); SetViewSize takes the editor there, open or not, and
  // returns whether that is the size asked.
  void AdjustViewSize(int& width, int& height) const;
  bool SetViewSize(int width, int height);

  // The editor's size and scale as the stored state keeps them, and a restored one.
  zelvarin::EditorSize SizeForState() const;
  void RestoreSize(const zelvarin::EditorSize& size);

  // ---- From the toolkit ----
  void OnIdle() override;
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void SendParameterValueFromUI(int paramIdx, double normalisedValue) override;
  bool EditorResizeFromUI(int viewWidth, int viewHeight) override;

private:
  // The size in editor units, the draw scale and the screen scale that the editor has, or opens with.
  struct Geometry
  {
    int width;
    int height;
    float scale;
    float screenScale;
  };
  Geometry CurrentGeometry() const;

  ParameterModel& mParams;
  Host& mHost;
  bool mHostResizing = false;    // the host sets the size: no request back to it
  double mShown[kNumUserParams]; // the Engine's values last handed to the controls
};

} // namespace zelvarin

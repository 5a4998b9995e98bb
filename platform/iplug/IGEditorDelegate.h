#pragma once
// The editor side of a plug-in: it owns the hand-over of values to an editor that the user-interface thread
// may create and destroy at any moment, and the editor's size and scale while no editor exists.

#include "IEditorDelegate.h"
#include "IEditorView.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace iplug {

class IGEditorDelegate : public IEditorDelegate
{
public:
  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  // Any thread, several at once (audio, host timer, state restore). The value goes into the parameter's
  // hand-over slot without a lock and without allocation; the user-interface thread passes it on to the
  // controls of an open editor. The caller never touches an editor object.
  void SendParamValueToEditor(int paramIdx, double value, bool normalised) override;

  // User-interface thread: the latest value handed over for paramIdx since the last call, if any.
  // Returns false when nothing new arrived. The value is in real units when `normalised` is false.
  bool TakeParamValueForEditor(int paramIdx, double& value, bool& normalised);
  // User-interface thread: forget every pending value (values sent while no editor was open are dropped).
  void DiscardParamValuesForEditor();

  // The editor's size and scale, remembered while no editor is open.
  struct EditorSize
  {
    int32_t width = 0;
    int32_t height = 0;
    float scale = 0.0f;
  };
  EditorSize GetRememberedEditorSize() const { return mEditorSize; }
  void SetRememberedEditorSize(const EditorSize& size) { mEditorSize = size; }

  // The editor's size as the stored state sees it: the open editor's live width, height and draw scale,
  // else the remembered record. User-interface or host thread.
  EditorSize GetEditorSizeForState() const;
  // A restored size: applied at once to an open editor when width, height and scale are all non-zero
  // (otherwise the editor keeps its size), remembered for the next opening when no editor is open.
  void ApplyEditorSizeFromState(const EditorSize& size);

  // The screen scale the host sets (its content scale), for the open editor and every one opened later, in
  // place of the platform's reading. Hosts use 1 to 3; a scale outside 0.5 .. 4 (zero, negative, not a
  // number, or a window wider than any screen) is refused and changes nothing. Returns whether it was
  // taken. User-interface thread.
  bool SetHostScreenScale(float scale);
  // The host's screen scale, 0 while the host has set none.
  float GetHostScreenScale() const { return mHostScreenScale; }

  // Whether an editor is open, and its live size (user-interface thread, or the host's thread while the
  // user-interface thread is not changing the editor).
  virtual bool EditorIsOpen() const { return mView != nullptr; }
  virtual EditorSize GetOpenEditorSize() const;
  virtual void ResizeOpenEditor(const EditorSize& size);

  // ---- The editor's life (user-interface thread) ----

  // Makes a new, empty graphics object each time the editor opens. Allocates.
  using EditorFactory = std::function<std::unique_ptr<IEditorView>()>;
  // Attaches the controls to a freshly opened graphics object. Allocates.
  using LayoutFunction = std::function<void(igraphics::IGraphics* pGraphics)>;
  void SetEditorFactory(EditorFactory factory) { mMakeGraphicsFunc = std::move(factory); }
  void SetLayoutFunction(LayoutFunction layout) { mLayoutFunc = std::move(layout); }
  bool HasEditorFactory() const { return static_cast<bool>(mMakeGraphicsFunc); }

  // Opens the editor: the factory makes the graphics object, the host's screen scale (if set) and a
  // remembered size and scale are applied, the platform window is created inside `parent` (may be null) and
  // the layout runs. Values handed over while no editor was open are dropped. Returns the native window
  // handle, or nullptr when no editor could be opened (no factory, or no platform window). Allocates.
  void* OpenWindow(void* parent, EEditorParentKind kind = EEditorParentKind::Default);
  // While OpenWindow runs the factory: the kind of parent the editor will open in, for the toolkit to make
  // the matching backend. Default otherwise.
  EEditorParentKind OpeningParentKind() const { return mOpeningParentKind; }
  // Remembers the editor's width, height and scale, then destroys the graphics object with its controls.
  void CloseWindow();
  // The open editor's graphics object, or nullptr.
  igraphics::IGraphics* GetUI() const { return mView ? mView->AsGraphics() : nullptr; }
  // The host's periodic call while the editor is open (a host adapter passes it on): the editor's window
  // events and, when due, a frame tick. Nothing without an open editor.
  void EditorHostIdle()
  {
    if (mView)
      mView->HostIdle();
  }

  // Called by the open editor on every frame tick before it draws: passes the values handed over since the
  // last tick to the bound controls (latest value per parameter), normalised through each parameter's shape,
  // then tells the plug-in through OnParamChangeUI. A hook for idle work runs first.
  void OnEditorFrameTick();
  // Idle work of the user-interface thread while an editor is open, run at the start of each frame tick.
  // Host adapters may hook their own queue draining in here.
  virtual void OnIdle() {}

  // ---- From the editor towards the plug-in and the host (user-interface thread) ----

  // An edit gesture on a parameter begins and ends (the host's touch state). Host adapters override these.
  virtual void BeginInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  virtual void EndInformHostOfParamChange(int paramIdx) { (void)paramIdx; }
  // An edit from the editor, as a normalised value. Without a host: sets the parameter and notifies the
  // plug-in.
  virtual void SendParameterValueFromUI(int paramIdx, double normalisedValue);
  // The editor asks the host to resize its window to these pixels. Returns whether the host did.
  virtual bool EditorResizeFromUI(int viewWidth, int viewHeight)
  {
    (void)viewWidth;
    (void)viewHeight;
    return true;
  }
  // Reports the window size (width x scale by height x scale, truncated) to the host whenever it differs
  // from the size last reported.
  void ReportEditorViewSize(int viewWidth, int viewHeight);
  // The natural size, before anything is reported. Construction only.
  void SetInitialEditorViewSize(int viewWidth, int viewHeight)
  {
    mReportedWidth = viewWidth;
    mReportedHeight = viewHeight;
  }
  // The window size last reported to the host: the editor's natural size until a change is reported.
  void GetLastReportedEditorViewSize(int& viewWidth, int& viewHeight) const
  {
    viewWidth = mReportedWidth;
    viewHeight = mReportedHeight;
  }

  // Modifier keys offered to the host with a mouse press.
  enum EHostModifiers : uint32_t
  {
    kHostModShift = 1u << 0,
    kHostModControl = 1u << 1,
    kHostModAlt = 1u << 2,
    kHostModRightButton = 1u << 3,
  };
  // A mouse press on a control bound to paramIdx is offered to the host first, with the parameter's host
  // identifier (index + 1 as text) and the modifiers held. Returns true when the host takes the press; the
  // control then does not see it. No host: never taken.
  virtual bool OfferMouseDownToHost(int paramIdx, const char* hostParamId, uint32_t modifiers)
  {
    (void)paramIdx;
    (void)hostParamId;
    (void)modifiers;
    return false;
  }

  // The host asks that the controls of a parameter be marked: the parameter named by its host identifier
  // text (index + 1), on or off, colour code 0 red, 1 blue, 2 green, 3 yellow (others keep the last colour).
  // Without an open editor nothing happens.
  void SetHostHighlight(const char* hostParamId, bool highlighted, int colourCode);

private:
  // A value and its kind must arrive together, whichever writers race: each kind has its own value word,
  // and one sequence word both counts the deliveries and names the kind of the latest (its lowest bit, 1 =
  // normalised). A writer stores its value word, then publishes in the sequence word; a reader that sees a
  // kind reads that kind's word, which never holds a value of the other kind.
  struct Slot
  {
    std::atomic<double> realValue{0.0};
    std::atomic<double> normalisedValue{0.0};
    std::atomic<uint32_t> sequence{0}; // 2 x deliveries, + 1 when the latest value is normalised
  };
  std::unique_ptr<Slot[]> mSlots;
  std::unique_ptr<uint32_t[]> mSeenSequence; // user-interface thread only
  EditorSize mEditorSize;
  float mHostScreenScale = 0.0f;

  EditorFactory mMakeGraphicsFunc;
  LayoutFunction mLayoutFunc;
  std::unique_ptr<IEditorView> mView;
  EEditorParentKind mOpeningParentKind = EEditorParentKind::Default;
  int mReportedWidth = 0;
  int mReportedHeight = 0;
};

} // namespace iplug

#pragma once
// The editor side of a plug-in: it owns the hand-over of values to an editor that the user-interface thread
// may create and destroy at any moment, and the editor's size and scale while no editor exists.

#include "IEditorDelegate.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace iplug {

class IGEditorDelegate : public IEditorDelegate
{
public:
  explicit IGEditorDelegate(int nParams);
  ~IGEditorDelegate() override;

  // Any thread. The value goes into the parameter's hand-over slot (one atomic word written without waiting);
  // the user-interface thread passes it on to the controls of an open editor. The caller never touches an
  // editor object.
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

  // Whether an editor is open, and its live size. Overridden where a graphics toolkit is present.
  virtual bool EditorIsOpen() const { return false; }
  virtual EditorSize GetOpenEditorSize() const { return mEditorSize; }
  virtual void ResizeOpenEditor(const EditorSize& size) { (void)size; }

private:
  struct Slot
  {
    std::atomic<double> value{0.0};
    std::atomic<bool> normalised{false};
    std::atomic<uint32_t> sequence{0};  // counts deliveries; bumped after value and flag are stored
  };
  std::unique_ptr<Slot[]> mSlots;
  std::unique_ptr<uint32_t[]> mSeenSequence;  // user-interface thread only
  EditorSize mEditorSize;
};

} // namespace iplug

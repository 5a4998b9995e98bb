#pragma once
// What the editor side of a plug-in needs from an open editor, whatever toolkit draws it. The graphics
// toolkit's graphics object implements it; the framework layer itself knows no drawing code.
//
// Threads: every operation belongs to the user-interface thread.

namespace iplug {

namespace igraphics {
class IGraphics;
}

class IEditorView
{
public:
  virtual ~IEditorView() = default;

  // The toolkit object behind this view.
  virtual igraphics::IGraphics* AsGraphics() = 0;

  // Size in editor units and the draw scale that maps them to the window.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual float GetDrawScale() const = 0;
  // Limits width, height and scale to the editor's limits; asks the platform window to follow.
  virtual void Resize(int width, int height, float scale) = 0;

  // Creates the platform window (inside `parent` where the platform has such a thing). Returns the native
  // window handle, or nullptr when no window could be made. Allocates.
  virtual void* OpenWindow(void* parent) = 0;
  virtual void CloseWindow() = 0;

  // A value for the controls bound to paramIdx, already normalised. A control held by the mouse ignores it.
  virtual void SetControlValueFromDelegate(int paramIdx, double normalisedValue) = 0;
  // The host's highlight of the controls bound to paramIdx (colour code 0 red, 1 blue, 2 green, 3 yellow).
  virtual void SetControlHighlight(int paramIdx, bool highlighted, int colourCode) = 0;
};

} // namespace iplug

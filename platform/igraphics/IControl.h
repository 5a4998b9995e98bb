#pragma once
// The base of every control of the graphics toolkit: a rectangle in editor units, an optional parameter
// binding, a normalised value, dirty tracking for redraw, mouse handlers and the host's highlight mark.
//
// Threads: user-interface thread only. Controls are created by a layout function and owned by the graphics
// object that they are attached to.

#include "IGraphicsStructs.h"

#include <functional>
#include <string>

namespace iplug {

class IParam;
class IGEditorDelegate;

namespace igraphics {

class IGraphics;

constexpr int kNoParameter = -1;
constexpr int kNoTag = -1;

class IControl
{
public:
  using IActionFunction = std::function<void(IControl* pCaller)>;

  explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter, IActionFunction actionFunc = nullptr);
  virtual ~IControl() = default;
  IControl(const IControl&) = delete;
  IControl& operator=(const IControl&) = delete;

  // Draws the control into the graphics object's current frame.
  virtual void Draw(IGraphics& g) = 0;

  // Mouse handlers, coordinates in editor units. The graphics object routes the events (see IGraphics).
  virtual void OnMouseDown(float x, float y, const IMouseMod& mod)
  {
    (void)x;
    (void)y;
    (void)mod;
  }
  virtual void OnMouseUp(float x, float y, const IMouseMod& mod)
  {
    (void)x;
    (void)y;
    (void)mod;
  }
  virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
  {
    (void)x;
    (void)y;
    (void)dX;
    (void)dY;
    (void)mod;
  }
  virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod)
  {
    (void)x;
    (void)y;
    (void)mod;
  }
  virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
  {
    (void)x;
    (void)y;
    (void)mod;
    (void)d;
  }
  virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
  virtual void OnMouseOut();
  // The toolkit's text entry, opened by this control, was committed with this text.
  virtual void OnTextEntryCompletion(const char* text) { (void)text; }
  // Called once the control is in a graphics object.
  virtual void OnAttached() {}
  // The draw scale changed.
  virtual void OnRescale() {}

  // A value from the plug-in side (host, automation, meter). Ignored while the mouse holds this control;
  // otherwise a changed value is stored and the control is marked for redraw.
  virtual void SetValueFromDelegate(double normalisedValue);
  // A complete edit by the user outside a mouse gesture (text entry, wheel): begins the host's edit
  // gesture, sets and sends the value, ends the gesture.
  void SetValueFromUserInput(double normalisedValue);

  // Stores the value, limited to 0..1 and, for a stepped parameter, snapped to the nearest step.
  void SetValue(double normalisedValue);
  double GetValue() const { return mValue; }

  int GetParamIdx() const { return mParamIdx; }
  // The bound parameter's record, or nullptr.
  const IParam* GetParam() const;

  // Marks the control for redraw; with triggerAction, the value is sent to the bound parameter and the
  // action function runs (the user changed the control).
  void SetDirty(bool triggerAction = true);
  bool IsDirty() const { return mDirty; }
  void ClearDirty() { mDirty = false; }
  // The area that a redraw of this control covers, in editor units.
  virtual IRECT GetDirtyRECT() const { return mRECT; }

  const IRECT& GetRECT() const { return mRECT; }
  void SetRECT(const IRECT& r) { mRECT = r; }
  // The hit area for the mouse.
  const IRECT& GetTargetRECT() const { return mTargetRECT; }
  void SetTargetRECT(const IRECT& r) { mTargetRECT = r; }
  virtual bool IsHit(float x, float y) const { return mTargetRECT.Contains(x, y); }

  bool GetIgnoreMouse() const { return mIgnoreMouse; }
  void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
  bool IsHidden() const { return mHidden; }
  void Hide(bool hide);
  bool GetMouseIsOver() const { return mMouseIsOver; }
  // A double-click arrives as one more mouse-down (switches).
  bool GetDblAsSingleClick() const { return mDblAsSingleClick; }

  void SetActionFunction(IActionFunction func) { mActionFunc = std::move(func); }
  const IActionFunction& GetActionFunction() const { return mActionFunc; }

  int GetTag() const { return mTag; }
  const std::string& GetGroup() const { return mGroup; }

  // The host's highlight: colour code 0 red, 1 blue, 2 green, 3 yellow; any other code keeps the colour.
  void SetHighlight(bool highlighted, int colourCode);
  bool IsHighlighted() const { return mHighlighted; }
  const IColor& GetHighlightColour() const { return mHighlightColour; }
  // Drawn by the graphics object after Draw: a filled circle of radius 2 centred 5 units left of the
  // right edge and 5 units below the top edge.
  void DrawHighlight(IGraphics& g);

  IGraphics* GetUI() const { return mGraphics; }
  IGEditorDelegate* GetDelegate() const;
  // Called by the graphics object when the control is attached.
  void SetGraphics(IGraphics* g, int tag, const char* group);

protected:
  IRECT mRECT;
  IRECT mTargetRECT;
  int mParamIdx = kNoParameter;
  double mValue = 0.0;
  bool mDirty = true;
  bool mHidden = false;
  bool mIgnoreMouse = false;
  bool mMouseIsOver = false;
  bool mDblAsSingleClick = false;
  bool mHighlighted = false;
  IColor mHighlightColour = COLOR_RED;
  IActionFunction mActionFunc;
  IGraphics* mGraphics = nullptr;
  int mTag = kNoTag;
  std::string mGroup;
};

} // namespace igraphics
} // namespace iplug

#pragma once
// The toolkit's stock controls: bitmap display, bitmap knob, bitmap switch, value bubble and the corner
// resize handle. User-interface thread only.

#include "IControl.h"

namespace iplug {
namespace igraphics {

enum class EDirection
{
  Vertical,
  Horizontal
};
enum class EUIResizerMode
{
  Scale,
  Size
};

// Shows one frame of a filmstrip chosen by its value: frame floor(v (N - 1) + 0.5), limited to 0..N-1,
// drawn centred in the control's rectangle. Used for the background (no parameter) and the needle meter.
class IBitmapControl : public IControl
{
public:
  IBitmapControl(float x, float y, const IBitmap& bitmap, int paramIdx = kNoParameter);
  IBitmapControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx = kNoParameter);

  void Draw(IGraphics& g) override;
  // The frame that the value selects.
  int FrameForValue() const;
  const IBitmap& GetBitmap() const { return mBitmap; }

protected:
  IBitmap mBitmap;
};

// A filmstrip knob: vertical (or horizontal) drags turn it with the given gearing, ten times finer with
// Ctrl or Shift; the wheel adds 0.01 per unit (0.001 fine), or one step of a stepped parameter per event;
// a double-click opens the text entry for its parameter.
class IBKnobControl : public IBitmapControl
{
public:
  IBKnobControl(float x, float y, const IBitmap& bitmap, int paramIdx, EDirection direction = EDirection::Vertical,
                double gearing = 4.0);
  IBKnobControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx, EDirection direction = EDirection::Vertical,
                double gearing = 4.0);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
  void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
  void OnTextEntryCompletion(const char* text) override;

  double GetGearing() const { return mGearing; }
  // Where the text entry opens: the whole rectangle for a parameter with display texts, else 40 x 16
  // units centred on the knob.
  IRECT TextEntryRECT() const;

private:
  double ParamValue(const IParam* param) const;
  EDirection mDirection;
  double mGearing;
  double mMouseDragValue = 0.0;
};

// A filmstrip switch: each click advances by 1 / (N - 1) and wraps to 0 past 1; a double-click is one
// more click.
class IBSwitchControl : public IBitmapControl
{
public:
  IBSwitchControl(float x, float y, const IBitmap& bitmap, int paramIdx);
  IBSwitchControl(const IRECT& bounds, const IBitmap& bitmap, int paramIdx);

  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
};

// The value bubble: a rounded box with a text, shown by an action function at the top centre of the
// control that the user changes, hidden when the gesture ends (or a second after a change made without
// the mouse held).
class IBubbleControl : public IControl
{
public:
  explicit IBubbleControl(const IText& text = DEFAULT_TEXT, const IColor& fillColour = DEFAULT_FILL_COLOR,
                          const IColor& outlineColour = DEFAULT_FRAME_COLOR, float roundness = 5.f);

  void Draw(IGraphics& g) override;
  IRECT GetDirtyRECT() const override { return mRECT.Padded(1.f); }

  // Shows `str` in a box whose bottom centre is at (x, y), kept inside the editor.
  void ShowBubble(IControl* pCaller, float x, float y, const std::string& str);
  void HideBubble();
  bool IsShowing() const { return !IsHidden(); }
  const std::string& GetText() const { return mStr; }
  IControl* GetCaller() const { return mCaller; }
  // Frame ticks left before the bubble hides itself (0: stays until the gesture ends).
  int& FramesLeft() { return mFramesLeft; }

private:
  IText mText;
  IColor mFillColour;
  IColor mOutlineColour;
  float mRoundness;
  std::string mStr;
  IControl* mCaller = nullptr;
  int mFramesLeft = 0;
};

// The action function that shows the value bubble at the horizontal centre of the caller's top edge with
// the parameter's display text and unit label.
void ShowBubbleHorizontalActionFunc(IControl* pCaller);

// The corner resize handle: a triangle in the bottom-right corner that, dragged, changes the draw scale
// (scale mode) by the ratio of the pointer's position to where it was pressed. Kept outside the control
// list and tested for the mouse before the controls.
class ICornerResizerControl : public IControl
{
public:
  ICornerResizerControl(const IRECT& editorRect, float size, const IColor& colour, const IColor& mouseOverColour,
                        const IColor& dragColour);

  void Draw(IGraphics& g) override;
  void OnMouseDown(float x, float y, const IMouseMod& mod) override;
  void OnMouseUp(float x, float y, const IMouseMod& mod) override;
  void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
  void OnMouseOver(float x, float y, const IMouseMod& mod) override;
  void OnMouseOut() override;
  void OnRescale() override;

  bool IsDragging() const { return mDragging; }
  // The colour the triangle is drawn in now.
  const IColor& CurrentColour() const;

private:
  void Place(const IRECT& editorRect);
  float mSize;
  IColor mColour, mMouseOverColour, mDragColour;
  bool mDragging = false;
  float mPressX = 0.f, mPressY = 0.f;
};

} // namespace igraphics
} // namespace iplug

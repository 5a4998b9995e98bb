#pragma once
// The graphics object of the toolkit: one editor of a plug-in. It holds the editor's size in editor units,
// its draw scale (limited to 0.5 .. 2 of the natural size by default) and the platform's screen scale, the
// list of attached controls with the corner resize handle and the value bubble, the bitmaps and fonts
// loaded for this editor, and the routing of mouse and keyboard events. It draws through cairo into an
// image the size of the window (editor size x draw scale x screen scale), redrawing only the controls
// marked dirty, on frame ticks that the platform backend calls at the requested frame rate.
//
// The platform side lives in a backend (offscreen image or X11 window) derived from this class; editor code
// sees only this interface. Every operation belongs to the user-interface thread.

#include "IControl.h"
#include "IControls.h"
#include "IEditorView.h"
#include "IGraphicsStructs.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace iplug {

class IGEditorDelegate;

namespace igraphics {

enum class EGraphicsBackend
{
  Offscreen, // an image in memory: tests and PNG output
  X11,       // a window on an X server
};

class IGraphics : public IEditorView
{
public:
  IGraphics(IGEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);
  ~IGraphics() override;
  IGraphics(const IGraphics&) = delete;
  IGraphics& operator=(const IGraphics&) = delete;

  // ---- IEditorView ----
  IGraphics* AsGraphics() override { return this; }
  int Width() const override { return mWidth; }
  int Height() const override { return mHeight; }
  float GetDrawScale() const override { return mDrawScale; }
  void Resize(int w, int h, float scale) override;
  void SetHostScreenScale(float scale) override;
  void* OpenWindow(void* parent) override;
  void CloseWindow() override;
  void SetControlValueFromDelegate(int paramIdx, double normalisedValue) override;
  void SetControlHighlight(int paramIdx, bool highlighted, int colourCode) override;
  // Without a platform event loop, each host call is a frame tick.
  void HostIdle() override { OnFrameTick(); }

  // ---- Size and scale ----
  float GetScreenScale() const { return mScreenScale; }
  // Pixels per editor unit: draw scale x screen scale.
  float GetTotalScale() const { return mDrawScale * mScreenScale; }
  // The window in pixels: width x total scale by height x total scale, truncated.
  int WindowWidth() const;
  int WindowHeight() const;
  // Pixels of `units` editor units at a draw scale and a screen scale, truncated as the window's are.
  static int WindowPixels(int units, float drawScale, float screenScale);
  // The draw scale in minScale .. maxScale that gives an editor of width x height units, at the screen
  // scale, its largest window within windowWidth x windowHeight pixels (minScale when nothing fits); of the
  // scales that give that window, the smallest. A window of exactly the size it gives leads back to the
  // same scale, so a host that sets the size it was offered gets that size. Uniform, so the editor keeps
  // its aspect ratio.
  static float DrawScaleToFit(int width, int height, float screenScale, float minScale, float maxScale, int windowWidth,
                              int windowHeight);
  void SetSizeConstraints(int minW, int maxW, int minH, int maxH);
  void SetScaleConstraints(float minScale, float maxScale);
  float GetMinScale() const { return mMinScale; }
  float GetMaxScale() const { return mMaxScale; }
  int FPS() const { return mFPS; }
  bool WindowIsOpen() const { return mWindowOpen; }
  IRECT GetBounds() const { return IRECT(0.f, 0.f, float(mWidth), float(mHeight)); }
  virtual EGraphicsBackend Backend() const = 0;

  IGEditorDelegate& GetDelegate() const { return mDelegate; }

  // ---- Controls ----
  // Takes ownership; the control is drawn above earlier ones. Returns the control.
  IControl* AttachControl(IControl* pControl, int ctrlTag = kNoTag, const char* group = "");
  // A parameterless bitmap control covering the editor, below every other control.
  void AttachBackground(const char* fileName);
  void AttachCornerResizer(EUIResizerMode mode = EUIResizerMode::Scale, bool layoutOnResize = false,
                           const IColor& colour = IColor(10, 0, 0, 0), const IColor& mouseOverColour = COLOR_BLACK,
                           const IColor& dragColour = COLOR_BLACK, float size = 20.f);
  void AttachBubbleControl(const IText& text = DEFAULT_TEXT, const IColor& fillColour = DEFAULT_FILL_COLOR,
                           const IColor& outlineColour = DEFAULT_FRAME_COLOR, float roundness = 5.f);
  void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
  bool MouseOverEnabled() const { return mEnableMouseOver; }
  // Multi-touch takes effect only where the platform reports touch hardware; none of ours does.
  void EnableMultiTouch(bool enable) { mEnableMultiTouch = enable; }
  bool MultiTouchEnabled() const { return mEnableMultiTouch; }

  int NControls() const { return static_cast<int>(mControls.size()); }
  IControl* GetControl(int i) const { return mControls[static_cast<size_t>(i)].get(); }
  ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
  IBubbleControl* GetBubbleControl() const { return mBubble; }
  EUIResizerMode GetResizerMode() const { return mResizerMode; }
  void RemoveAllControls();
  // The topmost visible control that takes the mouse at (x, y), the corner handle first; or nullptr.
  IControl* GetMouseControl(float x, float y) const;
  IControl* GetCapturedControl() const { return mCapturedControl; }
  IControl* GetMouseOverControl() const { return mMouseOverControl; }

  // ---- Resources ----
  // Registers a font from the module's resources under fontID ("Roboto-Regular", "Roboto-Regular.ttf":
  // resource "ROBOTO-REGULAR.TTF" of type "TTF"). Returns false when it cannot be found or read.
  bool LoadFont(const char* fontID, const char* fileName);
  // Loads an image by name with its frame count, from the double-resolution resource ("KNOB.png" ->
  // "KNOB@2X.PNG", type "PNG"). Decoded once per editor. An invalid bitmap when not found.
  IBitmap LoadBitmap(const char* fileName, int nStates = 1, bool framesAreVertical = true);
  // The same image resampled to the current total scale, frame by frame, cached by name and scale.
  IBitmap GetScaledBitmap(const IBitmap& bitmap);
  // "KNOB.png", 2 -> "KNOB@2X.PNG"
  static std::string ResourceNameForBitmap(const char* fileName, int scale);
  // The resource name of a font file: upper case.
  static std::string ResourceNameForFont(const char* fileName);
  // How many distinct (name, scale) images this editor has decoded or resampled.
  int NCachedBitmaps() const { return static_cast<int>(mBitmapCache.size()); }

  // ---- Drawing, for controls inside Draw (editor units unless said otherwise) ----
  cairo_t* GetDrawContext() const { return mCairo; }
  // Draws frame `frame` (0-based) centred in `bounds`, one pixel of the scaled image per pixel.
  void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame);
  void FillRect(const IColor& colour, const IRECT& r);
  void FillCircle(const IColor& colour, float cx, float cy, float radius);
  void FillTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3);
  void FillRoundRect(const IColor& colour, const IRECT& r, float corner);
  void DrawRoundRect(const IColor& colour, const IRECT& r, float corner, float thickness = 1.f);
  void DrawText(const IText& text, const std::string& str, const IRECT& bounds);
  // Width and height of the text's ink box in editor units.
  void MeasureText(const IText& text, const std::string& str, float& width, float& height);

  // ---- Events from the platform (editor units) ----
  // Press: the corner handle is tested first; a press on a control bound to a parameter is offered to the
  // host; a right-button press goes no further; otherwise the edit gesture begins and the control takes
  // the press and every drag until release.
  void OnMouseDown(float x, float y, const IMouseMod& mod);
  void OnMouseUp(float x, float y, const IMouseMod& mod);
  // Movement: a drag of the captured control while a button is held, else mouse-over tracking.
  void OnMouseMove(float x, float y, const IMouseMod& mod);
  void OnMouseOut();
  void OnMouseDblClick(float x, float y, const IMouseMod& mod);
  void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
  // Keys go to an open text entry. Returns whether the key was used.
  bool OnKeyDown(const IKeyPress& key);
  // Called by the corner handle during its drag.
  void OnDragResize(float x, float y, float pressX, float pressY);

  // ---- Text entry ----
  void CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial);
  bool IsTextEntryOpen() const { return mTextEntryControl != nullptr; }
  const std::string& GetTextEntryString() const { return mTextEntryString; }
  const IRECT& GetTextEntryRECT() const { return mTextEntryRECT; }
  // Commits the text to the control that opened the entry (Return, or a click elsewhere).
  void CommitTextEntry();
  // Closes without a change (Escape).
  void CancelTextEntry();

  // ---- Frames ----
  // One tick of the frame timer: the delegate's hand-over values reach their controls, the bubble's timer
  // runs, and the dirty area is redrawn. Returns whether anything was drawn.
  bool OnFrameTick();
  // Redraws everything now (without the hand-over).
  void DrawAll();
  // The image that holds the last drawn frame, WindowWidth() x WindowHeight() pixels, ARGB32.
  cairo_surface_t* GetBackingSurface() const { return mBacking; }
  // Writes the last drawn frame as a PNG file. Returns whether it was written.
  bool WritePNG(const char* path) const;

  // Adds an area to what the next frame redraws.
  void SetAreaDirty(const IRECT& area);

  // ---- Cursor ----
  void HideMouseCursor(bool hide);
  bool IsCursorHidden() const { return mCursorHidden; }

protected:
  // Creates the platform window; returns its native handle or nullptr. Called before the layout runs.
  virtual void* PlatformOpenWindow(void* parent) = 0;
  virtual void PlatformCloseWindow() = 0;
  // The window's pixel size changed.
  virtual void PlatformResize() {}
  virtual void PlatformHideCursor(bool hide) { (void)hide; }
  // A frame was drawn into the backing image; the area in pixels.
  virtual void PlatformFrameDrawn(int x, int y, int w, int h)
  {
    (void)x;
    (void)y;
    (void)w;
    (void)h;
  }
  // The platform's reading of the screen scale (dpi / 96); a scale set by the host takes precedence.
  void SetScreenScale(float scale);
  void MarkAllDirty();

private:
  void ApplyScreenScale();
  void RecreateBacking();
  void Draw(const IRECT& area);
  void DrawTextEntry();
  bool CollectDirty(IRECT& area);
  void ReleaseCapture(float x, float y, const IMouseMod& mod);
  void BeginGesture(IControl* c);
  void EndGesture(IControl* c);
  std::pair<const uint8_t*, size_t> FindResource(const std::string& name, const char* type) const;
  void SelectFont(cairo_t* cr, const IText& text) const;
  static std::shared_ptr<cairo_surface_t> SharedSurfaceRef(cairo_surface_t* s);

  IGEditorDelegate& mDelegate;
  int mWidth, mHeight, mFPS;
  float mDrawScale;
  float mScreenScale = 1.f;
  float mPlatformScreenScale = 1.f;
  float mHostScreenScale = 0.f; // 0: none set
  int mMinWidth, mMaxWidth, mMinHeight, mMaxHeight;
  float mMinScale = 0.5f, mMaxScale = 2.f;
  bool mWindowOpen = false;
  bool mEnableMouseOver = false;
  bool mEnableMultiTouch = false;
  bool mAllDirty = true;

  std::vector<std::unique_ptr<IControl>> mControls;
  std::unique_ptr<ICornerResizerControl> mCornerResizer;
  EUIResizerMode mResizerMode = EUIResizerMode::Scale;
  std::unique_ptr<IBubbleControl> mBubbleOwner;
  IBubbleControl* mBubble = nullptr;
  IRECT mExtraDirty;
  IControl* mCapturedControl = nullptr;
  bool mCapturedGesture = false;
  IControl* mMouseOverControl = nullptr;
  float mMouseX = 0.f, mMouseY = 0.f;
  bool mCursorHidden = false;

  IControl* mTextEntryControl = nullptr;
  std::string mTextEntryString;
  IRECT mTextEntryRECT;
  IText mTextEntryText;

  std::map<std::pair<std::string, int>, IBitmap> mBitmapCache; // (name, scale in thousandths)
  std::map<std::string, cairo_font_face_t*> mFonts;

  cairo_surface_t* mBacking = nullptr;
  cairo_t* mCairo = nullptr;
};

// Which backend MakeGraphics creates in this process (offscreen unless an application chooses X11).
void SetDefaultGraphicsBackend(EGraphicsBackend backend);
EGraphicsBackend GetDefaultGraphicsBackend();
// Creates an empty graphics object for an editor factory: of the backend that the kind of parent the
// delegate is opening in needs, or else of the chosen backend. Allocates.
std::unique_ptr<IGraphics> MakeGraphics(IGEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);

} // namespace igraphics
} // namespace iplug

#pragma once
// The offscreen backend: the editor draws into an image in memory and takes events injected by the caller.
// Used by tests, to write the panel as a PNG file, and for hosts that show the view themselves: opened with
// an IOffscreenParent, it hands every frame it draws to that host. The "window" is the image; the screen
// scale is 1 unless set. User-interface thread only (the thread that drives it).

#include "IGraphics.h"

namespace iplug {
namespace igraphics {

class IGraphicsOffscreen : public IGraphics
{
public:
  IGraphicsOffscreen(IGEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);
  ~IGraphicsOffscreen() override;

  EGraphicsBackend Backend() const override { return EGraphicsBackend::Offscreen; }

  // Screen scale of the pretend display (dpi / 96). Takes effect at once.
  void SetPretendScreenScale(float scale) { SetScreenScale(scale); }

  // Injected events, in editor units. Each also records the buttons held, so that a move after a press is
  // a drag.
  void InjectMouseDown(float x, float y, const IMouseMod& mod = IMouseMod(true));
  void InjectMouseUp(float x, float y, const IMouseMod& mod = IMouseMod(true));
  void InjectMouseMove(float x, float y, const IMouseMod& mod = IMouseMod());
  // Press, moves in `steps` equal parts to (x1, y1), release.
  void InjectDrag(float x0, float y0, float x1, float y1, const IMouseMod& mod = IMouseMod(true), int steps = 10);
  void InjectClick(float x, float y, const IMouseMod& mod = IMouseMod(true));
  // What a platform sends for a double-click: press, release, double-click, release.
  void InjectDoubleClick(float x, float y, const IMouseMod& mod = IMouseMod(true));
  void InjectWheel(float x, float y, float delta, const IMouseMod& mod = IMouseMod());
  bool InjectKey(const IKeyPress& key) { return OnKeyDown(key); }
  // Types each character, then presses Return when `commit`.
  void InjectText(const std::string& text, bool commit = true);

  // Runs one frame tick and returns the drawn image (owned by the graphics object).
  cairo_surface_t* Render();

  // Count of cursor hide and show requests, for tests of the knob's cursor hiding.
  int NCursorHides() const { return mCursorHides; }

protected:
  void* PlatformOpenWindow(void* parent) override;
  void PlatformCloseWindow() override {}
  void PlatformHideCursor(bool hide) override
  {
    if (hide)
      ++mCursorHides;
  }
  void PlatformFrameDrawn(int x, int y, int w, int h) override;

private:
  int mCursorHides = 0;
  IOffscreenParent mParent{nullptr, nullptr};
};

} // namespace igraphics
} // namespace iplug

/*
 * Runs an editor without a screen: injected events go straight to the base class's mouse and key
 * handlers, and drawing lands in its backing image. Opening stores the caller's frame callback,
 * and later draws hand the whole image to it if it is set. Presses need matching releases, because
 * a captured control makes the next press be ignored.
 */
#include "IGraphicsOffscreen.h"

#include <cairo.h>

namespace iplug {
namespace igraphics {

IGraphicsOffscreen::IGraphicsOffscreen(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
  : IGraphics(dlg, w, h, fps, scale)
{
}

IGraphicsOffscreen::~IGraphicsOffscreen() = default;

void* IGraphicsOffscreen::PlatformOpenWindow(void* parent)
{
  // Copied, so the struct need not outlive this call, but its host pointer and callback must stay
  // usable while frames are drawn.
  mParent = parent ? *static_cast<const IOffscreenParent*>(parent) : IOffscreenParent{nullptr, nullptr};
  return this; // the image is the window
}

void IGraphicsOffscreen::PlatformFrameDrawn(int, int, int, int)
{
  cairo_surface_t* surface = GetBackingSurface();
  if (!mParent.frameDrawn || !surface)
    return;
  cairo_surface_flush(surface);
  mParent.frameDrawn(mParent.host, cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                     cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

void IGraphicsOffscreen::InjectMouseDown(float x, float y, const IMouseMod& mod)
{
  // The pointer arrives first with no button held, so hover state is updated before the press.
  OnMouseMove(x, y, IMouseMod());
  OnMouseDown(x, y, mod);
}

void IGraphicsOffscreen::InjectMouseUp(float x, float y, const IMouseMod& mod) { OnMouseUp(x, y, mod); }

void IGraphicsOffscreen::InjectMouseMove(float x, float y, const IMouseMod& mod) { OnMouseMove(x, y, mod); }

void IGraphicsOffscreen::InjectDrag(float x0, float y0, float x1, float y1, const IMouseMod& mod, int steps)
{
  InjectMouseDown(x0, y0, mod);
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i)
  {
    // Four steps from x 10 to 30 visit 15, 20, 25 and 30.
    const float t = float(i) / float(steps);
    OnMouseMove(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, mod);
  }
  OnMouseUp(x1, y1, mod);
}

void IGraphicsOffscreen::InjectClick(float x, float y, const IMouseMod& mod)
{
  InjectMouseDown(x, y, mod);
  OnMouseUp(x, y, mod);
}

void IGraphicsOffscreen::InjectDoubleClick(float x, float y, const IMouseMod& mod)
{
  InjectClick(x, y, mod);
  // A double click can capture the control again, hence the second release.
  OnMouseDblClick(x, y, mod);
  OnMouseUp(x, y, mod);
}

void IGraphicsOffscreen::InjectWheel(float x, float y, float delta, const IMouseMod& mod)
{
  OnMouseWheel(x, y, mod, delta);
}

void IGraphicsOffscreen::InjectText(const std::string& text, bool commit)
{
  for (size_t i = 0; i < text.size();)
  {
    // The lead byte gives the length: 0xC3 starts a two-byte character, sent as one key press.
    size_t len = 1;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    OnKeyDown(IKeyPress(text.substr(i, len)));
    i += len;
  }
  if (commit)
    OnKeyDown(IKeyPress("", kVK_RETURN));
}

cairo_surface_t* IGraphicsOffscreen::Render()
{
  OnFrameTick();
  return GetBackingSurface();
}

} // namespace igraphics
} // namespace iplug

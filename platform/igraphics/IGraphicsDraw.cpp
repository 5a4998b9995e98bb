// The graphics object's drawing: bitmaps, shapes and text into the backing surface, the dirty areas, the frame
// tick and the text entry box.

#include "IGraphics.h"

#include "IGEditorDelegate.h"

#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>

namespace iplug {
namespace igraphics {

namespace {

// Once a binary with the toolkit is loaded, cairo and everything it loads (pixman, FreeType, fontconfig,
// libpng, the X libraries) stay in the process when the binary is unloaded. pixman sets itself up in a
// load-time constructor and frees nothing when it is unloaded, and cairo keeps its caches of fonts and
// glyphs for the process: a host that scans or reloads the plug-in would lose them on every unload. Kept,
// they are set up once per process and found again at the next load, while the plug-in binary itself
// still unloads. A host that shows editors has them loaded anyway.
__attribute__((constructor)) void KeepGraphicsLibrariesLoaded()
{
  // Takes a reference that is never given back; without cairo loaded under this name there is nothing to keep.
  dlopen("libcairo.so.2", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

void SetSourceColour(cairo_t* cr, const IColor& c)
{
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Drawing

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame)
{
  if (!bitmap.IsValid() || !mCairo)
    return;
  const IBitmap scaled = GetScaledBitmap(bitmap);
  const float s = GetTotalScale();
  const int n = bitmap.N();
  frame = std::clamp(frame, 0, n - 1);
  const bool vertical = bitmap.GetFramesAreVertical();
  const float fw = float(bitmap.FW());
  const float fh = float(bitmap.FH());
  const int fwp = static_cast<int>(std::lround(fw * s));
  const int fhp = static_cast<int>(std::lround(fh * s));
  const double dx = static_cast<double>(std::lround((bounds.MW() - 0.5f * fw) * s));
  const double dy = static_cast<double>(std::lround((bounds.MH() - 0.5f * fh) * s));
  int srcStep = vertical ? fhp : fwp;
  if (scaled.GetSurface() == bitmap.GetSurface()) // drawn from the decoded image itself
  {
    const int pw = cairo_image_surface_get_width(bitmap.GetSurface());
    const int ph = cairo_image_surface_get_height(bitmap.GetSurface());
    srcStep = vertical ? ph / n : pw / n;
  }
  cairo_save(mCairo);
  cairo_identity_matrix(mCairo);
  cairo_rectangle(mCairo, dx, dy, fwp, fhp);
  cairo_clip(mCairo);
  cairo_set_source_surface(mCairo, scaled.GetSurface(), vertical ? dx : dx - frame * srcStep,
                           vertical ? dy - frame * srcStep : dy);
  cairo_pattern_set_filter(cairo_get_source(mCairo), CAIRO_FILTER_NEAREST);
  cairo_paint(mCairo);
  cairo_restore(mCairo);
}

void IGraphics::FillRect(const IColor& colour, const IRECT& r)
{
  SetSourceColour(mCairo, colour);
  cairo_rectangle(mCairo, r.L, r.T, r.W(), r.H());
  cairo_fill(mCairo);
}

void IGraphics::FillCircle(const IColor& colour, float cx, float cy, float radius)
{
  SetSourceColour(mCairo, colour);
  cairo_new_path(mCairo);
  cairo_arc(mCairo, cx, cy, radius, 0.0, 2.0 * M_PI);
  cairo_fill(mCairo);
}

void IGraphics::FillTriangle(const IColor& colour, float x1, float y1, float x2, float y2, float x3, float y3)
{
  SetSourceColour(mCairo, colour);
  cairo_new_path(mCairo);
  cairo_move_to(mCairo, x1, y1);
  cairo_line_to(mCairo, x2, y2);
  cairo_line_to(mCairo, x3, y3);
  cairo_close_path(mCairo);
  cairo_fill(mCairo);
}

static void RoundRectPath(cairo_t* cr, const IRECT& r, float corner)
{
  const double c = std::min<double>(corner, 0.5 * std::min(r.W(), r.H()));
  cairo_new_sub_path(cr);
  cairo_arc(cr, r.R - c, r.T + c, c, -M_PI / 2, 0);
  cairo_arc(cr, r.R - c, r.B - c, c, 0, M_PI / 2);
  cairo_arc(cr, r.L + c, r.B - c, c, M_PI / 2, M_PI);
  cairo_arc(cr, r.L + c, r.T + c, c, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void IGraphics::FillRoundRect(const IColor& colour, const IRECT& r, float corner)
{
  SetSourceColour(mCairo, colour);
  cairo_new_path(mCairo);
  RoundRectPath(mCairo, r, corner);
  cairo_fill(mCairo);
}

void IGraphics::DrawRoundRect(const IColor& colour, const IRECT& r, float corner, float thickness)
{
  SetSourceColour(mCairo, colour);
  cairo_new_path(mCairo);
  RoundRectPath(mCairo, r, corner);
  cairo_set_line_width(mCairo, thickness);
  cairo_stroke(mCairo);
}

void IGraphics::SelectFont(cairo_t* cr, const IText& text) const
{
  auto found = mFonts.find(text.font);
  if (found != mFonts.end())
    cairo_set_font_face(cr, found->second);
  else
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, text.size);
}

void IGraphics::DrawText(const IText& text, const std::string& str, const IRECT& bounds)
{
  if (!mCairo || str.empty())
    return;
  cairo_save(mCairo);
  SelectFont(mCairo, text);
  cairo_text_extents_t ext;
  cairo_text_extents(mCairo, str.c_str(), &ext);
  cairo_font_extents_t fext;
  cairo_font_extents(mCairo, &fext);
  double x = bounds.L;
  if (text.align == EAlign::Centre)
    x = bounds.MW() - 0.5 * ext.x_advance;
  else if (text.align == EAlign::Far)
    x = bounds.R - ext.x_advance;
  // Vertical placement by the font's ascent and descent, so that every text of a style sits alike.
  double y = bounds.T + fext.ascent;
  if (text.valign == EVAlign::Middle)
    y = bounds.MH() + 0.5 * (fext.ascent - fext.descent);
  else if (text.valign == EVAlign::Bottom)
    y = bounds.B - fext.descent;
  SetSourceColour(mCairo, text.fgColor);
  cairo_move_to(mCairo, x, y);
  cairo_show_text(mCairo, str.c_str());
  cairo_restore(mCairo);
}

void IGraphics::MeasureText(const IText& text, const std::string& str, float& width, float& height)
{
  cairo_surface_t* scratch = nullptr;
  cairo_t* cr = nullptr;
  if (mCairo)
    cr = mCairo;
  else
  {
    scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cr = cairo_create(scratch);
  }
  cairo_save(cr);
  SelectFont(cr, text);
  cairo_text_extents_t ext;
  cairo_text_extents(cr, str.c_str(), &ext);
  cairo_font_extents_t fext;
  cairo_font_extents(cr, &fext);
  cairo_restore(cr);
  width = static_cast<float>(ext.x_advance);
  height = static_cast<float>(fext.ascent + fext.descent);
  if (scratch)
  {
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
}

bool IGraphics::CollectDirty(IRECT& area)
{
  if (mAllDirty)
  {
    area = GetBounds();
    return true;
  }
  IRECT dirty = mExtraDirty;
  for (auto& c : mControls)
    if (c->IsDirty())
      dirty = dirty.Union(c->GetDirtyRECT());
  if (mCornerResizer && mCornerResizer->IsDirty())
    dirty = dirty.Union(mCornerResizer->GetDirtyRECT());
  if (mBubble && mBubble->IsDirty())
    dirty = dirty.Union(mBubble->GetDirtyRECT());
  area = dirty;
  return !dirty.Empty();
}

void IGraphics::Draw(const IRECT& area)
{
  if (!mCairo)
    return;
  const float s = GetTotalScale();
  // The area in whole pixels, widened by one for anti-aliased edges.
  const double x0 = std::max(0.0, std::floor(area.L * s) - 1.0);
  const double y0 = std::max(0.0, std::floor(area.T * s) - 1.0);
  const double x1 = std::min<double>(WindowWidth(), std::ceil(area.R * s) + 1.0);
  const double y1 = std::min<double>(WindowHeight(), std::ceil(area.B * s) + 1.0);
  const IRECT unitArea(float(x0 / s), float(y0 / s), float(x1 / s), float(y1 / s));

  cairo_save(mCairo);
  cairo_identity_matrix(mCairo);
  cairo_rectangle(mCairo, x0, y0, x1 - x0, y1 - y0);
  cairo_clip(mCairo);
  cairo_set_source_rgb(mCairo, 0, 0, 0);
  cairo_paint(mCairo);
  cairo_scale(mCairo, s, s);

  auto drawOne = [&](IControl* c) {
    if (c->IsHidden() || !c->GetDirtyRECT().Padded(1.f).Intersects(unitArea))
      return;
    cairo_save(mCairo);
    c->Draw(*this);
    if (c->IsHighlighted())
      c->DrawHighlight(*this);
    cairo_restore(mCairo);
  };
  for (auto& c : mControls)
    drawOne(c.get());
  if (mCornerResizer)
    drawOne(mCornerResizer.get());
  if (mBubble)
    drawOne(mBubble);
  if (IsTextEntryOpen())
    DrawTextEntry();
  cairo_restore(mCairo);
  cairo_surface_flush(mBacking);

  for (auto& c : mControls)
    c->ClearDirty();
  if (mCornerResizer)
    mCornerResizer->ClearDirty();
  if (mBubble)
    mBubble->ClearDirty();
  mExtraDirty = IRECT();
  mAllDirty = false;
  PlatformFrameDrawn(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
}

void IGraphics::DrawAll()
{
  mAllDirty = true;
  Draw(GetBounds());
}

bool IGraphics::OnFrameTick()
{
  mDelegate.OnEditorFrameTick();
  if (mBubble && mBubble->IsShowing() && mBubble->FramesLeft() > 0 && --mBubble->FramesLeft() == 0)
    mBubble->HideBubble();
  IRECT area;
  if (!mWindowOpen || !CollectDirty(area))
    return false;
  Draw(area);
  return true;
}

bool IGraphics::WritePNG(const char* path) const
{
  return mBacking && cairo_surface_write_to_png(mBacking, path) == CAIRO_STATUS_SUCCESS;
}

void IGraphics::DrawTextEntry()
{
  FillRect(COLOR_WHITE, mTextEntryRECT);
  cairo_save(mCairo);
  SetSourceColour(mCairo, COLOR_BLACK);
  cairo_set_line_width(mCairo, 1.0);
  cairo_rectangle(mCairo, mTextEntryRECT.L + 0.5, mTextEntryRECT.T + 0.5, mTextEntryRECT.W() - 1.0,
                  mTextEntryRECT.H() - 1.0);
  cairo_stroke(mCairo);
  cairo_restore(mCairo);
  IText text = mTextEntryText;
  text.size = std::min(text.size, mTextEntryRECT.H() - 4.f);
  DrawText(text, mTextEntryString + "|", mTextEntryRECT);
}

} // namespace igraphics
} // namespace iplug

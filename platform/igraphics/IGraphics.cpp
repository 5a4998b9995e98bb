#include "IGraphics.h"

#include "IGEditorDelegate.h"
#include "IGraphicsOffscreen.h"
#include "IGraphicsX11.h"
#include "IParam.h"
#include "ModuleResources.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

namespace iplug {
namespace igraphics {

namespace {

std::atomic<int> gDefaultBackend{static_cast<int>(EGraphicsBackend::Offscreen)};

// One FreeType library for the process: cairo may release a font face (and with it our FT_Face) after the
// editor that loaded it is gone, so the library must outlive every editor.
FT_Library SharedFreeType()
{
  static std::mutex mutex;
  static FT_Library library = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!library && FT_Init_FreeType(&library) != 0)
    library = nullptr;
  return library;
}

std::mutex& FreeTypeMutex()
{
  static std::mutex mutex;
  return mutex;
}

const cairo_user_data_key_t kFaceKey = {};

void DoneFace(void* face)
{
  std::lock_guard<std::mutex> lock(FreeTypeMutex());
  FT_Done_Face(static_cast<FT_Face>(face));
}

struct PngReader
{
  const uint8_t* data;
  size_t size;
  size_t pos;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length)
{
  auto* r = static_cast<PngReader*>(closure);
  if (length > r->size - r->pos)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<cairo_surface_t> SharedSurface(cairo_surface_t* s)
{
  return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

void SetSourceColour(cairo_t* cr, const IColor& c)
{
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

int ScaleKey(float scale) { return static_cast<int>(std::lround(scale * 1000.0)); }

} // namespace

void SetDefaultGraphicsBackend(EGraphicsBackend backend) { gDefaultBackend.store(static_cast<int>(backend)); }
EGraphicsBackend GetDefaultGraphicsBackend() { return static_cast<EGraphicsBackend>(gDefaultBackend.load()); }

std::unique_ptr<IGraphics> MakeGraphics(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
{
  // A parent the host named decides; otherwise the process's choice.
  const EEditorParentKind parent = dlg.OpeningParentKind();
  const bool x11 = parent == EEditorParentKind::X11Window ||
                   (parent == EEditorParentKind::Default && GetDefaultGraphicsBackend() == EGraphicsBackend::X11);
  if (x11)
    return std::make_unique<IGraphicsX11>(dlg, w, h, fps, scale);
  return std::make_unique<IGraphicsOffscreen>(dlg, w, h, fps, scale);
}

IGraphics::IGraphics(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
  : mDelegate(dlg), mWidth(w), mHeight(h), mFPS(fps), mDrawScale(scale),
    mMinWidth(w / 2), mMaxWidth(w * 2), mMinHeight(h / 2), mMaxHeight(h * 2)
{
}

IGraphics::~IGraphics()
{
  mControls.clear();
  mCornerResizer.reset();
  for (auto& font : mFonts)
    cairo_font_face_destroy(font.second);
  if (mCairo)
    cairo_destroy(mCairo);
  if (mBacking)
    cairo_surface_destroy(mBacking);
}

// ---------------------------------------------------------------------------------------------------------
// Size and scale

int IGraphics::WindowWidth() const { return static_cast<int>(static_cast<float>(mWidth) * GetTotalScale()); }
int IGraphics::WindowHeight() const { return static_cast<int>(static_cast<float>(mHeight) * GetTotalScale()); }

void IGraphics::SetSizeConstraints(int minW, int maxW, int minH, int maxH)
{
  mMinWidth = minW;
  mMaxWidth = maxW;
  mMinHeight = minH;
  mMaxHeight = maxH;
}

void IGraphics::SetScaleConstraints(float minScale, float maxScale)
{
  mMinScale = minScale;
  mMaxScale = maxScale;
}

void IGraphics::Resize(int w, int h, float scale)
{
  w = std::clamp(w, mMinWidth, mMaxWidth);
  h = std::clamp(h, mMinHeight, mMaxHeight);
  if (!(scale == scale))  // NaN keeps the scale
    scale = mDrawScale;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  if (w == mWidth && h == mHeight && scale == mDrawScale)
    return;
  mWidth = w;
  mHeight = h;
  mDrawScale = scale;
  if (mWindowOpen)
    RecreateBacking();
  for (auto& c : mControls)
    c->OnRescale();
  if (mCornerResizer)
    mCornerResizer->OnRescale();
  MarkAllDirty();
  PlatformResize();
  mDelegate.ReportEditorViewSize(static_cast<int>(static_cast<float>(mWidth) * mDrawScale),
                                 static_cast<int>(static_cast<float>(mHeight) * mDrawScale));
}

void IGraphics::SetScreenScale(float scale)
{
  if (!(scale > 0.f) || !std::isfinite(scale))
    scale = 1.f;
  mScreenScale = scale;
  if (mWindowOpen)
    RecreateBacking();
  MarkAllDirty();
}

void* IGraphics::OpenWindow(void* parent)
{
  if (mWindowOpen)
    return nullptr;
  void* handle = PlatformOpenWindow(parent);
  if (!handle)
    return nullptr;
  mWindowOpen = true;
  RecreateBacking();
  MarkAllDirty();
  return handle;
}

void IGraphics::CloseWindow()
{
  if (!mWindowOpen)
    return;
  if (IsTextEntryOpen())
    CancelTextEntry();
  PlatformCloseWindow();
  mWindowOpen = false;
}

void IGraphics::RecreateBacking()
{
  if (mCairo)
    cairo_destroy(mCairo);
  if (mBacking)
    cairo_surface_destroy(mBacking);
  mBacking = cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(1, WindowWidth()), std::max(1, WindowHeight()));
  mCairo = cairo_create(mBacking);
  mAllDirty = true;
}

void IGraphics::MarkAllDirty() { mAllDirty = true; }

// ---------------------------------------------------------------------------------------------------------
// Controls

IControl* IGraphics::AttachControl(IControl* pControl, int ctrlTag, const char* group)
{
  mControls.emplace_back(pControl);
  pControl->SetGraphics(this, ctrlTag, group);
  if (const IParam* param = pControl->GetParam())
    pControl->SetValueFromDelegate(param->GetNormalised());
  pControl->OnAttached();
  pControl->SetDirty(false);
  return pControl;
}

void IGraphics::AttachBackground(const char* fileName)
{
  IBitmap bitmap = LoadBitmap(fileName, 1);
  auto* bg = new IBitmapControl(GetBounds(), bitmap, kNoParameter);
  bg->SetIgnoreMouse(true);
  mControls.emplace(mControls.begin(), bg);
  bg->SetGraphics(this, kNoTag, "");
  bg->OnAttached();
}

void IGraphics::AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize, const IColor& colour,
                                    const IColor& mouseOverColour, const IColor& dragColour, float size)
{
  (void)layoutOnResize;  // positions are in editor units: the layout never runs again on resize
  mResizerMode = mode;
  mCornerResizer = std::make_unique<ICornerResizerControl>(GetBounds(), size, colour, mouseOverColour, dragColour);
  mCornerResizer->SetGraphics(this, kNoTag, "");
}

void IGraphics::AttachBubbleControl(const IText& text, const IColor& fillColour, const IColor& outlineColour, float roundness)
{
  mBubbleOwner = std::make_unique<IBubbleControl>(text, fillColour, outlineColour, roundness);
  mBubble = mBubbleOwner.get();
  mBubble->SetGraphics(this, kNoTag, "");
}

void IGraphics::RemoveAllControls()
{
  if (IsTextEntryOpen())
    CancelTextEntry();
  mCapturedControl = nullptr;
  mMouseOverControl = nullptr;
  mControls.clear();
  mCornerResizer.reset();
  mBubble = nullptr;
  mBubbleOwner.reset();
  mAllDirty = true;
}

IControl* IGraphics::GetMouseControl(float x, float y) const
{
  if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->IsHit(x, y))
    return mCornerResizer.get();
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
  {
    IControl* c = it->get();
    if (!c->IsHidden() && !c->GetIgnoreMouse() && c->IsHit(x, y))
      return c;
  }
  return nullptr;
}

void IGraphics::SetControlValueFromDelegate(int paramIdx, double normalisedValue)
{
  for (auto& c : mControls)
    if (c->GetParamIdx() == paramIdx)
      c->SetValueFromDelegate(normalisedValue);
}

void IGraphics::SetControlHighlight(int paramIdx, bool highlighted, int colourCode)
{
  for (auto& c : mControls)
    if (c->GetParamIdx() == paramIdx)
    {
      c->SetHighlight(highlighted, colourCode);
      c->SetDirty(false);
    }
}

void IGraphics::SetAreaDirty(const IRECT& area) { mExtraDirty = mExtraDirty.Union(area); }

// ---------------------------------------------------------------------------------------------------------
// Resources

std::string IGraphics::ResourceNameForBitmap(const char* fileName, int scale)
{
  std::string name(fileName);
  const size_t dot = name.find_last_of('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s@%dx%s", base.c_str(), scale, ext.c_str());
  std::string out(buf);
  for (char& ch : out)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string IGraphics::ResourceNameForFont(const char* fileName)
{
  std::string out(fileName);
  for (char& ch : out)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::pair<const uint8_t*, size_t> IGraphics::FindResource(const std::string& name, const char* type) const
{
  const ModuleResource* res = FindModuleResource(name.c_str(), type);
  if (!res)
    return {nullptr, 0};
  return {res->data, res->size};
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int nStates, bool framesAreVertical)
{
  constexpr int kResourceScale = 2;  // only the double-resolution images are embedded
  const auto key = std::make_pair(std::string(fileName), ScaleKey(float(kResourceScale)));
  auto found = mBitmapCache.find(key);
  if (found != mBitmapCache.end())
  {
    const IBitmap& b = found->second;
    return IBitmap(SharedSurfaceRef(b.GetSurface()), b.Name(), nStates, framesAreVertical, b.GetScale(), b.W(), b.H());
  }
  const auto bytes = FindResource(ResourceNameForBitmap(fileName, kResourceScale), "PNG");
  if (!bytes.first || bytes.second == 0)
    return IBitmap();
  PngReader reader{bytes.first, bytes.second, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(surface);
    return IBitmap();
  }
  const int pw = cairo_image_surface_get_width(surface);
  const int ph = cairo_image_surface_get_height(surface);
  IBitmap bitmap(SharedSurface(surface), fileName, nStates, framesAreVertical, float(kResourceScale), pw / kResourceScale,
                 ph / kResourceScale);
  mBitmapCache.emplace(key, bitmap);
  return bitmap;
}

std::shared_ptr<cairo_surface_t> IGraphics::SharedSurfaceRef(cairo_surface_t* s)
{
  return SharedSurface(cairo_surface_reference(s));
}

IBitmap IGraphics::GetScaledBitmap(const IBitmap& bitmap)
{
  const float s = GetTotalScale();
  if (!bitmap.IsValid())
    return bitmap;
  const int pw = cairo_image_surface_get_width(bitmap.GetSurface());
  const int ph = cairo_image_surface_get_height(bitmap.GetSurface());
  const bool vertical = bitmap.GetFramesAreVertical();
  const int n = bitmap.N();
  const int fwp = static_cast<int>(std::lround(static_cast<float>(bitmap.FW()) * s));
  const int fhp = static_cast<int>(std::lround(static_cast<float>(bitmap.FH()) * s));
  const int srcFW = vertical ? pw : pw / n;
  const int srcFH = vertical ? ph / n : ph;
  // At the image's own resolution the frames are drawn one to one from the decoded image.
  if (std::fabs(s - bitmap.GetScale()) < 1e-6f && (n == 1 || (vertical ? srcFH == fhp : srcFW == fwp)))
    return bitmap;

  const auto key = std::make_pair(bitmap.Name() + "#" + std::to_string(n) + (vertical ? "v" : "h"), ScaleKey(s));
  auto found = mBitmapCache.find(key);
  if (found != mBitmapCache.end())
    return found->second;

  const cairo_format_t format = cairo_image_surface_get_format(bitmap.GetSurface());
  cairo_surface_t* out = cairo_image_surface_create(format, vertical ? fwp : fwp * n, vertical ? fhp * n : fhp);
  cairo_t* cr = cairo_create(out);
  const double k = s / bitmap.GetScale();
  for (int f = 0; f < n; ++f)
  {
    const int sx = vertical ? 0 : f * srcFW;
    const int sy = vertical ? f * srcFH : 0;
    const int dx = vertical ? 0 : f * fwp;
    const int dy = vertical ? f * fhp : 0;
    // Each frame is resampled on its own, padded at its edges, so that neighbours never bleed in.
    cairo_surface_t* frame = cairo_surface_create_for_rectangle(bitmap.GetSurface(), sx, sy, srcFW, srcFH);
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, fwp, fhp);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(frame);
  }
  cairo_destroy(cr);
  cairo_surface_flush(out);
  IBitmap scaled(SharedSurface(out), bitmap.Name(), n, vertical, s, bitmap.W(), bitmap.H());
  mBitmapCache.emplace(key, scaled);
  return scaled;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName)
{
  if (mFonts.count(fontID))
    return true;
  const auto bytes = FindResource(ResourceNameForFont(fileName), "TTF");
  if (!bytes.first || bytes.second == 0)
    return false;
  FT_Library library = SharedFreeType();
  if (!library)
    return false;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(FreeTypeMutex());
    if (FT_New_Memory_Face(library, bytes.first, static_cast<FT_Long>(bytes.second), 0, &face) != 0)
      return false;
  }
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(cairoFace);
    DoneFace(face);
    return false;
  }
  mFonts[fontID] = cairoFace;
  return true;
}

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
  if (scaled.GetSurface() == bitmap.GetSurface())  // drawn from the decoded image itself
  {
    const int pw = cairo_image_surface_get_width(bitmap.GetSurface());
    const int ph = cairo_image_surface_get_height(bitmap.GetSurface());
    srcStep = vertical ? ph / n : pw / n;
  }
  cairo_save(mCairo);
  cairo_identity_matrix(mCairo);
  cairo_rectangle(mCairo, dx, dy, fwp, fhp);
  cairo_clip(mCairo);
  cairo_set_source_surface(mCairo, scaled.GetSurface(), vertical ? dx : dx - frame * srcStep, vertical ? dy - frame * srcStep : dy);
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

// ---------------------------------------------------------------------------------------------------------
// Mouse and keyboard

void IGraphics::BeginGesture(IControl* c)
{
  if (c->GetParamIdx() >= 0)
    mDelegate.BeginInformHostOfParamChange(c->GetParamIdx());
}

void IGraphics::EndGesture(IControl* c)
{
  if (c->GetParamIdx() >= 0)
    mDelegate.EndInformHostOfParamChange(c->GetParamIdx());
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  if (IsTextEntryOpen())
  {
    if (mTextEntryRECT.Contains(x, y))
      return;
    CommitTextEntry();
  }
  if (mCapturedControl)  // a second button while one is held: ignored
    return;
  mMouseX = x;
  mMouseY = y;
  IControl* c = GetMouseControl(x, y);
  if (!c)
    return;
  const int paramIdx = c->GetParamIdx();
  if (paramIdx >= 0)
  {
    uint32_t mods = 0;
    if (mod.S) mods |= IGEditorDelegate::kHostModShift;
    if (mod.C) mods |= IGEditorDelegate::kHostModControl;
    if (mod.A) mods |= IGEditorDelegate::kHostModAlt;
    if (mod.R) mods |= IGEditorDelegate::kHostModRightButton;
    const std::string hostId = std::to_string(paramIdx + 1);
    if (mDelegate.OfferMouseDownToHost(paramIdx, hostId.c_str(), mods))
      return;
  }
  if (mod.R)
    return;  // no context menu
  mCapturedControl = c;
  mCapturedGesture = paramIdx >= 0;
  if (mCapturedGesture)
    BeginGesture(c);
  c->OnMouseDown(x, y, mod);
}

void IGraphics::ReleaseCapture(float x, float y, const IMouseMod& mod)
{
  IControl* c = mCapturedControl;
  c->OnMouseUp(x, y, mod);
  if (mCapturedGesture)
    EndGesture(c);
  mCapturedControl = nullptr;
  mCapturedGesture = false;
  if (mBubble && mBubble->IsShowing() && mBubble->GetCaller() == c)
    mBubble->HideBubble();
  HideMouseCursor(false);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  mMouseX = x;
  mMouseY = y;
  if (mCapturedControl)
    ReleaseCapture(x, y, mod);
}

void IGraphics::OnMouseMove(float x, float y, const IMouseMod& mod)
{
  const float dX = x - mMouseX;
  const float dY = y - mMouseY;
  mMouseX = x;
  mMouseY = y;
  if (mCapturedControl)
  {
    if (dX != 0.f || dY != 0.f)
      mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
    return;
  }
  if (!mEnableMouseOver)
    return;
  IControl* c = GetMouseControl(x, y);
  if (c != mMouseOverControl)
  {
    if (mMouseOverControl)
      mMouseOverControl->OnMouseOut();
    mMouseOverControl = c;
  }
  if (c)
    c->OnMouseOver(x, y, mod);
}

void IGraphics::OnMouseOut()
{
  if (mMouseOverControl)
    mMouseOverControl->OnMouseOut();
  mMouseOverControl = nullptr;
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  if (IsTextEntryOpen())
  {
    if (mTextEntryRECT.Contains(x, y))
      return;
    CommitTextEntry();
  }
  if (mCapturedControl)
    return;
  IControl* c = GetMouseControl(x, y);
  if (!c)
    return;
  if (c->GetDblAsSingleClick())
  {
    OnMouseDown(x, y, mod);
    return;
  }
  if (mod.R)
    return;
  mMouseX = x;
  mMouseY = y;
  // The release that follows belongs to this control; no value changes in between, so no edit gesture.
  mCapturedControl = c;
  mCapturedGesture = false;
  c->OnMouseDblClick(x, y, mod);
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta)
{
  if (mCapturedControl || IsTextEntryOpen())
    return;
  if (IControl* c = GetMouseControl(x, y))
    c->OnMouseWheel(x, y, mod, delta);
}

void IGraphics::OnDragResize(float x, float y, float pressX, float pressY)
{
  if (mResizerMode != EUIResizerMode::Scale || pressX <= 0.f || pressY <= 0.f)
    return;
  // x and y are in editor units at the current scale, so scale x (x / pressX) is the pointer's pixel
  // position over its position when pressed, in units of that time: the growth stays tied to the pointer.
  const float factor = std::min(x / pressX, y / pressY);
  Resize(mWidth, mHeight, mDrawScale * factor);
}

void IGraphics::HideMouseCursor(bool hide)
{
  if (hide == mCursorHidden)
    return;
  mCursorHidden = hide;
  PlatformHideCursor(hide);
}

// ---------------------------------------------------------------------------------------------------------
// Text entry

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const std::string& initial)
{
  if (IsTextEntryOpen())
    CancelTextEntry();
  mTextEntryControl = &control;
  mTextEntryText = text;
  mTextEntryRECT = bounds;
  mTextEntryString = initial;
  SetAreaDirty(bounds);
}

void IGraphics::CommitTextEntry()
{
  if (!mTextEntryControl)
    return;
  IControl* c = mTextEntryControl;
  const std::string str = mTextEntryString;
  mTextEntryControl = nullptr;
  SetAreaDirty(mTextEntryRECT);
  c->OnTextEntryCompletion(str.c_str());
}

void IGraphics::CancelTextEntry()
{
  mTextEntryControl = nullptr;
  SetAreaDirty(mTextEntryRECT);
}

bool IGraphics::OnKeyDown(const IKeyPress& key)
{
  if (!IsTextEntryOpen())
    return false;
  switch (key.vk)
  {
  case kVK_RETURN:
    CommitTextEntry();
    return true;
  case kVK_ESCAPE:
    CancelTextEntry();
    return true;
  case kVK_BACK:
    // Remove the last UTF-8 character.
    while (!mTextEntryString.empty())
    {
      const unsigned char last = static_cast<unsigned char>(mTextEntryString.back());
      mTextEntryString.pop_back();
      if ((last & 0xC0) != 0x80)
        break;
    }
    SetAreaDirty(mTextEntryRECT);
    return true;
  default:
    break;
  }
  bool printable = !key.utf8.empty();
  for (unsigned char ch : key.utf8)
    if (ch < 0x20 || ch == 0x7F)
      printable = false;
  if (!printable)
    return false;
  mTextEntryString += key.utf8;
  SetAreaDirty(mTextEntryRECT);
  return true;
}

void IGraphics::DrawTextEntry()
{
  FillRect(COLOR_WHITE, mTextEntryRECT);
  cairo_save(mCairo);
  SetSourceColour(mCairo, COLOR_BLACK);
  cairo_set_line_width(mCairo, 1.0);
  cairo_rectangle(mCairo, mTextEntryRECT.L + 0.5, mTextEntryRECT.T + 0.5, mTextEntryRECT.W() - 1.0, mTextEntryRECT.H() - 1.0);
  cairo_stroke(mCairo);
  cairo_restore(mCairo);
  IText text = mTextEntryText;
  text.size = std::min(text.size, mTextEntryRECT.H() - 4.f);
  DrawText(text, mTextEntryString + "|", mTextEntryRECT);
}

} // namespace igraphics
} // namespace iplug

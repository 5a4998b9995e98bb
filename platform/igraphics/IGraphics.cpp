// The graphics object's life: the backend, construction, size and scale, the window and the controls. Resource
// loading (IGraphicsResources.cpp), drawing (IGraphicsDraw.cpp) and the routing of mouse and keyboard events
// (IGraphicsEvents.cpp) have their own units.

#include "IGraphics.h"

#include "IGEditorDelegate.h"
#include "IGraphicsOffscreen.h"
#include "IGraphicsX11.h"
#include "IParam.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace iplug {
namespace igraphics {

namespace {

// Builds an editor's graphics object on one of two backends and keeps its size, scales, backing
// image and controls consistent. Editor units times draw scale times screen scale, truncated, give
// the window's pixels, and a change to any of them while the window is open goes through
// RecreateBacking, which replaces the cairo image and marks everything dirty. The image first
// exists once OpenWindow has succeeded. Controls are owned here in drawing order, while the corner
// handle and the bubble are held apart from that list.
std::atomic<int> gDefaultBackend{static_cast<int>(EGraphicsBackend::Offscreen)};

} // namespace

void SetDefaultGraphicsBackend(EGraphicsBackend backend) { gDefaultBackend.store(static_cast<int>(backend)); }
EGraphicsBackend GetDefaultGraphicsBackend() { return static_cast<EGraphicsBackend>(gDefaultBackend.load()); }

std::unique_ptr<IGraphics> MakeGraphics(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
{
  // A parent the host named decides; otherwise the process's choice.
  const EEditorParentKind parent = dlg.OpeningParentKind();
  // The process-wide choice counts only for a Default parent: X11Window gives X11 even when the
  // default is Offscreen, and any other kind gives Offscreen even when the default is X11.
  const bool x11 = parent == EEditorParentKind::X11Window ||
                   (parent == EEditorParentKind::Default && GetDefaultGraphicsBackend() == EGraphicsBackend::X11);
  if (x11)
    return std::make_unique<IGraphicsX11>(dlg, w, h, fps, scale);
  return std::make_unique<IGraphicsOffscreen>(dlg, w, h, fps, scale);
}

// The limits start at half and double the given size, in whole units: a width of 333 allows 166 to
// 666. No image is created yet, so mCairo and mBacking stay null until a window opens.
IGraphics::IGraphics(IGEditorDelegate& dlg, int w, int h, int fps, float scale)
  : mDelegate(dlg)
  , mWidth(w)
  , mHeight(h)
  , mFPS(fps)
  , mDrawScale(scale)
  , mMinWidth(w / 2)
  , mMaxWidth(w * 2)
  , mMinHeight(h / 2)
  , mMaxHeight(h * 2)
{
}

IGraphics::~IGraphics()
{
  // Controls were given a pointer to this object by SetGraphics, so they are destroyed while it is
  // still whole.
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

int IGraphics::WindowPixels(int units, float drawScale, float screenScale)
{
  // The two scales are multiplied first, as in GetTotalScale. Float rounding depends on that
  // order, and DrawScaleToFit relies on getting exactly the window's pixel counts. 333 units at
  // 0.5 and 1 give 166.5, hence 166.
  return static_cast<int>(static_cast<float>(units) * (drawScale * screenScale));
}

int IGraphics::WindowWidth() const { return WindowPixels(mWidth, mDrawScale, mScreenScale); }
int IGraphics::WindowHeight() const { return WindowPixels(mHeight, mDrawScale, mScreenScale); }

float IGraphics::DrawScaleToFit(int width, int height, float screenScale, float minScale, float maxScale,
                                int windowWidth, int windowHeight)
{
  auto fits = [&](float scale) {
    return WindowPixels(width, scale, screenScale) <= windowWidth &&
           WindowPixels(height, scale, screenScale) <= windowHeight;
  };
  // Written as negations so that a NaN limit also ends here. Past this point minScale is positive
  // and fits, which the first search needs for its lower end.
  if (!(minScale > 0.f) || !(maxScale >= minScale) || !fits(minScale))
    return minScale;
  // The pixels grow monotonically with the scale, and so do the bit patterns of positive floats: binary
  // searches over the patterns find the scales exactly, without a tolerance.
  auto bits = [](float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  auto value = [](uint32_t u) {
    float f = 0.f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  };
  // Bisects until lo and hi are neighbouring floats, so hi is the first one for which the
  // condition holds. From 0.5 to 2 there are 2^24 patterns, hence 24 steps.
  auto lowestWhere = [&](uint32_t lo, uint32_t hi, auto&& holds) { // holds(hi), not holds(lo)
    while (hi - lo > 1)
    {
      const uint32_t mid = lo + (hi - lo) / 2;
      (holds(value(mid)) ? hi : lo) = mid;
    }
    return hi;
  };
  // The largest window that fits: the one of the largest scale that fits.
  const float largest = fits(maxScale)
                          ? maxScale
                          : value(lowestWhere(bits(minScale), bits(maxScale), [&](float s) { return !fits(s); }) - 1);
  // For 100 x 50 units at screen scale 1 in a 150 x 200 window, with limits 0.5 and 2, the largest
  // fitting scale is just under 1.51, giving 150 x 75. The second search then comes down to 1.5,
  // the smallest scale with those pixels.
  const int w = WindowPixels(width, largest, screenScale);
  const int h = WindowPixels(height, largest, screenScale);
  // Of the scales that give that window, the smallest, so that a multiple of the editor's size gets its round
  // scale (1084 x 332 gives 1, not a hair above).
  auto reaches = [&](float s) {
    return WindowPixels(width, s, screenScale) >= w && WindowPixels(height, s, screenScale) >= h;
  };
  // The search needs a lower end that fails, so a minScale that already reaches the size is
  // returned first. The upper end holds because w and h were computed from it.
  if (reaches(minScale))
    return minScale;
  return value(lowestWhere(bits(minScale), bits(largest), reaches));
}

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
  if (!(scale == scale)) // NaN keeps the scale
    scale = mDrawScale;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  // Compared after clamping, so a request beyond the limits, made when already at them, neither
  // redraws nor reports to the delegate.
  if (w == mWidth && h == mHeight && scale == mDrawScale)
    return;
  mWidth = w;
  mHeight = h;
  mDrawScale = scale;
  // The new size and scale must be stored by now, since RecreateBacking reads them through
  // WindowWidth and WindowHeight.
  if (mWindowOpen)
    RecreateBacking();
  for (auto& c : mControls)
    c->OnRescale();
  if (mCornerResizer)
    mCornerResizer->OnRescale();
  MarkAllDirty();
  PlatformResize();
  // The reported size leaves out the screen scale: 1084 units at draw scale 1.5 are reported as
  // 1626 on every screen.
  mDelegate.ReportEditorViewSize(static_cast<int>(static_cast<float>(mWidth) * mDrawScale),
                                 static_cast<int>(static_cast<float>(mHeight) * mDrawScale));
}

void IGraphics::SetScreenScale(float scale)
{
  if (!(scale > 0.f) || !std::isfinite(scale))
    scale = 1.f;
  mPlatformScreenScale = scale;
  ApplyScreenScale();
}

void IGraphics::SetHostScreenScale(float scale)
{
  // Zero, negative, infinite or NaN withdraws the host's scale, and the platform's last reading
  // applies again.
  mHostScreenScale = scale > 0.f && std::isfinite(scale) ? scale : 0.f;
  ApplyScreenScale();
}

void IGraphics::ApplyScreenScale()
{
  const float scale = mHostScreenScale > 0.f ? mHostScreenScale : mPlatformScreenScale;
  if (mWindowOpen && scale == mScreenScale)
    return;
  mScreenScale = scale;
  if (mWindowOpen)
  {
    RecreateBacking();
    PlatformResize();
  }
  MarkAllDirty();
}

void* IGraphics::OpenWindow(void* parent)
{
  if (mWindowOpen)
    return nullptr;
  // mWindowOpen is still false during this call, so a screen scale set from inside it is only
  // stored; the image is created afterwards at that scale.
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
  // An unfinished entry is dropped, not committed, while the window still exists.
  if (IsTextEntryOpen())
    CancelTextEntry();
  PlatformCloseWindow();
  mWindowOpen = false;
}

void IGraphics::RecreateBacking()
{
  // The context and image are replaced, so a pointer from GetDrawContext or GetBackingSurface must
  // not be kept across this call.
  if (mCairo)
    cairo_destroy(mCairo);
  if (mBacking)
    cairo_surface_destroy(mBacking);
  // At least one pixel each way: 1 unit at scale 0.5 would truncate to 0.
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
  // A control bound to a parameter takes its current value before OnAttached runs, so that hook
  // already sees it.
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
  // Inserting at the front puts it below the rest, but moves controls attached earlier up by one
  // index in GetControl.
  mControls.emplace(mControls.begin(), bg);
  bg->SetGraphics(this, kNoTag, "");
  bg->OnAttached();
}

void IGraphics::AttachCornerResizer(EUIResizerMode mode, bool layoutOnResize, const IColor& colour,
                                    const IColor& mouseOverColour, const IColor& dragColour, float size)
{
  (void)layoutOnResize; // positions are in editor units: the layout never runs again on resize
  mResizerMode = mode;
  mCornerResizer = std::make_unique<ICornerResizerControl>(GetBounds(), size, colour, mouseOverColour, dragColour);
  mCornerResizer->SetGraphics(this, kNoTag, "");
}

void IGraphics::AttachBubbleControl(const IText& text, const IColor& fillColour, const IColor& outlineColour,
                                    float roundness)
{
  mBubbleOwner = std::make_unique<IBubbleControl>(text, fillColour, outlineColour, roundness);
  // mBubble merely mirrors mBubbleOwner; the two must be set and cleared together.
  mBubble = mBubbleOwner.get();
  mBubble->SetGraphics(this, kNoTag, "");
}

void IGraphics::RemoveAllControls()
{
  if (IsTextEntryOpen())
    CancelTextEntry();
  // These raw pointers may refer to controls in the list, so they are cleared before the list is.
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
  // Walks backwards because later controls are drawn above earlier ones. A hidden or
  // mouse-ignoring control lets the search continue to those beneath it.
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
  // Does not stop at the first match, as several controls may show the same parameter.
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

} // namespace igraphics
} // namespace iplug

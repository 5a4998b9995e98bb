#pragma once
// Small value types of the graphics toolkit: rectangles in editor units, colours, text styles, mouse
// modifiers, key presses and loaded bitmaps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace iplug {
namespace igraphics {

// A rectangle in editor units: left, top inclusive; right, bottom exclusive.
struct IRECT
{
  float L = 0.f, T = 0.f, R = 0.f, B = 0.f;

  IRECT() = default;
  IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
  static IRECT MakeXYWH(float x, float y, float w, float h) { return IRECT(x, y, x + w, y + h); }

  float W() const { return R - L; }
  float H() const { return B - T; }
  float MW() const { return 0.5f * (L + R); }
  float MH() const { return 0.5f * (T + B); }
  bool Empty() const { return W() <= 0.f || H() <= 0.f; }
  bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
  bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
  IRECT Union(const IRECT& o) const
  {
    if (Empty())
      return o;
    if (o.Empty())
      return *this;
    return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
  }
  // A rectangle of w x h centred on this one.
  IRECT CentredInside(float w, float h) const
  {
    return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
  }
  IRECT Padded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
  bool operator==(const IRECT& o) const { return L == o.L && T == o.T && R == o.R && B == o.B; }
};

// 8-bit ARGB colour.
struct IColor
{
  int A = 255, R = 0, G = 0, B = 0;
  IColor() = default;
  IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
  bool operator==(const IColor& o) const { return A == o.A && R == o.R && G == o.G && B == o.B; }
  bool operator!=(const IColor& o) const { return !(*this == o); }
};

const IColor COLOR_TRANSPARENT(0, 0, 0, 0);
const IColor COLOR_BLACK(255, 0, 0, 0);
const IColor COLOR_WHITE(255, 255, 255, 255);
const IColor COLOR_RED(255, 255, 0, 0);
const IColor COLOR_GREEN(255, 0, 255, 0);
const IColor COLOR_BLUE(255, 0, 0, 255);
const IColor COLOR_YELLOW(255, 255, 255, 0);
const IColor COLOR_LIGHT_GRAY(255, 200, 200, 200);
const IColor COLOR_MID_GRAY(255, 128, 128, 128);

const IColor DEFAULT_BGCOLOR = COLOR_WHITE;
const IColor DEFAULT_FGCOLOR = COLOR_BLACK;
const IColor DEFAULT_FILL_COLOR = COLOR_WHITE;
const IColor DEFAULT_FRAME_COLOR = COLOR_BLACK;
const IColor DEFAULT_TEXT_FGCOLOR = COLOR_BLACK;

enum class EAlign
{
  Near,
  Centre,
  Far
};
enum class EVAlign
{
  Top,
  Middle,
  Bottom
};

// A text style: size in points (editor units), colour, font identifier and alignment.
struct IText
{
  float size = 14.f;
  IColor fgColor = DEFAULT_TEXT_FGCOLOR;
  std::string font = "Roboto-Regular";
  EAlign align = EAlign::Centre;
  EVAlign valign = EVAlign::Middle;

  IText() = default;
  explicit IText(float sz, const IColor& colour = DEFAULT_TEXT_FGCOLOR) : size(sz), fgColor(colour) {}
};

const IText DEFAULT_TEXT;

// Modifier keys and buttons held with a mouse event.
struct IMouseMod
{
  bool L = false; // left button
  bool R = false; // right button
  bool S = false; // Shift
  bool C = false; // Ctrl
  bool A = false; // Alt
  IMouseMod() = default;
  IMouseMod(bool l, bool r = false, bool s = false, bool c = false, bool a = false) : L(l), R(r), S(s), C(c), A(a) {}
  bool FineAdjust() const { return C || S; }
};

// A key press: the character typed (UTF-8, may be empty) and a virtual key code for keys without one.
enum EVirtualKey
{
  kVK_NONE = 0,
  kVK_BACK,
  kVK_RETURN,
  kVK_ESCAPE,
  kVK_DELETE,
  kVK_LEFT,
  kVK_RIGHT,
  kVK_HOME,
  kVK_END,
};

struct IKeyPress
{
  std::string utf8;
  int vk = kVK_NONE;
  bool S = false, C = false, A = false;
  IKeyPress() = default;
  IKeyPress(std::string text, int key = kVK_NONE) : utf8(std::move(text)), vk(key) {}
};

// A loaded image: a cairo image surface holding its frames stacked vertically (or side by side), at a
// resolution `scale` pixels per editor unit. Copies share the surface.
class IBitmap
{
public:
  IBitmap() = default;
  IBitmap(std::shared_ptr<cairo_surface_t> surface, std::string name, int nFrames, bool framesAreVertical, float scale,
          int unitWidth, int unitHeight)
    : mSurface(std::move(surface))
    , mName(std::move(name))
    , mNFrames(std::max(1, nFrames))
    , mFramesAreVertical(framesAreVertical)
    , mScale(scale)
    , mW(unitWidth)
    , mH(unitHeight)
  {
  }

  bool IsValid() const { return mSurface != nullptr; }
  cairo_surface_t* GetSurface() const { return mSurface.get(); }
  const std::string& Name() const { return mName; }
  int N() const { return mNFrames; }
  bool GetFramesAreVertical() const { return mFramesAreVertical; }
  float GetScale() const { return mScale; }
  // Size of the whole image in editor units: its pixel size divided by its scale, truncated.
  int W() const { return mW; }
  int H() const { return mH; }
  // Size of one frame in editor units.
  int FW() const { return mFramesAreVertical ? mW : mW / mNFrames; }
  int FH() const { return mFramesAreVertical ? mH / mNFrames : mH; }

private:
  std::shared_ptr<cairo_surface_t> mSurface;
  std::string mName;
  int mNFrames = 1;
  bool mFramesAreVertical = true;
  float mScale = 1.f;
  int mW = 0;
  int mH = 0;
};

} // namespace igraphics
} // namespace iplug

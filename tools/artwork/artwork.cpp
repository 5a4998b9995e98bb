// Draws Zelvarin's editor artwork at double resolution and writes the seven filmstrips as 8-bit palette PNGs.
//
//   zelvarin_artwork <directory with Roboto-*.ttf> <output directory>
//
// Everything is drawn in editor units through a 2x scale, so the coordinates below are the ones of the
// editor's control table; the background's scales and legends are placed around those rectangles.
// The output is reproducible: fixed fonts, no hinting, a fixed noise seed and a deterministic quantiser.

#include "palette.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using artwork::RgbaImage;

constexpr double kPi = 3.14159265358979323846;
constexpr double kScale = 2.0; // pixels per editor unit

double rad(double deg) { return deg * kPi / 180.0; }

// ---------------------------------------------------------------------------------------------
// Fonts

struct Fonts
{
  // The cairo faces below are built on top of the FreeType ones and do not own them, so both are
  // kept here. main destroys each cairo face before its FT_Face, and the library after all of
  // them.
  FT_Library library = nullptr;
  FT_Face ftRegular = nullptr, ftMedium = nullptr, ftBold = nullptr;
  cairo_font_face_t* regular = nullptr;
  cairo_font_face_t* medium = nullptr;
  cairo_font_face_t* bold = nullptr;
};

// Opens the first face in the font file and wraps it for cairo. The FT_Face goes back through
// `face` because the caller has to release it later; a file that cannot be loaded ends the
// program, so callers need no check.
cairo_font_face_t* loadFace(FT_Library lib, const std::string& path, FT_Face& face)
{
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0)
  {
    std::fprintf(stderr, "error: cannot load font %s\n", path.c_str());
    std::exit(1);
  }
  return cairo_ft_font_face_create_for_ft_face(face, 0);
}

// Filled by main before anything is drawn and read by setFont. The preview mode leaves it empty,
// as it draws no text.
Fonts gFonts;

enum class Weight
{
  kRegular,
  kMedium,
  kBold
};

// Text measuring and text paths both use whatever font is current on cr, so this has to run before
// trackedWidth or textPath. The font stays set afterwards.
void setFont(cairo_t* cr, Weight w, double size)
{
  cairo_set_font_face(cr, w == Weight::kBold ? gFonts.bold : w == Weight::kMedium ? gFonts.medium : gFonts.regular);
  cairo_set_font_size(cr, size);
  // With hinting of outlines and metrics off, glyphs keep their true shapes at fractional
  // positions and their advances scale evenly with the size. cairo copies the options, so the
  // object can be destroyed at once.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, o);
  cairo_font_options_destroy(o);
}

constexpr double kCapHeight = 0.711; // Roboto's cap height in em

// Width of `s` in the font now set on cr. With tracking, each character is measured on its own and
// the extra space goes between characters, not after the last: the two characters of "2×" at
// tracking 0.4 give both advances plus 0.4.
double trackedWidth(cairo_t* cr, const std::string& s, double tracking)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  if (tracking == 0)
    return e.x_advance;
  double w = 0;
  size_t i = 0, glyphs = 0;
  while (i < s.size())
  {
    // Steps by whole UTF-8 characters: continuation bytes look like 10xxxxxx, so they are joined
    // to the lead byte before them. "×" takes two bytes and the minus sign U+2212 three; splitting
    // them would hand cairo invalid text.
    size_t len = 1;
    while (i + len < s.size() && (uint8_t(s[i + len]) & 0xC0) == 0x80)
      ++len;
    cairo_text_extents(cr, s.substr(i, len).c_str(), &e);
    w += e.x_advance;
    i += len;
    ++glyphs;
  }
  return w + tracking * double(glyphs - 1);
}

// Adds the text's outline to the path; (x, y) is its centre (align 0), left end (-1) or right end (+1),
// vertically centred on the cap height.
void textPath(cairo_t* cr, const std::string& s, double x, double y, int align = 0, double tracking = 0)
{
  // The size is read back from the font matrix, whose vertical scale is what cairo_set_font_size
  // put there, so callers need not pass it again and it cannot differ from the font in use.
  const double size = [&] {
    cairo_matrix_t m;
    cairo_get_font_matrix(cr, &m);
    return m.yy;
  }();
  const double w = trackedWidth(cr, s, tracking);
  double px = align == 0 ? x - w / 2 : align < 0 ? x : x - w;
  // cairo places text by its baseline and y grows downwards, so the baseline goes half a cap
  // height below the wanted centre: 8 * 0.711 / 2 = 2.84 units for text of size 8.
  const double py = y + size * kCapHeight / 2;
  if (tracking == 0)
  {
    // This appends to the current path and paints nothing, so several texts can be collected and
    // filled together.
    cairo_move_to(cr, px, py);
    cairo_text_path(cr, s.c_str());
    return;
  }
  size_t i = 0;
  while (i < s.size())
  {
    size_t len = 1;
    while (i + len < s.size() && (uint8_t(s[i + len]) & 0xC0) == 0x80)
      ++len;
    const std::string g = s.substr(i, len);
    // Each character gets its own start point, because the one cairo_text_path leaves behind does
    // not include the tracking.
    cairo_move_to(cr, px, py);
    cairo_text_path(cr, g.c_str());
    cairo_text_extents_t e;
    cairo_text_extents(cr, g.c_str(), &e);
    px += e.x_advance + tracking;
    i += len;
  }
}

// Legend ink: a warm off-white with a faint dark edge below, like screen print on paint.
struct Ink
{
  // Colour components and opacity, each from 0 to 1 as cairo takes them.
  double r, g, b, a;
};
const Ink kLegend{0.88, 0.86, 0.80, 1.0};
const Ink kLegendDim{0.72, 0.71, 0.67, 1.0};

// Every caption, scale number and switch text is at least this many editor units high (its em size), so
// that it reads at scale 1, where a unit is a pixel.
constexpr double kTextSize = 8.0;

// Draws the text twice: a half-transparent black copy 0.35 units lower, then the ink over it, so
// that the dark edge shows just below the letters. The font it sets stays current on cr.
void legend(cairo_t* cr, const std::string& s, double x, double y, Weight w, double size, const Ink& ink = kLegend,
            int align = 0, double tracking = 0)
{
  setFont(cr, w, size);
  // The shift is confined to this save and restore, so the second copy lands at the real position.
  // The fill empties the path first, which matters because cairo_restore does not bring back an
  // earlier path.
  cairo_save(cr);
  cairo_translate(cr, 0, 0.35);
  textPath(cr, s, x, y, align, tracking);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_fill(cr);
  cairo_restore(cr);
  textPath(cr, s, x, y, align, tracking);
  cairo_set_source_rgba(cr, ink.r, ink.g, ink.b, ink.a);
  cairo_fill(cr);
}

// ---------------------------------------------------------------------------------------------
// Surfaces

struct Canvas
{
  // Owns both the surface and its context and releases them in the destructor; copying is deleted
  // because two copies would release them twice.
  cairo_surface_t* surface;
  cairo_t* cr;
  // The size is in pixels, while everything drawn afterwards is in editor units through the scale
  // set here. A new image surface starts fully transparent, which the strips rely on around their
  // shapes.
  Canvas(int w, int h)
  {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
    cairo_scale(cr, kScale, kScale);
  }
  ~Canvas()
  {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

// Copies a cairo surface into tightly packed RGBA bytes with straight alpha. cairo stores colours
// multiplied by alpha and may pad its rows, so each pixel is divided back and rows are addressed
// by stride.
RgbaImage toRgba(cairo_surface_t* s)
{
  cairo_surface_flush(s);
  RgbaImage img;
  img.width = cairo_image_surface_get_width(s);
  img.height = cairo_image_surface_get_height(s);
  img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
  const int stride = cairo_image_surface_get_stride(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
    {
      uint32_t p;
      // An ARGB32 pixel is one 32-bit value in the machine's byte order with alpha in the top
      // byte. Reading it whole and shifting gives the right channels on any byte order.
      std::memcpy(&p, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      const uint32_t a = p >> 24;
      uint8_t* o = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
      // Undoes the multiplication by alpha with rounding: a stored 64 at alpha 128 becomes (64 *
      // 255 + 64) / 128 = 128. A fully transparent pixel has no colour to recover and gives 0,
      // which also avoids dividing by zero; the result is capped at 255.
      auto un = [a](uint32_t c) {
        return a == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      o[0] = un((p >> 16) & 0xff);
      o[1] = un((p >> 8) & 0xff);
      o[2] = un(p & 0xff);
      o[3] = uint8_t(a);
    }
  return img;
}

// Three box passes approximate a gaussian; used for shadows and glows.
void blur(cairo_surface_t* s, int radius)
{
  // Works in place on the premultiplied bytes, so transparent pixels do not tint the edges. The
  // flush here and the mark_dirty at the end tell cairo that the pixels are touched behind its
  // back. `radius` is in pixels.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  // Holds one row or column of four channels, so it is sized for the longer side.
  std::vector<int> line(size_t(std::max(w, h)) * 4);
  for (int pass = 0; pass < 3; ++pass)
    for (int dir = 0; dir < 2; ++dir)
    {
      // Direction 0 runs along the rows and direction 1 along the columns: n is the length of a
      // line and m the number of lines. Blurring the two axes in turn gives the same result as a
      // square box at far less cost.
      const int n = dir == 0 ? w : h, m = dir == 0 ? h : w;
      for (int j = 0; j < m; ++j)
      {
        auto px = [&](int i) {
          return dir == 0 ? d + size_t(j) * size_t(stride) + size_t(i) * 4
                          : d + size_t(i) * size_t(stride) + size_t(j) * 4;
        };
        // The line is copied first because the loop below overwrites pixels whose old values the
        // window still needs.
        for (int i = 0; i < n; ++i)
          for (int c = 0; c < 4; ++c)
            line[size_t(i) * 4 + size_t(c)] = px(i)[c];
        for (int c = 0; c < 4; ++c)
        {
          // A running sum over 2 * radius + 1 samples, with the edge sample repeated beyond the
          // ends. For radius 1 it starts as l0 + l0 + l1; after the first pixel is written, l2 is
          // added and l0 taken away, leaving l0 + l1 + l2 for the second. The cost per pixel thus
          // does not grow with the radius.
          int sum = 0;
          for (int i = -radius; i <= radius; ++i)
            sum += line[size_t(std::clamp(i, 0, n - 1)) * 4 + size_t(c)];
          for (int i = 0; i < n; ++i)
          {
            px(i)[c] = uint8_t(sum / (2 * radius + 1));
            sum += line[size_t(std::min(i + radius + 1, n - 1)) * 4 + size_t(c)];
            sum -= line[size_t(std::max(i - radius, 0)) * 4 + size_t(c)];
          }
        }
      }
    }
  cairo_surface_mark_dirty(s);
}

// Paints `draw` blurred by `radius` units onto cr; `draw` gets cr's current transformation.
void paintBlurred(cairo_t* cr, int w, int h, double radius, const std::function<void(cairo_t*)>& draw)
{
  // The layer starts at pixel (0, 0) of cr's surface and is w by h pixels, not units; what `draw`
  // paints outside it is lost. Callers pass a size that covers the area their translation reaches.
  Canvas layer(w, h);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Replaces the layer's own scale with cr's full transformation, so that shapes land on the same
  // pixels in the layer as they would on cr.
  cairo_set_matrix(layer.cr, &m);
  draw(layer.cr);
  // Converts units to a box radius in pixels, since three box passes spread wider than one: 3.0
  // units give int(6 / 1.7 + 0.5) = 4, and 1.0 gives 1. The minimum of 1 keeps some softness for
  // very small radii.
  blur(layer.surface, std::max(1, int(radius * kScale / 1.7 + 0.5)));
  cairo_save(cr);
  // The layer's pixels already match the target's, so it is painted without any scale; cr's
  // transformation would enlarge and move it a second time.
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, layer.surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

// State of the one sequence behind the panel's grain. Every call of noise advances it, so an
// added, dropped or reordered call changes all the texture after it.
uint32_t gSeed = 0x2f6b1d35u;
double noise()
{ // uniform in [-1, 1), fixed sequence
  // The unsigned product wraps at 32 bits by definition, which serves as the generator's modulus.
  // The low bits of such a generator repeat quickly, so the top 24 are used: 0 to 2^24 - 1,
  // divided by 2^23 and lowered by 1.
  gSeed = gSeed * 1664525u + 1013904223u;
  return double(gSeed >> 8) / double(1u << 23) - 1.0;
}

// ---------------------------------------------------------------------------------------------
// Knob scales on the panel

struct Mark
{
  // Position along the knob's travel, 0 at the left end and 1 at the right.
  double norm;
  std::string label; // empty for a minor tick
};

struct KnobScale
{
  // This rectangle has to match where the editor puts the knob's frame, because drawScale takes
  // its centre as the centre of the well, ticks and labels. writePreview lists the same
  // rectangles.
  double x, y;      // control position (top-left), editor units
  double size;      // frame size
  std::string name; // legend below
  std::string unit; // small text in the gap at the bottom
  std::vector<Mark> marks;
  double sweep = 150; // degrees either side of top for norm 0 and 1
};

// Formats the magnitude first and puts the sign on afterwards. 0.075 gives ".075", -12 gives "−12"
// with a real minus sign, and 12 gives "+12" if `sign` is set; zero has no sign.
std::string num(double v, bool sign)
{
  char buf[32];
  // The small tolerance lets a value that is whole but for rounding print without decimals. The
  // same margin on the sign tests below keeps a tiny negative from showing as minus zero.
  if (std::fabs(v - std::round(v)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%d", int(std::lround(std::fabs(v))));
  else
    std::snprintf(buf, sizeof buf, "%g", std::fabs(v));
  std::string s = buf;
  if (s.size() > 1 && s[0] == '0' && s[1] == '.')
    s = s.substr(1);
  if (v < -1e-9)
    return "\u2212" + s;
  if (sign && v > 1e-9)
    return "+" + s;
  return s;
}

using Mapping = std::function<double(double)>;
// Maps a value to its place on an evenly spaced scale: on -24 to 24, a value of 12 gives 36 / 48 =
// 0.75. The bounds are copied into the returned function and must differ.
Mapping linear(double lo, double hi)
{
  return [=](double v) { return (v - lo) / (hi - lo); };
}
// The inverse of value = lo + (hi - lo) * position², which gives the low values more room. On 20
// to 800, 200 sits at sqrt(180 / 780) = 0.48, near the top of the knob. Values must not be below
// `lo`, or the root has no real result.
Mapping pow2(double lo, double hi)
{
  return [=](double v) { return std::sqrt((v - lo) / (hi - lo)); };
}

// Minor ticks come first so that labelled ones are drawn over them where both share a value. The
// empty label is what tells drawScale that a tick is minor.
std::vector<Mark> marks(const Mapping& m, const std::vector<double>& major, const std::vector<double>& minor, bool sign)
{
  std::vector<Mark> out;
  for (double v : minor)
    out.push_back({m(v), ""});
  for (double v : major)
    out.push_back({m(v), num(v, sign)});
  return out;
}

// Both ends are included; the tolerance keeps rounding in the repeated sum from losing the last
// value. range(-17.5, 7.5, 5) gives six values. The step must be positive, or the loop does not
// end.
std::vector<double> range(double lo, double hi, double step)
{
  std::vector<double> v;
  for (double x = lo; x <= hi + 1e-9; x += step)
    v.push_back(x);
  return v;
}

void drawKnobWell(cairo_t* cr, double cx, double cy, double r)
{
  // A shallow recess the knob sits in.
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  // Darker at the top than at the bottom, which reads as a hollow lit from above.
  cairo_pattern_t* p = cairo_pattern_create_linear(cx, cy - r, cx, cy + r);
  cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.15);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 0.6);
  // cairo measures angles from the right, clockwise on screen since y points down, so 20 to 160
  // degrees is the lower rim, where the light would catch.
  cairo_arc(cr, cx, cy, r, rad(20), rad(160));
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_stroke(cr);
}

// Draws the well, then each tick with its label, then the unit and the name below. The radii are
// fixed, so they suit both the 63 and the 61 unit frames, whose skirts have a radius of 20 and 19.
void drawScale(cairo_t* cr, const KnobScale& k)
{
  const double cx = k.x + k.size / 2, cy = k.y + k.size / 2;
  drawKnobWell(cr, cx, cy, 21.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (const auto& m : k.marks)
  {
    // Turns the position into degrees clockwise from the top: with a sweep of 150, 0 gives -150,
    // 0.5 gives 0 and 0.75 gives 75. Hence the sine for x and the negative cosine for y below.
    const double a = rad(-k.sweep + 2 * k.sweep * m.norm);
    const double sx = std::sin(a), sy = -std::cos(a);
    const bool major = !m.label.empty();
    const double r1 = 23.2, r2 = major ? 27.0 : 25.3;
    // The first pass is a dark copy 0.3 units lower, the second the ink, giving ticks the same
    // printed look as the legends.
    for (int pass = 0; pass < 2; ++pass)
    {
      const double off = pass == 0 ? 0.3 : 0.0;
      cairo_move_to(cr, cx + r1 * sx, cy + r1 * sy + off);
      cairo_line_to(cr, cx + r2 * sx, cy + r2 * sy + off);
      cairo_set_line_width(cr, major ? 0.85 : 0.55);
      if (pass == 0)
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
      else
        cairo_set_source_rgba(cr, kLegend.r, kLegend.g, kLegend.b, major ? 1.0 : 0.75);
      cairo_stroke(cr);
    }
    if (major)
    {
      setFont(cr, Weight::kRegular, kTextSize);
      // Measured in the label's font, set just above. A label 12 units wide straight to the side
      // moves out from 31.4 to 31.4 + (6 - 3) = 34.4; one straight above the knob stays at 31.4
      // whatever its width.
      const double w = trackedWidth(cr, m.label, 0);
      // Push wide labels on the sides further out so they clear the tick.
      const double r = 31.4 + std::fabs(sx) * std::max(0.0, w / 2 - 3.0);
      legend(cr, m.label, cx + r * sx, cy + r * sy, Weight::kRegular, kTextSize);
    }
  }
  // A sweep of 150 degrees each way leaves 60 degrees free at the bottom, where the unit fits. The
  // stepped knobs pass an empty unit, as their labels carry it.
  if (!k.unit.empty())
    legend(cr, k.unit, cx, cy + 26.6, Weight::kRegular, kTextSize, kLegendDim);
  legend(cr, k.name, cx, cy + 38.6, Weight::kMedium, kTextSize, kLegend, 0, 0.2);
}

// ---------------------------------------------------------------------------------------------
// Panel pieces

void drawScrew(cairo_t* cr, double cx, double cy, double angle)
{
  // The shadow is slightly larger than the head and set down and to the right, so that it shows
  // past that edge.
  cairo_arc(cr, cx + 0.3, cy + 0.5, 4.0, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 3.6, 0, 2 * kPi);
  cairo_pattern_t* p = cairo_pattern_create_linear(cx - 3, cy - 3, cx + 3, cy + 3);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.78, 0.78, 0.80);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.30, 0.30, 0.32);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1.0);
  // Both slots go into one path and are stroked once; stroked apart, the translucent ink would be
  // darker where they cross.
  for (double a : {angle, angle + 90})
  {
    const double sx = std::cos(rad(a)) * 2.4, sy = std::sin(rad(a)) * 2.4;
    cairo_move_to(cr, cx - sx, cy - sy);
    cairo_line_to(cr, cx + sx, cy + sy);
  }
  cairo_set_source_rgba(cr, 0.08, 0.08, 0.09, 0.9);
  cairo_stroke(cr);
}

// A dark line with a faint light one beside it, below for a horizontal groove and to the right for
// a vertical one. The offset equals the line width, so the two touch without overlapping. Lines
// are expected to run along an axis.
void groove(cairo_t* cr, double x0, double y0, double x1, double y1)
{
  const bool horizontal = std::fabs(y1 - y0) < std::fabs(x1 - x0);
  cairo_set_line_width(cr, 0.7);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_stroke(cr);
  const double dx = horizontal ? 0 : 0.7, dy = horizontal ? 0.7 : 0;
  cairo_move_to(cr, x0 + dx, y0 + dy);
  cairo_line_to(cr, x1 + dx, y1 + dy);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
  cairo_stroke(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
  // Without a new sub-path the first arc would be joined by a straight line to whatever point the
  // path ended at. Like textPath, this adds to the path and leaves painting to the caller; `r`
  // should be at most half the shorter side.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// (x, y) is the top-left corner of the button's 32 unit frame; the recess keeps 1.2 units inside
// it on every side, as 29.6 + 2 * 1.2 = 32.
void buttonRecess(cairo_t* cr, double x, double y)
{
  roundedRect(cr, x + 1.2, y + 1.2, 29.6, 29.6, 3.6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_fill(cr);
  roundedRect(cr, x + 1.2, y + 1.2, 29.6, 29.6, 3.6);
  cairo_set_line_width(cr, 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
  cairo_stroke(cr);
}

// The lettering of the panel's name, which doubles as the oversampling switch: the name, and at its right
// end the switch's state "2x" in a small window. Both light up red when oversampling is on.
const double kOverX = 935, kOverY = 41, kOverW = 141, kOverH = 15;
// Has to stay plain ASCII, because nameTracking counts its letters with strlen, which counts
// bytes.
const char* kName = "ZELVARIN";
const double kNameSize = 15.0;
const double kNameW = 106;                                 // the name's width, from kOverX + 2
const double kBadgeX = kOverX + kOverW - 27, kBadgeW = 25; // the "2x" window
const char* kBadge = "2\u00D7";

// Finds the tracking that stretches the name to exactly kNameW, whatever the font's own widths
// are. Eight letters have seven gaps, so a plain width of 92 would give (106 - 92) / 7 = 2 units.
// It also leaves the name's font set on cr.
double nameTracking(cairo_t* cr)
{
  setFont(cr, Weight::kBold, kNameSize);
  const double plain = trackedWidth(cr, kName, 0);
  return (kNameW - plain) / double(std::strlen(kName) - 1);
}

// The name and the "2x" as one path, offset by (dx, dy).
void namePath(cairo_t* cr, double dx, double dy)
{
  // The call leaves the bold 15 unit font current, which the name's path needs; the smaller font
  // for the badge can be set only after that. Outlines already in the path are not altered by it.
  const double t = nameTracking(cr);
  textPath(cr, kName, kOverX + 2 + dx, kOverY + kOverH / 2 + dy, -1, t);
  setFont(cr, Weight::kBold, 10.0);
  textPath(cr, kBadge, kBadgeX + kBadgeW / 2 + dx, kOverY + kOverH / 2 + dy, 0, 0.4);
}

// Adds the window's outline without painting, so that the caller can fill and stroke it.
void badgeWindow(cairo_t* cr) { roundedRect(cr, kBadgeX, kOverY + 1.5, kBadgeW, kOverH - 3, 2.5); }

// The panel's own metal: the name is cast in the panel, lighter than the paint so that it reads, and
// catches the light on its upper edges. The "2x" sits dark in its window until it lights.
void drawNameCast(cairo_t* cr)
{
  badgeWindow(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  // Keeps the path after filling, so the same outline can be stroked.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.7);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.14);
  cairo_stroke(cr);
  // Three copies make the relief: a dark one down and to the right, a light one up and to the
  // left, and the metal on top. The last hides all but the edges of the first two, so the order
  // matters.
  namePath(cr, 0.45, 0.6);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_fill(cr);
  namePath(cr, -0.3, -0.35);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.30);
  cairo_fill(cr);
  namePath(cr, 0, 0);
  cairo_set_source_rgb(cr, 0.60, 0.61, 0.63);
  cairo_fill(cr);
}

// Around the switch, outside its rectangle: a recessed frame that marks it as something to press.
void drawSwitchFrame(cairo_t* cr)
{
  // The outline lies 3.5 units out and is 1.2 wide, so it comes no closer than 2.9 units to the
  // switch. That keeps it out of the rectangle main cuts for the filmstrip, and it stays the same
  // in both states.
  roundedRect(cr, kOverX - 3.5, kOverY - 3.5, kOverW + 7, kOverH + 7, 3.5);
  cairo_set_line_width(cr, 1.2);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
  cairo_move_to(cr, kOverX - 3.5, kOverY + kOverH + 4.3);
  cairo_line_to(cr, kOverX + kOverW + 3.5, kOverY + kOverH + 4.3);
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.16);
  cairo_stroke(cr);
}

// A blurred red copy makes the glow and the sharp lettering goes over it. Positions are the
// panel's, so the caller must have moved cr so that the switch's corner is at the origin; w and h
// are that image's size in pixels.
void drawNameLit(cairo_t* cr, int w, int h)
{
  paintBlurred(cr, w, h, 3.0, [&](cairo_t* g) {
    namePath(g, 0, 0);
    cairo_set_source_rgba(g, 1.0, 0.12, 0.05, 0.9);
    cairo_fill(g);
  });
  namePath(cr, 0, 0);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, kOverY + 2, 0, kOverY + kOverH - 2);
  cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.45, 0.36);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 1.0, 0.16, 0.10);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.85, 0.07, 0.04);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// Meter geometry shared by the face (background) and the needle filmstrip.
const double kMeterX = 486, kMeterY = 210, kMeterW = 113, kMeterH = 65;
// The pivot is in the middle of the needle's frame, 486 + 56.5 = 542.5, and 7 units above its
// lower edge.
const double kPivotX = kMeterX + kMeterW / 2, kPivotY = 268;
const double kNeedleSweep = 56; // degrees either side of upright
// Fraction 0 leans 56 degrees left, 0.5 stands upright and 1 leans 56 degrees right. At 20 dB
// fractionOfDb gives 0.9, so the mark is at -56 + 112 * 0.9 = 44.8 degrees. Face and needle both
// use this, which keeps them in step.
double needleAngle(double fraction) { return -kNeedleSweep + 2 * kNeedleSweep * fraction; }
// The needle shows the fraction of level removed; the scale reads it in dB of reduction.
double fractionOfDb(double db) { return 1 - std::pow(10.0, -db / 20); }

void drawMeterFace(cairo_t* cr)
{
  // The face reaches 14 units past the needle's frame at the left, top and right. The needle
  // itself is not drawn here, since it comes from its own filmstrip.
  const double x = 472, y = 196, w = 141, h = 100;
  // Bezel.
  roundedRect(cr, x - 3, y - 3, w + 6, h + 6, 6);
  cairo_pattern_t* b = cairo_pattern_create_linear(0, y - 3, 0, y + h + 3);
  cairo_pattern_add_color_stop_rgb(b, 0, 0.07, 0.07, 0.08);
  cairo_pattern_add_color_stop_rgb(b, 1, 0.30, 0.31, 0.33);
  cairo_set_source(cr, b);
  cairo_fill(cr);
  cairo_pattern_destroy(b);
  // Face: warm ivory, lit from inside.
  roundedRect(cr, x, y, w, h, 4);
  cairo_pattern_t* f = cairo_pattern_create_radial(kPivotX, kPivotY - 30, 8, kPivotX, kPivotY - 30, 95);
  cairo_pattern_add_color_stop_rgb(f, 0, 0.98, 0.92, 0.74);
  cairo_pattern_add_color_stop_rgb(f, 0.6, 0.93, 0.84, 0.62);
  cairo_pattern_add_color_stop_rgb(f, 1, 0.74, 0.64, 0.44);
  cairo_set_source(cr, f);
  cairo_fill(cr);
  cairo_pattern_destroy(f);

  const double ink[3] = {0.12, 0.10, 0.08};
  const double rArc = 49;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  // Red zone above 10 dB of reduction.
  cairo_set_line_width(cr, 2.6);
  // Angles here are clockwise from the top, so 90 is taken off for cairo, which counts from the
  // right. The zone starts at 10 dB, about 20.6 degrees, and ends at the stop. The extra 1.3 in
  // the radius is half the line width, so the band lies just outside the scale's arc.
  cairo_arc(cr, kPivotX, kPivotY, rArc + 1.3, rad(needleAngle(fractionOfDb(10)) - 90), rad(kNeedleSweep - 90));
  cairo_set_source_rgb(cr, 0.78, 0.12, 0.08);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.6);
  cairo_arc(cr, kPivotX, kPivotY, rArc, rad(-kNeedleSweep - 90), rad(kNeedleSweep - 90));
  cairo_set_source_rgb(cr, ink[0], ink[1], ink[2]);
  cairo_stroke(cr);

  const double majors[] = {0, 1, 2, 3, 5, 10, 20};
  const double minors[] = {0.5, 1.5, 2.5, 4, 6, 7, 8, 9, 15, 30};
  // Strokes with the colour current on cr, so the ink has to be set before the loops below.
  auto tick = [&](double db, double len, double width) {
    const double a = rad(needleAngle(fractionOfDb(db)));
    const double sx = std::sin(a), sy = -std::cos(a);
    cairo_move_to(cr, kPivotX + rArc * sx, kPivotY + rArc * sy);
    cairo_line_to(cr, kPivotX + (rArc + len) * sx, kPivotY + (rArc + len) * sy);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  };
  cairo_set_source_rgb(cr, ink[0], ink[1], ink[2]);
  for (double db : minors)
    tick(db, 2.4, 0.5);
  for (double db : majors)
    tick(db, 4.2, 0.8);
  // An end mark without a number: at 200 dB the fraction is 1 to ten decimal places, so the tick
  // stands at the right stop.
  tick(200, 4.2, 0.8);
  setFont(cr, Weight::kMedium, kTextSize);
  for (double db : majors)
  {
    const double a = rad(needleAngle(fractionOfDb(db)));
    // The numbers sit at radius 59.5, clear of the long ticks, which end at 49 + 4.2 = 53.2. Those
    // from 10 dB up are red like the zone they belong to.
    textPath(cr, num(db, false), kPivotX + 59.5 * std::sin(a), kPivotY - 59.5 * std::cos(a));
    cairo_set_source_rgb(cr, db >= 10 ? 0.72 : ink[0], db >= 10 ? 0.1 : ink[1], db >= 10 ? 0.06 : ink[2]);
    cairo_fill(cr);
  }
  setFont(cr, Weight::kBold, kTextSize);
  textPath(cr, "GR", kPivotX - 30, kPivotY - 9, 0, 0.4);
  textPath(cr, "dB", kPivotX + 30, kPivotY - 9, 0, 0.2);
  cairo_set_source_rgb(cr, ink[0], ink[1], ink[2]);
  cairo_fill(cr);
  setFont(cr, Weight::kMedium, kTextSize);
  textPath(cr, "GAIN REDUCTION", kPivotX, y + h - 11, 0, 0.4);
  cairo_set_source_rgba(cr, ink[0], ink[1], ink[2], 0.85);
  cairo_fill(cr);

  // Inner shadow of the bezel falling onto the face.
  cairo_save(cr);
  // The clip keeps the shadow on the face. The stroke follows a slightly larger and shifted
  // outline, so it covers 1 unit along the top, half a unit along the sides and nothing at the
  // bottom, as if light came from above.
  roundedRect(cr, x, y, w, h, 4);
  cairo_clip(cr);
  cairo_set_line_width(cr, 3);
  roundedRect(cr, x - 1, y - 0.5, w + 2, h + 2, 5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void drawPanelTexture(cairo_surface_t* s)
{
  // Writes the pixels directly and covers the whole surface with opaque ones, so it has to run
  // before anything else is drawn there. Positions are in pixels, not units.
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  // Fine horizontal brushing in dark anodised aluminium: each row has its own slow streak pattern.
  std::vector<double> streak(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y)
  {
    // One shift in brightness for the whole row. Each row draws 1 + 2 * w noise values in a fixed
    // order, which the reproducible output depends on.
    const double rowShade = noise() * 0.9;
    double run = 0;
    for (int x = 0; x < w; ++x)
    {
      // A running average that keeps 93 % of the last pixel's value, so brightness drifts over
      // some 14 pixels and reads as a streak. It starts from 0 in every row, so streaks do not
      // continue downwards, and it stays between -1 and 1.
      run = run * 0.93 + noise() * 0.07;
      streak[size_t(x)] = run;
    }
    const double t = double(y) / h;
    for (int x = 0; x < w; ++x)
    {
      // A dark grey that falls from 47 at the top to about 42 at the bottom, with the row's shade,
      // the streak and a fine grain added.
      const double base = 47.0 - 5.0 * t + rowShade + streak[size_t(x)] * 9.0 + noise() * 0.6;
      const double v = std::clamp(base, 0.0, 255.0);
      // Less red and more blue give the metal a cool tint. The brightest base, 47 + 0.9 + 9 + 0.6
      // = 57.5, gives a blue of 62, so the channels fit their eight bits in the packed pixel
      // below.
      const uint32_t r = uint32_t(v * 0.96 + 0.5), g = uint32_t(v + 0.5), b = uint32_t(v * 1.07 + 0.5);
      const uint32_t p = 0xff000000u | r << 16 | g << 8 | b;
      std::memcpy(d + size_t(y) * size_t(stride) + size_t(x) * 4, &p, 4);
    }
  }
  cairo_surface_mark_dirty(s);
}

// Pointer positions of the stepped knobs, degrees either side of top.
constexpr double kArSweep = 45;    // three positions: left of top, top, right of top
// Used for the legends in knobScales and for the frames main draws, so that the pointer stops at
// the labels.
constexpr double kRatioSweep = 90; // seven positions, 9 o'clock to 3 o'clock in 30 degree steps

// The one table of scales on the panel, in editor units. The positions are repeated in
// writePreview, so a knob that moves has to move in both.
std::vector<KnobScale> knobScales()
{
  std::vector<KnobScale> k;
  auto add = [&](double x, double y, const char* name, const char* unit, std::vector<Mark> m) {
    // Leaves the sweep at its default of 150 degrees, which matches the range of the 61 frames
    // main draws for these knobs.
    k.push_back({x, y, 63, name, unit, std::move(m)});
  };
  // The minor range also contains -12, 0 and 12; there the longer major tick covers the minor one.
  add(75, 229, "INPUT", "dB", marks(linear(-24, 24), {-24, -12, 0, 12, 24}, range(-21, 21, 3), true));
  add(943, 229, "OUTPUT", "dB", marks(linear(-24, 24), {-24, -12, 0, 12, 24}, range(-21, 21, 3), true));
  add(92, 63, "HIGHPASS FILTER", "Hz",
      marks(pow2(20, 800), {20, 50, 100, 200, 400, 800}, {30, 40, 70, 150, 300, 500, 600, 700}, false));
  add(250, 17, "LOW BOOST", "dB", marks(pow2(0, 10), {0, 1, 2, 4, 6, 8, 10}, {0.5, 1.5, 3, 5, 7, 9}, false));
  add(250, 108, "LOW ATTEN", "dB", marks(pow2(0, 10), {0, 1, 2, 4, 6, 8, 10}, {0.5, 1.5, 3, 5, 7, 9}, false));
  add(330, 63, "LOW FREQUENCY", "Hz", marks(linear(20, 100), {20, 40, 60, 80, 100}, range(30, 90, 10), false));
  add(470, 17, "MID GAIN", "dB", marks(linear(-12, 12), {-12, -6, 0, 6, 12}, range(-10, 10, 2), true));
  add(548, 108, "MID FREQUENCY", "kHz",
      marks(pow2(0.075, 12.5), {0.075, 0.5, 1, 2, 4, 8, 12.5}, {0.2, 0.3, 0.7, 1.5, 3, 5, 6, 7, 10}, false));
  add(656, 17, "HIGH GAIN", "dB", marks(linear(-18, 18), {-18, -12, -6, 0, 6, 12, 18}, range(-15, 15, 3), true));
  add(733, 108, "HIGH FREQUENCY", "kHz",
      marks(linear(3.3, 15), {3.3, 5, 7, 9, 11, 13, 15}, {4, 6, 8, 10, 12, 14}, false));
  add(847, 17, "HIGH ATTEN", "dB", marks(linear(0, 10), {0, 2, 4, 6, 8, 10}, {1, 3, 5, 7, 9}, false));
  add(924, 108, "HIGH ATTEN FREQUENCY", "kHz",
      marks(linear(5, 20), {5, 10, 15, 20}, {6.25, 7.5, 8.75, 11.25, 12.5, 13.75, 16.25, 17.5, 18.75}, false));
  add(654, 229, "THRESHOLD", "dB", marks(linear(-20, 10), {-20, -15, -10, -5, 0, 5, 10}, range(-17.5, 7.5, 5), true));
  add(847, 229, "COMPRESSOR MIX", "%", marks(linear(0, 100), {0, 25, 50, 75, 100}, range(5, 95, 5), false));

  // Stepped knobs: one labelled position per choice.
  auto stepped = [&](double x, double y, const char* name, std::vector<std::string> labels, double sweep) {
    KnobScale s{x, y, 61, name, "", {}, sweep};
    // Spreads the labels evenly from 0 to 1, so there must be at least two. Three give -45, 0 and
    // 45 degrees; the seven ratios lie 180 / 6 = 30 degrees apart.
    for (size_t i = 0; i < labels.size(); ++i)
      s.marks.push_back({double(i) / double(labels.size() - 1), labels[i]});
    k.push_back(s);
  };
  stepped(270, 231, "ATTACK", {".5ms", "10ms", "30ms"}, kArSweep);
  stepped(367, 231, "RELEASE", {"50ms", "500ms", "2sec"}, kArSweep);
  stepped(752, 230, "RATIO", {"1.5:1", "2:1", "3:1", "4:1", "6:1", "10:1", "X:1"}, kRatioSweep);
  return k;
}

// ---------------------------------------------------------------------------------------------
// Knobs

enum class KnobStyle
{
  // A knob that turns freely through its range, with the wider skirt.
  kSmooth,
  // A selector with fixed positions: a slightly smaller skirt and a raised bar across the cap.
  kPointer
};

// A black knob: knurled skirt, machined cap, white pointer line. Light comes from the upper left and
// stays put while the knob turns; knurling and pointer turn with it. `angle` is degrees clockwise from top.
void drawKnob(cairo_t* cr, double size, double angle, KnobStyle style)
{
  // Painted from the back to the front: shadow, skirt, knurling, cap, bar, pointer. The frame is
  // wider than the skirt, 31.5 against 20 units from the centre for the smooth knob, which leaves
  // room for the soft shadow.
  const double c = size / 2;
  const double rSkirt = style == KnobStyle::kSmooth ? 20.0 : 19.0;
  const double rCap = rSkirt - 3.6;
  const int px = int(size * kScale);
  const double a = rad(angle);
  const double sx = std::sin(a), sy = -std::cos(a);

  // The offset is fixed and not turned by `angle`, so the shadow falls to the lower right in every
  // frame.
  paintBlurred(cr, px, px, 1.6, [&](cairo_t* g) {
    cairo_arc(g, c + 0.7, c + 1.5, rSkirt + 0.4, 0, 2 * kPi);
    cairo_set_source_rgba(g, 0, 0, 0, 0.75);
    cairo_fill(g);
  });

  // Skirt.
  cairo_arc(cr, c, c, rSkirt, 0, 2 * kPi);
  cairo_pattern_t* p = cairo_pattern_create_linear(c - rSkirt, c - rSkirt, c + rSkirt, c + rSkirt);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.25, 0.25, 0.26);
  cairo_pattern_add_color_stop_rgb(p, 0.5, 0.10, 0.10, 0.11);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.03, 0.03, 0.035);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);

  // Knurling: ridges lit by how much they face the light.
  const int ridges = 36;
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < ridges; ++i)
  {
    // Counting the ridges from the pointer's angle makes the knurling turn with the knob; 36
    // ridges are 10 degrees apart.
    const double t = a + 2 * kPi * i / ridges;
    // 1 for a ridge that faces the light, falling to 0 at a right angle to it. The ridge's opacity
    // thus runs from 0.15 down to 0.05 for those in shade.
    const double lit = std::cos(t - rad(-45)); // light from the upper left
    const double rx = std::sin(t), ry = -std::cos(t);
    cairo_move_to(cr, c + (rCap + 0.8) * rx, c + (rCap + 0.8) * ry);
    cairo_line_to(cr, c + (rSkirt - 0.3) * rx, c + (rSkirt - 0.3) * ry);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.05 + 0.10 * std::max(0.0, lit));
    cairo_stroke(cr);
    // A dark line halfway to the next ridge makes the valley between them.
    const double t2 = t + kPi / ridges;
    const double qx = std::sin(t2), qy = -std::cos(t2);
    cairo_move_to(cr, c + (rCap + 0.8) * qx, c + (rCap + 0.8) * qy);
    cairo_line_to(cr, c + (rSkirt - 0.3) * qx, c + (rSkirt - 0.3) * qy);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_stroke(cr);
  }
  // Rim highlight and edge.
  cairo_set_line_width(cr, 0.6);
  // In cairo's angles 160 to 290 degrees runs over the left side to just past the top, the edge
  // that faces the light.
  cairo_arc(cr, c, c, rSkirt - 0.3, rad(160), rad(290));
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_stroke(cr);
  cairo_arc(cr, c, c, rSkirt, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_stroke(cr);

  // Cap: a shallow dome with concentric machining.
  cairo_arc(cr, c, c, rCap + 0.6, 0, 2 * kPi);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
  cairo_fill(cr);
  cairo_arc(cr, c, c, rCap, 0, 2 * kPi);
  p = cairo_pattern_create_radial(c - rCap * 0.35, c - rCap * 0.45, 1, c, c, rCap * 1.15);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.26, 0.26, 0.27);
  cairo_pattern_add_color_stop_rgb(p, 0.55, 0.12, 0.12, 0.13);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.05, 0.055);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Starts from the same value in every frame, so the rings keep their brightness while the knob
  // turns and do not flicker. Being separate from noise, it leaves the panel's sequence alone.
  uint32_t seed = 0x51a7u;
  for (double r = 1.0; r < rCap - 0.3; r += 0.55)
  {
    seed = seed * 1103515245u + 12345u;
    cairo_arc(cr, c, c, r, 0, 2 * kPi);
    cairo_set_line_width(cr, 0.3);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.012 + 0.025 * double((seed >> 16) & 0xff) / 255.0);
    cairo_stroke(cr);
  }
  // Soft sheen at the upper left.
  cairo_save(cr);
  // cairo_paint covers everything, so the sheen is clipped to the cap; the restore below lifts the
  // clip again.
  cairo_arc(cr, c, c, rCap, 0, 2 * kPi);
  cairo_clip(cr);
  p = cairo_pattern_create_radial(c - rCap * 0.4, c - rCap * 0.5, 0, c - rCap * 0.4, c - rCap * 0.5, rCap * 0.8);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.14);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_restore(cr);
  cairo_set_line_width(cr, 0.5);
  cairo_arc(cr, c, c, rCap - 0.25, rad(140), rad(320));
  cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
  cairo_stroke(cr);

  if (style == KnobStyle::kPointer)
  {
    // A raised bar across the cap, so the stepped knobs read as selectors.
    paintBlurred(cr, px, px, 1.0, [&](cairo_t* g) {
      // The offset comes before the rotation, so the bar's shadow falls the same way at every
      // angle while its shape turns with the bar.
      cairo_translate(g, c + 0.5, c + 1.0);
      cairo_rotate(g, a);
      roundedRect(g, -3.4, -rCap - 1.5, 6.8, 2 * rCap + 3, 3.2);
      cairo_set_source_rgba(g, 0, 0, 0, 0.8);
      cairo_fill(g);
    });
    cairo_save(cr);
    cairo_translate(cr, c, c);
    cairo_rotate(cr, a);
    roundedRect(cr, -3.4, -rCap - 1.5, 6.8, 2 * rCap + 3, 3.2);
    p = cairo_pattern_create_linear(-3.4, 0, 3.4, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.24, 0.24, 0.25);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.13, 0.13, 0.14);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.05, 0.05, 0.06);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_restore(cr);
  }

  // Pointer.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The line ends 1.2 units inside the skirt's rim, past the cap's edge, so it can be read against
  // the scale. On the selectors it starts nearer the centre, along the bar.
  const double r0 = style == KnobStyle::kSmooth ? 5.5 : 3.5, r1 = rSkirt - 1.2;
  cairo_set_line_width(cr, 2.0);
  cairo_move_to(cr, c + r0 * sx + 0.2, c + r0 * sy + 0.4);
  cairo_line_to(cr, c + r1 * sx + 0.2, c + r1 * sy + 0.4);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1.7);
  cairo_move_to(cr, c + r0 * sx, c + r0 * sy);
  cairo_line_to(cr, c + r1 * sx, c + r1 * sy);
  cairo_set_source_rgb(cr, 0.96, 0.95, 0.91);
  cairo_stroke(cr);
}

// Stacks one frame per angle from top to bottom, so frame i starts at pixel row i * px. That is
// the layout writePreview reads.
RgbaImage knobStrip(double size, const std::vector<double>& angles, KnobStyle style)
{
  const int px = int(size * kScale);
  Canvas strip(px, px * int(angles.size()));
  for (size_t i = 0; i < angles.size(); ++i)
  {
    // Every frame gets its own canvas, because paintBlurred works on an area that starts at the
    // surface's corner. It also cuts off anything that would reach into the next frame.
    Canvas frame(px, px);
    drawKnob(frame.cr, size, angles[i], style);
    cairo_save(strip.cr);
    // Copies pixel for pixel; with the strip's scale of 2 the finished frame would be enlarged
    // again.
    cairo_identity_matrix(strip.cr);
    cairo_set_source_surface(strip.cr, frame.surface, 0, double(px) * double(i));
    cairo_paint(strip.cr);
    cairo_restore(strip.cr);
  }
  return toRgba(strip.surface);
}

// ---------------------------------------------------------------------------------------------
// Lamp button

void drawButton(cairo_t* cr, bool lit)
{
  const double s = 32;
  if (lit)
  {
    // Light spilling past the bezel onto the panel.
    paintBlurred(cr, 64, 128, 2.2, [&](cairo_t* g) {
      // The layer is the size of the whole strip rather than of one frame, because cr has already
      // been moved down to the lit frame when this runs.
      roundedRect(g, 3, 3, s - 6, s - 6, 3);
      cairo_set_source_rgba(g, 1, 0.97, 0.9, 0.45);
      cairo_fill(g);
    });
  }
  // Bezel.
  roundedRect(cr, 2.2, 2.6, s - 4, s - 4, 3.4);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_fill(cr);
  roundedRect(cr, 2, 2, s - 4, s - 4, 3.4);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 2, 0, s - 2);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.36, 0.36, 0.38);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.10, 0.11);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  roundedRect(cr, 4.5, 4.5, s - 9, s - 9, 2.4);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.055);
  cairo_fill(cr);
  // Lens.
  const double lx = 6, ly = 6, lw = s - 12;
  roundedRect(cr, lx, ly, lw, lw, 1.8);
  // The gradient starts 2 units above the lens' centre, so the brightest spot sits a little high
  // in both states; only the colours depend on `lit`.
  p = cairo_pattern_create_radial(s / 2, s / 2 - 2, 1, s / 2, s / 2, lw * 0.8);
  if (lit)
  {
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 1.0, 0.99);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.97, 0.96, 0.92);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.80, 0.79, 0.74);
  }
  else
  {
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.30, 0.29);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.22, 0.22, 0.215);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.14, 0.14, 0.14);
  }
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  // Frosted reflection on the lens' upper half.
  roundedRect(cr, lx + 1, ly + 1, lw - 2, lw * 0.42, 1.4);
  p = cairo_pattern_create_linear(0, ly + 1, 0, ly + lw * 0.45);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, lit ? 0.35 : 0.16);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 0.5);
  roundedRect(cr, lx, ly, lw, lw, 1.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_stroke(cr);
}

// Frame 0 is the dark lamp and frame 1 the lit one. They are drawn straight into the strip, each
// moved down by 32 units per frame.
RgbaImage buttonStrip()
{
  Canvas strip(64, 128);
  for (int i = 0; i < 2; ++i)
  {
    cairo_save(strip.cr);
    cairo_translate(strip.cr, 0, 32.0 * i);
    drawButton(strip.cr, i == 1);
    cairo_restore(strip.cr);
  }
  return toRgba(strip.surface);
}

// ---------------------------------------------------------------------------------------------
// Needle

void drawNeedle(cairo_t* cr, double fraction)
{
  // The pivot measured from the corner of the needle's frame, (56.5, 58), because the strip's
  // frames hold just that rectangle and not the panel.
  const double px = kPivotX - kMeterX, py = kPivotY - kMeterY;
  const double a = rad(needleAngle(fraction));
  // Long enough to cross the scale's arc at 49 and its ticks up to 53.2, yet short of the numbers
  // at 59.5. Upright, the tip stays 2.5 units below the frame's upper edge.
  const double length = 55.5, tail = 7;
  // Describes an upright needle, 1.7 units wide at the tail and 0.64 at the tip, turned about the
  // pivot. The path keeps its place when the transformation is restored, so the caller can fill it
  // afterwards.
  auto needlePath = [&](cairo_t* g) {
    cairo_save(g);
    cairo_translate(g, px, py);
    cairo_rotate(g, a);
    cairo_move_to(g, -0.85, tail);
    cairo_line_to(g, -0.32, -length);
    cairo_line_to(g, 0.32, -length);
    cairo_line_to(g, 0.85, tail);
    cairo_close_path(g);
    cairo_restore(g);
  };
  paintBlurred(cr, int(kMeterW * kScale), int(kMeterH * kScale), 1.2, [&](cairo_t* g) {
    // Moves the whole needle before it is turned, so its shadow lies to the lower right at any
    // reading.
    cairo_translate(g, 1.4, 1.8);
    needlePath(g);
    cairo_set_source_rgba(g, 0.2, 0.1, 0, 0.45);
    cairo_fill(g);
  });
  needlePath(cr);
  cairo_set_source_rgb(cr, 0.07, 0.06, 0.06);
  cairo_fill(cr);
  // Hub.
  cairo_arc(cr, px, py, 4.6, 0, 2 * kPi);
  cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
  cairo_fill(cr);
  cairo_arc(cr, px, py, 3.7, 0, 2 * kPi);
  cairo_pattern_t* p = cairo_pattern_create_radial(px - 1.2, py - 1.4, 0.2, px, py, 3.7);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.55, 0.55, 0.56);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.12, 0.12, 0.13);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// 101 frames, one for each hundredth of the fraction removed. Frame 29 stands close to the 3 dB
// mark, as fractionOfDb(3) is about 0.292.
RgbaImage needleStrip()
{
  const int w = int(kMeterW * kScale), h = int(kMeterH * kScale);
  Canvas strip(w, h * 101);
  for (int i = 0; i <= 100; ++i)
  {
    Canvas frame(w, h);
    drawNeedle(frame.cr, i / 100.0);
    cairo_save(strip.cr);
    cairo_identity_matrix(strip.cr);
    cairo_set_source_surface(strip.cr, frame.surface, 0, double(h) * i);
    cairo_paint(strip.cr);
    cairo_restore(strip.cr);
  }
  return toRgba(strip.surface);
}

// ---------------------------------------------------------------------------------------------
// Background

const int kBgW = 2168, kBgH = 665;

// Takes the whole Canvas since the texture writes to the surface while the rest draws through the
// context. The texture overwrites everything and comes first; later pieces lie over earlier ones.
void drawBackground(Canvas& bg)
{
  cairo_t* cr = bg.cr;
  drawPanelTexture(bg.surface);
  // The panel in editor units, half of kBgW and kBgH.
  const double W = 1084, H = 332.5;

  // Panel edges.
  cairo_set_line_width(cr, 1.0);
  // Inset by half the line width, so the edge line lies fully within the image.
  cairo_rectangle(cr, 0.5, 0.5, W - 1, H - 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  cairo_stroke(cr);
  cairo_move_to(cr, 1.5, H - 1.5);
  cairo_line_to(cr, 1.5, 1.5);
  cairo_line_to(cr, W - 1.5, 1.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.10);
  cairo_stroke(cr);

  // The dynamics half sits on a slightly darker, recessed plate.
  roundedRect(cr, 18, 198, W - 36, 124, 4);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
  cairo_fill(cr);
  roundedRect(cr, 18, 198, W - 36, 124, 4);
  cairo_set_line_width(cr, 0.8);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
  cairo_stroke(cr);
  cairo_move_to(cr, 22, 322.6);
  cairo_line_to(cr, W - 22, 322.6);
  cairo_set_line_width(cr, 0.6);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
  cairo_stroke(cr);

  // Group dividers of the equaliser.
  for (double x : {206.0, 430.0, 632.0, 820.0})
    groove(cr, x, 14, x, 186);
  // Preamp | compressor | output.
  groove(cr, 250, 206, 250, 314);
  groove(cr, 927, 206, 927, 314);

  drawScrew(cr, 9.5, 9.5, 20);
  drawScrew(cr, W - 9.5, 9.5, 65);
  drawScrew(cr, 9.5, H - 9.5, 40);
  drawScrew(cr, W - 9.5, H - 9.5, 10);

  // Section legends, and a header over each group of the equaliser: centred over the knobs of its column,
  // between rules that run to the column's knobs' outer edges.
  legend(cr, "EQ", 50, 38, Weight::kBold, 11, kLegend, 0, 1.2);
  struct Header
  {
    // The edges come from the knobs' frames: LOW runs from 250 to 330 + 63 = 393. They have to
    // follow if a knob in knobScales moves.
    const char* text;
    double left, right; // the column's knobs, leftmost and rightmost edge
  };
  for (const Header& h :
       {Header{"LOW", 250, 393}, Header{"MID", 470, 611}, Header{"HIGH", 656, 796}, Header{"HIGH ATTEN", 847, 987}})
  {
    const double cx = (h.left + h.right) / 2, y = 8;
    legend(cr, h.text, cx, y, Weight::kBold, kTextSize, kLegend, 0, 1.4);
    setFont(cr, Weight::kBold, kTextSize);
    // Half the text's width plus a gap of 5 units, where each rule begins. It is measured with the
    // same font and tracking the header was drawn with.
    const double half = trackedWidth(cr, h.text, 1.4) / 2 + 5;
    for (const double side : {-1.0, 1.0})
    {
      cairo_move_to(cr, cx + side * half, y);
      cairo_line_to(cr, side < 0 ? h.left + 4 : h.right - 4, y);
      cairo_set_line_width(cr, 0.7);
      cairo_set_source_rgba(cr, kLegendDim.r, kLegendDim.g, kLegendDim.b, 0.55);
      cairo_stroke(cr);
    }
  }
  legend(cr, "PREAMP", 134, 212, Weight::kBold, kTextSize, kLegend, 0, 1.2);
  legend(cr, "COMPRESSOR", 349, 212, Weight::kBold, kTextSize, kLegend, 0, 1.2);

  for (const auto& k : knobScales())
    drawScale(cr, k);

  // Lamp switches and their labels.
  buttonRecess(cr, 34, 77);
  legend(cr, "EQ IN", 50, 119, Weight::kMedium, kTextSize, kLegend, 0, 0.4);
  buttonRecess(cr, 333, 283);
  legend(cr, "COMP IN", 349, 275.5, Weight::kMedium, kTextSize, kLegend, 0, 0.2);
  roundedRect(cr, 171, 243, 67, 36, 4);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_fill(cr);
  buttonRecess(cr, 173, 245);
  buttonRecess(cr, 204, 245);
  legend(cr, "TUBE", 204.5, 236, Weight::kMedium, kTextSize, kLegend, 0, 0.8);
  legend(cr, "PREAMP", 187, 287, Weight::kMedium, kTextSize, kLegend, 0, 0);
  legend(cr, "COMP", 222, 287, Weight::kMedium, kTextSize, kLegend, 0, 0);
  legend(cr, "OFF: SOLID STATE", 204.5, 298, Weight::kRegular, kTextSize, kLegendDim, 0, 0);

  drawMeterFace(cr);

  // Maker, name and the oversampling legend under the name, which is its switch.
  legend(cr, "BREVANOX", kOverX + kOverW / 2, 27, Weight::kMedium, kTextSize, kLegend, 0, 2.6);
  drawSwitchFrame(cr);
  // The unlit lettering is part of the background. main cuts the switch's off state from there
  // instead of drawing it again.
  drawNameCast(cr);
  // The caption points up at its switch.
  legend(cr, "OVERSAMPLING", kOverX + kOverW / 2 + 5, 69, Weight::kMedium, kTextSize, kLegend, 0, 0.9);
  setFont(cr, Weight::kMedium, kTextSize);
  // Half the caption's width to the left of its centre and 7 units more, so the arrow keeps its
  // distance if the text or tracking changes in both places.
  const double arrowX = kOverX + kOverW / 2 + 5 - trackedWidth(cr, "OVERSAMPLING", 0.9) / 2 - 7;
  cairo_move_to(cr, arrowX - 3.2, 71.4);
  cairo_line_to(cr, arrowX + 3.2, 71.4);
  cairo_line_to(cr, arrowX, 66.0);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, kLegend.r, kLegend.g, kLegend.b, 1.0);
  cairo_fill(cr);
  legend(cr, "CHANNEL STRIP", kOverX + kOverW / 2, 84, Weight::kRegular, kTextSize, kLegendDim, 0, 2.0);
}

// ---------------------------------------------------------------------------------------------
// Output

void save(const artwork::PaletteImage& img, const std::string& dir, const char* name)
{
  // A failed write ends the program, so main can save one image after another without checks. The
  // palette holds four bytes per colour, hence the division in the message.
  std::string error;
  if (!artwork::writePalettePng(img, dir + "/" + name, error))
  {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    std::exit(1);
  }
  std::printf("%s: %dx%d, %zu colours\n", name, img.width, img.height, img.palette.size() / 4);
}

// Turns palette indices back into RGBA. main needs this to see the background in the exact colours
// that were written, not the ones that were drawn.
RgbaImage expand(const artwork::PaletteImage& p)
{
  RgbaImage r{p.width, p.height, {}};
  r.rgba.resize(p.index.size() * 4);
  for (size_t i = 0; i < p.index.size(); ++i)
    for (int k = 0; k < 4; ++k)
      r.rgba[i * 4 + size_t(k)] = p.palette[size_t(p.index[i]) * 4 + size_t(k)];
  return r;
}

// Composes the written filmstrips over the background at their control rectangles, as the editor shows
// them, to check the alignment of knobs, scales, lamps, name and needle by eye.
void writePreview(const std::string& dir, const std::string& path)
{
  // The caller owns the returned surface and has to destroy it; a file that cannot be read ends
  // the program.
  auto load = [&](const char* name) {
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir + "/" + name).c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
      std::fprintf(stderr, "error: cannot read %s/%s\n", dir.c_str(), name);
      std::exit(1);
    }
    return s;
  };
  cairo_surface_t* bg = load("BG@2x.png");
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kBgW, kBgH);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_surface(cr, bg, 0, 0);
  cairo_paint(cr);
  struct Placed
  {
    const char* image;
    double x, y, w, h;
    // Which frame of the strip to show, counted from the top.
    int frame;
  };
  const Placed placed[] = {
    {"KNOB@2x.png", 75, 229, 63, 63, 30},     {"KNOB@2x.png", 943, 229, 63, 63, 40},
    {"KNOB@2x.png", 92, 63, 63, 63, 0},       {"KNOB@2x.png", 250, 17, 63, 63, 12},
    {"KNOB@2x.png", 250, 108, 63, 63, 60},    {"KNOB@2x.png", 330, 63, 63, 63, 38},
    {"KNOB@2x.png", 470, 17, 63, 63, 30},     {"KNOB@2x.png", 548, 108, 63, 63, 20},
    {"KNOB@2x.png", 656, 17, 63, 63, 45},     {"KNOB@2x.png", 733, 108, 63, 63, 34},
    {"KNOB@2x.png", 847, 17, 63, 63, 0},      {"KNOB@2x.png", 924, 108, 63, 63, 60},
    {"KNOB@2x.png", 654, 229, 63, 63, 60},    {"KNOB@2x.png", 847, 229, 63, 63, 60},
    {"ARKNOB@2x.png", 270, 231, 61, 61, 0},   {"ARKNOB@2x.png", 367, 231, 61, 61, 2},
    {"RKNOB@2x.png", 752, 230, 61, 61, 3},    {"BUTTON@2x.png", 34, 77, 32, 32, 1},
    {"BUTTON@2x.png", 333, 283, 32, 32, 0},   {"BUTTON@2x.png", 173, 245, 32, 32, 0},
    {"BUTTON@2x.png", 204, 245, 32, 32, 1},   {"OVER@2x.png", 935, 41, 141, 15, 1},
    {"NEEDLE@2x.png", 486, 210, 113, 65, 29},
  };
  for (const Placed& p : placed)
  {
    cairo_surface_t* s = load(p.image);
    cairo_save(cr);
    // Limits painting to the control's rectangle, so that one frame of the strip shows and its
    // neighbours stay hidden.
    cairo_rectangle(cr, p.x * kScale, p.y * kScale, p.w * kScale, p.h * kScale);
    cairo_clip(cr);
    // Moves the strip up by whole frames until the wanted one is in the rectangle: frame 40 of the
    // knob at y 229 puts the strip's top at (229 - 63 * 40) * 2 = -4582 pixels.
    cairo_set_source_surface(cr, s, p.x * kScale, (p.y - p.h * p.frame) * kScale);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png(out, path.c_str());
  cairo_surface_destroy(out);
  cairo_surface_destroy(bg);
}

} // namespace

// Either draws and writes all strips or, with --preview, puts strips written earlier together into
// one picture, which needs no fonts. Wrong arguments return 2, a failure 1.
int main(int argc, char** argv)
{
  if (argc == 4 && std::string(argv[1]) == "--preview")
  {
    writePreview(argv[2], argv[3]);
    return 0;
  }
  if (argc != 3)
  {
    std::fprintf(stderr,
                 "usage: %s <font directory> <output directory>\n"
                 "       %s --preview <directory with the PNGs> <preview.png>\n",
                 argv[0], argv[0]);
    return 2;
  }
  const std::string fontDir = argv[1], outDir = argv[2];
  // The fonts have to be ready before the background is drawn, since every legend measures its
  // text with them.
  FT_Init_FreeType(&gFonts.library);
  gFonts.regular = loadFace(gFonts.library, fontDir + "/Roboto-Regular.ttf", gFonts.ftRegular);
  gFonts.medium = loadFace(gFonts.library, fontDir + "/Roboto-Medium.ttf", gFonts.ftMedium);
  gFonts.bold = loadFace(gFonts.library, fontDir + "/Roboto-Bold.ttf", gFonts.ftBold);

  // Background, and the name lettering cut from it for the oversampling switch.
  Canvas bg(kBgW, kBgH);
  drawBackground(bg);
  const RgbaImage bgDrawn = toRgba(bg.surface);
  const artwork::PaletteImage bgPal = artwork::quantise(bgDrawn);
  save(bgPal, outDir, "BG@2x.png");

  {
    // The off state is copied from the quantised background, so the strip shows the same colours
    // as the panel around it and no rectangle stands out.
    const RgbaImage bgQuant = expand(bgPal);
    const int ox = int(kOverX * kScale), oy = int(kOverY * kScale);
    const int ow = int(kOverW * kScale), oh = int(kOverH * kScale);
    Canvas lit(ow, oh);
    cairo_save(lit.cr);
    cairo_identity_matrix(lit.cr);
    // The negative offset brings the switch's corner to the origin, so the lit state starts as a
    // copy of the panel behind it, unlit lettering included.
    cairo_set_source_surface(lit.cr, bg.surface, -ox, -oy);
    cairo_paint(lit.cr);
    cairo_restore(lit.cr);
    // The restored scale is still in force here; this shift lets drawNameLit use panel coordinates
    // on the small canvas.
    cairo_translate(lit.cr, -kOverX, -kOverY);
    drawNameLit(lit.cr, ow, oh);
    const RgbaImage litImage = toRgba(lit.surface);

    // Two frames of equal size, off above and lit below.
    RgbaImage over{ow, 2 * oh, {}};
    over.rgba.resize(size_t(ow) * size_t(2 * oh) * 4);
    // A set drops repeated colours and keeps the rest sorted, so the list passed to the quantiser
    // is the same on every run.
    std::set<uint32_t> offColours;
    for (int y = 0; y < oh; ++y)
    {
      std::memcpy(&over.rgba[size_t(y) * size_t(ow) * 4], &bgQuant.rgba[(size_t(oy + y) * kBgW + size_t(ox)) * 4],
                  size_t(ow) * 4);
      for (int x = 0; x < ow; ++x)
        offColours.insert(artwork::packRgba(&over.rgba[(size_t(y) * size_t(ow) + size_t(x)) * 4]));
    }
    std::memcpy(&over.rgba[size_t(oh) * size_t(ow) * 4], litImage.rgba.data(), litImage.rgba.size());
    // The strip has one palette for both frames, and 8-bit indices allow 256 colours. Keeping up
    // to 200 for the off state leaves at least 56 for the lit one and its glow.
    if (offColours.size() > 200)
    {
      std::fprintf(stderr, "error: the name lettering uses %zu colours of the background; too many to keep exact\n",
                   offColours.size());
      return 1;
    }
    save(artwork::quantise(over, std::vector<uint32_t>(offColours.begin(), offColours.end())), outDir, "OVER@2x.png");
  }

  std::vector<double> angles;
  // 61 frames in steps of 5 degrees from -150 to 150, the default sweep of KnobScale; frame 30
  // points straight up.
  for (int i = 0; i <= 60; ++i)
    angles.push_back(-150 + 5.0 * i);
  save(artwork::quantise(knobStrip(63, angles, KnobStyle::kSmooth)), outDir, "KNOB@2x.png");
  save(artwork::quantise(knobStrip(61, {-kArSweep, 0, kArSweep}, KnobStyle::kPointer)), outDir, "ARKNOB@2x.png");
  // The vector is used again for the ratio knob: seven frames from -90 to 90, one per choice.
  angles.clear();
  for (int i = 0; i <= 6; ++i)
    angles.push_back(-kRatioSweep + 30.0 * i);
  save(artwork::quantise(knobStrip(61, angles, KnobStyle::kPointer)), outDir, "RKNOB@2x.png");
  save(artwork::quantise(buttonStrip()), outDir, "BUTTON@2x.png");
  save(artwork::quantise(needleStrip()), outDir, "NEEDLE@2x.png");

  cairo_font_face_destroy(gFonts.regular);
  cairo_font_face_destroy(gFonts.medium);
  cairo_font_face_destroy(gFonts.bold);
  FT_Done_Face(gFonts.ftRegular);
  FT_Done_Face(gFonts.ftMedium);
  FT_Done_Face(gFonts.ftBold);
  FT_Done_FreeType(gFonts.library);
  return 0;
}

/*
 * Draws line charts onto a caller's cairo context, with positions derived from one plot rectangle.
 * The constructor sizes that rectangle from the measured y tick labels, and PX and PY map data
 * values into it for the grid, curves and marker. SetPlotLeft changes the mapping without moving
 * anything already drawn, so it belongs before the drawing calls. DrawFrame comes next, because
 * its white background would cover curves drawn earlier. WritePng is separate: it streams a
 * finished surface to a file and commits it at the end.
 */
#include "Chart.h"

#include "OutputFile.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zelvarin::cli {

namespace {

constexpr Rgb kGrid{0.88, 0.88, 0.88};
constexpr Rgb kMinorGrid{0.95, 0.95, 0.95};
constexpr Rgb kInk{0.15, 0.15, 0.15};

void SetColor(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void Font(cairo_t* cr, double size, bool bold = false)
{
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Draws text with its anchor at (x, y): ax 0 left, 0.5 centre, 1 right; ay likewise top to bottom.
void Text(cairo_t* cr, const std::string& s, double x, double y, double ax, double ay)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_font_extents_t f;
  cairo_font_extents(cr, &f);
  // The font's ascent, not the string's own height, so labels in a row share a baseline whatever
  // their letters. Cairo places text by its baseline: with an ascent of 10, ay 0 puts it at y +
  // 10, 0.5 at y + 5 and 1 at y.
  const double h = f.ascent;
  cairo_move_to(cr, x - e.x_advance * ax, y - h * ay + h);
  cairo_show_text(cr, s.c_str());
}

double TextWidth(cairo_t* cr, const std::string& s)
{
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// Rounds span / target up to 1, 2, 2.5, 5 or 10 times a power of ten, so there are at most about
// target steps: a span of 60 with target 8 gives 7.5, hence 10. The span must be above 0 for the
// logarithm.
double NiceStep(double span, int target)
{
  const double raw = span / target;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (raw <= m * p * 1.0000001)
      return m * p;
  return 10.0 * p;
}

} // namespace

Chart::Chart(cairo_t* cr, Rect outer, Axis x, Axis y, double fontSize)
  : mCr(cr), mX(std::move(x)), mY(std::move(y)), mOuter(outer), mFont(fontSize)
{
  Font(mCr, mFont);
  double labelWidth = 0;
  for (double v : Ticks(mY, false))
    labelWidth = std::max(labelWidth, TextWidth(mCr, TickText(mY, v)));
  const double left = labelWidth + mFont * 2.6;
  const double bottom = mFont * 3.4;
  const double right = mFont * 1.2;
  const double top = mFont * 0.6;
  // Edges sit on half pixels so that one-pixel lines fill a single row or column. With font 10,
  // outer.x 0, outer.w 800 and labels 30 wide, left is 56, the area starts at 56.5 and is 732
  // wide.
  mPlot = {std::round(outer.x + left) + 0.5, std::round(outer.y + top) + 0.5, std::round(outer.w - left - right),
           std::round(outer.h - top - bottom)};
}

void Chart::SetPlotLeft(double x)
{
  const double right = mPlot.x + mPlot.w;
  mPlot.x = x;
  mPlot.w = right - x;
}

double Chart::PX(double x) const
{
  // On a log axis of 20 to 20,000, x = 200 gives t = 1/3. Values must be above 0 there, and min
  // and max must differ on either scale.
  const double t = mX.log ? (std::log10(x) - std::log10(mX.min)) / (std::log10(mX.max) - std::log10(mX.min))
                          : (x - mX.min) / (mX.max - mX.min);
  return mPlot.x + t * mPlot.w;
}

double Chart::PY(double y) const
{
  const double t = mY.log ? (std::log10(y) - std::log10(mY.min)) / (std::log10(mY.max) - std::log10(mY.min))
                          : (y - mY.min) / (mY.max - mY.min);
  // Flipped because cairo's y grows downwards: the axis maximum lands on the top edge.
  return mPlot.y + (1.0 - t) * mPlot.h;
}

std::vector<double> Chart::Ticks(const Axis& a, bool minor) const
{
  std::vector<double> ticks;
  if (a.log)
  {
    // Starts at the power of ten at or below min, which must be above 0, as a decade of 0 would
    // never grow. Multiples 1, 2 and 5 are major and the rest minor: 20 to 20,000 gives major
    // ticks at 20, 50, 100 and so on up to 20,000.
    for (double decade = std::pow(10.0, std::floor(std::log10(a.min))); decade <= a.max; decade *= 10.0)
      for (int m = 1; m <= 9; ++m)
      {
        const double v = decade * m;
        const bool major = m == 1 || m == 2 || m == 5;
        if (v >= a.min * 0.999999 && v <= a.max * 1.000001 && major != minor)
          ticks.push_back(v);
      }
    return ticks;
  }
  const double step = NiceStep(a.max - a.min, minor ? 24 : 8);
  // The small tolerances keep a tick that rounding puts just outside an end, and a sum that should
  // be 0 but is not quite becomes exactly 0, so its label reads 0.
  for (double v = std::ceil(a.min / step - 1e-9) * step; v <= a.max + step * 1e-9; v += step)
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
  return ticks;
}

std::string Chart::TickText(const Axis& a, double v) const
{
  char buf[32];
  if (a.log && v >= 1000)
    std::snprintf(buf, sizeof buf, "%gk", v / 1000);
  else
    std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

void Chart::DrawFrame()
{
  cairo_save(mCr);
  cairo_set_source_rgb(mCr, 1, 1, 1);
  cairo_rectangle(mCr, mPlot.x, mPlot.y, mPlot.w, mPlot.h);
  cairo_fill(mCr);

  cairo_set_line_width(mCr, 1.0);
  auto vertical = [&](double x, Rgb c) {
    const double px = std::round(PX(x)) + 0.5;
    SetColor(mCr, c);
    cairo_move_to(mCr, px, mPlot.y);
    cairo_line_to(mCr, px, mPlot.y + mPlot.h);
    cairo_stroke(mCr);
  };
  auto horizontal = [&](double y, Rgb c) {
    const double py = std::round(PY(y)) + 0.5;
    SetColor(mCr, c);
    cairo_move_to(mCr, mPlot.x, py);
    cairo_line_to(mCr, mPlot.x + mPlot.w, py);
    cairo_stroke(mCr);
  };
  // Minor lines first: on a linear axis they can fall on major positions, where the darker line
  // must end on top.
  for (double v : Ticks(mX, true))
    vertical(v, kMinorGrid);
  for (double v : Ticks(mY, true))
    horizontal(v, kMinorGrid);
  for (double v : Ticks(mX, false))
    vertical(v, kGrid);
  for (double v : Ticks(mY, false))
    horizontal(v, kGrid);

  SetColor(mCr, kInk);
  cairo_rectangle(mCr, mPlot.x, mPlot.y, mPlot.w, mPlot.h);
  cairo_stroke(mCr);

  Font(mCr, mFont);
  for (double v : Ticks(mX, false))
    Text(mCr, TickText(mX, v), PX(v), mPlot.y + mPlot.h + mFont * 0.4, 0.5, 0.0);
  for (double v : Ticks(mY, false))
    Text(mCr, TickText(mY, v), mPlot.x - mFont * 0.4, PY(v), 1.0, 0.5);

  Font(mCr, mFont * 1.05, true);
  Text(mCr, mX.title, mPlot.x + mPlot.w / 2, mPlot.y + mPlot.h + mFont * 1.9, 0.5, 0.0);
  // Moves the origin to the title's centre and turns it to read upwards, hence the 0, 0 anchor.
  cairo_save(mCr);
  cairo_translate(mCr, mOuter.x + mFont * 0.9, mPlot.y + mPlot.h / 2);
  cairo_rotate(mCr, -M_PI / 2);
  Text(mCr, mY.title, 0, 0, 0.5, 0.5);
  cairo_restore(mCr);
  cairo_restore(mCr);
}

void Chart::DrawSeries(const Series& s)
{
  cairo_save(mCr);
  cairo_rectangle(mCr, mPlot.x, mPlot.y, mPlot.w, mPlot.h);
  cairo_clip(mCr);
  SetColor(mCr, s.color);
  cairo_set_line_width(mCr, s.width);
  cairo_set_line_join(mCr, CAIRO_LINE_JOIN_ROUND);
  if (s.dashed)
  {
    const double dash[] = {s.width * 4, s.width * 3};
    cairo_set_dash(mCr, dash, 2, 0);
  }
  // False makes the next finite point start a new piece, so a gap is not bridged; a lone point
  // between two gaps draws nothing.
  bool pen = false;
  for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i)
  {
    if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i]))
    {
      pen = false;
      continue;
    }
    // Far outside values are pinned just beyond the area so that the clip cuts them cleanly.
    const double py = std::clamp(PY(s.y[i]), mPlot.y - mPlot.h, mPlot.y + 2 * mPlot.h);
    if (pen)
      cairo_line_to(mCr, PX(s.x[i]), py);
    else
      cairo_move_to(mCr, PX(s.x[i]), py);
    pen = true;
  }
  cairo_stroke(mCr);
  cairo_restore(mCr);
}

void Chart::FillBetween(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi,
                        Rgb color, double alpha)
{
  if (x.empty())
    return;
  cairo_save(mCr);
  cairo_rectangle(mCr, mPlot.x, mPlot.y, mPlot.w, mPlot.h);
  cairo_clip(mCr);
  SetColor(mCr, color, alpha);
  // Goes out along hi and back along lo to make one closed outline. Both must be at least as long
  // as x, and finite, since nothing here checks them.
  cairo_move_to(mCr, PX(x[0]), PY(hi[0]));
  for (size_t i = 1; i < x.size(); ++i)
    cairo_line_to(mCr, PX(x[i]), PY(hi[i]));
  for (size_t i = x.size(); i-- > 0;)
    cairo_line_to(mCr, PX(x[i]), PY(lo[i]));
  cairo_close_path(mCr);
  cairo_fill(mCr);
  cairo_restore(mCr);
}

void Chart::MarkX(double x, Rgb color, const std::string& label)
{
  cairo_save(mCr);
  SetColor(mCr, color);
  cairo_set_line_width(mCr, 1.5);
  const double dash[] = {2.0, 3.0};
  cairo_set_dash(mCr, dash, 2, 0);
  cairo_move_to(mCr, PX(x), mPlot.y);
  cairo_line_to(mCr, PX(x), mPlot.y + mPlot.h);
  cairo_stroke(mCr);
  // At the top, clear of a legend at the bottom; left of the line where the right of it has no room.
  Font(mCr, mFont * 0.9);
  const bool left = PX(x) + mFont * 0.6 + TextWidth(mCr, label) > mPlot.x + mPlot.w;
  Text(mCr, label, PX(x) + (left ? -mFont * 0.3 : mFont * 0.3), mPlot.y + mFont * 1.2, left ? 1.0 : 0.0, 1.0);
  cairo_restore(mCr);
}

void Chart::DrawLegend(const std::vector<const Series*>& series, bool bottom)
{
  std::vector<const Series*> items;
  for (const Series* s : series)
    if (!s->label.empty())
      items.push_back(s);
  if (items.empty())
    return;
  cairo_save(mCr);
  Font(mCr, mFont);
  double textWidth = 0;
  for (const Series* s : items)
    textWidth = std::max(textWidth, TextWidth(mCr, s->label));
  const double line = mFont * 1.5;
  const double swatch = mFont * 2.2;
  const double w = textWidth + swatch + mFont * 1.6;
  const double h = line * static_cast<double>(items.size()) + mFont * 0.6;
  const double x = mPlot.x + mPlot.w - w - mFont * 0.6;
  const double y = bottom ? mPlot.y + mPlot.h - h - mFont * 0.6 : mPlot.y + mFont * 0.6;
  cairo_set_source_rgba(mCr, 1, 1, 1, 0.9);
  cairo_rectangle(mCr, x, y, w, h);
  cairo_fill_preserve(mCr);
  SetColor(mCr, kGrid);
  cairo_set_line_width(mCr, 1.0);
  cairo_stroke(mCr);
  for (size_t i = 0; i < items.size(); ++i)
  {
    const Series& s = *items[i];
    const double cy = y + mFont * 0.3 + line * (static_cast<double>(i) + 0.5);
    // Keeps one entry's dash pattern from carrying over to the next.
    cairo_save(mCr);
    SetColor(mCr, s.color);
    cairo_set_line_width(mCr, s.width);
    if (s.dashed)
    {
      const double dash[] = {s.width * 4, s.width * 3};
      cairo_set_dash(mCr, dash, 2, 0);
    }
    cairo_move_to(mCr, x + mFont * 0.5, cy);
    cairo_line_to(mCr, x + mFont * 0.5 + swatch - mFont * 0.5, cy);
    cairo_stroke(mCr);
    cairo_restore(mCr);
    SetColor(mCr, kInk);
    Text(mCr, s.label, x + mFont * 0.5 + swatch, cy, 0.0, 0.5);
  }
  cairo_restore(mCr);
}

std::string Chart::Describe() const
{
  char buf[256];
  // %.17g lets a double be read back exactly.
  std::snprintf(buf, sizeof buf, "plot %.1f %.1f %.1f %.1f x %.17g %.17g %s y %.17g %.17g %s", mPlot.x, mPlot.y,
                mPlot.x + mPlot.w, mPlot.y + mPlot.h, mX.min, mX.max, mX.log ? "log" : "lin", mY.min, mY.max,
                mY.log ? "log" : "lin");
  return buf;
}

void DrawTitle(cairo_t* cr, double width, double fontSize, const std::string& title, const std::string& subtitle)
{
  cairo_save(cr);
  SetColor(cr, kInk);
  Font(cr, fontSize * 1.4, true);
  Text(cr, title, width / 2, fontSize * 0.6, 0.5, 0.0);
  if (!subtitle.empty())
  {
    // A long list of settings shrinks to fit rather than running off the picture.
    double size = fontSize * 0.95;
    Font(cr, size);
    // A subtitle 1200 wide on a 1000 surface gives 0.8; the size is never cut below 0.55 of the
    // normal one, and max avoids dividing by zero.
    const double fits = width * 0.96 / std::max(1.0, TextWidth(cr, subtitle));
    if (fits < 1.0)
      Font(cr, size * std::max(0.55, fits));
    SetColor(cr, Rgb{0.35, 0.35, 0.35});
    Text(cr, subtitle, width / 2, fontSize * 2.6, 0.5, 0.0);
  }
  cairo_restore(cr);
}

void WritePng(cairo_surface_t* surface, const std::string& path)
{
  OutputFile file(path);
  struct Sink
  {
    OutputFile* file;
    std::string error;
  } sink{&file, {}};
  const cairo_status_t status = cairo_surface_write_to_png_stream(
    surface,
    [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
      auto* s = static_cast<Sink*>(closure);
      // An exception must not pass through cairo's C code, so it is caught here, kept as text and
      // thrown again as a UsageError once cairo has returned.
      try
      {
        s->file->Write(std::string(reinterpret_cast<const char*>(data), length));
      }
      catch (const std::exception& e)
      {
        s->error = e.what();
        return CAIRO_STATUS_WRITE_ERROR;
      }
      return CAIRO_STATUS_SUCCESS;
    },
    &sink);
  if (!sink.error.empty())
    throw UsageError(sink.error);
  if (status != CAIRO_STATUS_SUCCESS)
    throw UsageError("cannot write '" + path + "': " + cairo_status_to_string(status));
  // Last, so that a throw above leaves the file uncommitted.
  file.Commit();
}

} // namespace zelvarin::cli

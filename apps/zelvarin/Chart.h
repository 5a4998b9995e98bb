#pragma once
// Line charts drawn with cairo for the `plot` command: a framed plot area with grid, tick labels, axis titles,
// a legend, and series clipped to the area. User-interface side of the tool; allocates.

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace zelvarin::cli {

struct Rgb
{
  double r, g, b;
};

struct Axis
{
  double min = 0;
  double max = 1;
  bool log = false;  // base-10 scale (min > 0)
  std::string title; // with its unit, "Frequency (Hz)"
  std::string unit;  // appended to tick labels where it reads better ("dB"); may be empty
};

struct Series
{
  std::vector<double> x, y;
  Rgb color{0, 0, 0};
  double width = 2.0;
  bool dashed = false;
  std::string label; // legend entry; none when empty
};

struct Rect
{
  double x, y, w, h;
};

class Chart
{
public:
  // `outer` is the chart's share of the surface; the plot area leaves room for the tick labels and titles.
  // `fontSize` in pixels sets the scale of everything drawn.
  Chart(cairo_t* cr, Rect outer, Axis x, Axis y, double fontSize);

  const Rect& PlotArea() const { return mPlot; }
  // Moves the plot area's left edge to x (its right edge stays), to line up charts stacked above each other.
  void SetPlotLeft(double x);
  // Pixel coordinates of a data point (not clipped).
  double PX(double x) const;
  double PY(double y) const;

  // Background, grid, frame, tick labels and axis titles.
  void DrawFrame();
  // A polyline through the points, clipped to the plot area (non-finite points break the line).
  void DrawSeries(const Series& s);
  // The area between two curves over the same x values, filled.
  void FillBetween(const std::vector<double>& x, const std::vector<double>& lo, const std::vector<double>& hi,
                   Rgb color, double alpha);
  // A horizontal or vertical marker line across the plot area, with a short label.
  void MarkX(double x, Rgb color, const std::string& label);
  // The legend of the series that have labels, in the top right (or bottom right) corner of the plot area.
  void DrawLegend(const std::vector<const Series*>& series, bool bottom = false);

  // "plot x0 y0 x1 y1 x MIN MAX lin|log y MIN MAX": where the data lands, for checks and for scripts.
  std::string Describe() const;

private:
  std::vector<double> Ticks(const Axis& a, bool minor) const;
  std::string TickText(const Axis& a, double v) const;

  cairo_t* mCr;
  Axis mX, mY;
  Rect mOuter;
  Rect mPlot;
  double mFont;
};

// The title (and a smaller subtitle beneath it) centred at the top of a surface `width` wide.
void DrawTitle(cairo_t* cr, double width, double fontSize, const std::string& title, const std::string& subtitle);

// Writes the surface as a PNG, completely or not at all. Throws UsageError when it cannot be written.
void WritePng(cairo_surface_t* surface, const std::string& path);

} // namespace zelvarin::cli

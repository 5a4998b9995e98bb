// The panel's knob scales, as the artwork program draws them, against the tables they picture: each scale
// sits on its knob's rectangle from the editor's control table, is named after its parameter, shows the
// parameter's unit, and puts every number where the parameter's shape puts that value; a stepped knob shows
// its parameter's display texts, one per frame. A change in either table that the artwork does not follow
// fails here instead of leaving the panel wrong.

#include "ZelvarinEditor.h"
#include "ZelvarinParams.h"

#include <gtest/gtest.h>

// The program's drawing code, with its entry point renamed: the test reads its scale table (knobScales).
#define main zelvarin_artwork_main
#include "artwork.cpp"
#undef main

#include <cairo.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace zelvarin;

std::string Upper(const std::string& s)
{
  std::string out = s;
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A scale number back to its value: "−12" (minus sign U+2212), "+6", ".5" or "12.5".
double LabelValue(std::string label)
{
  double sign = 1.0;
  if (label.rfind("\u2212", 0) == 0)
  {
    sign = -1.0;
    label = label.substr(std::string("\u2212").size());
  }
  else if (!label.empty() && label[0] == '+')
    label = label.substr(1);
  char* end = nullptr;
  const double v = std::strtod(label.c_str(), &end);
  EXPECT_TRUE(end && *end == '\0') << "not a number: " << label;
  return sign * v;
}

// Where the editor's knob puts a value, computed from the table: linear, or the power curve's inverse.
double Normalised(const ParamInfo& entry, double v)
{
  const double linear = (v - entry.min) / (entry.max - entry.min);
  return entry.powExponent != 0.0 ? std::pow(linear, 1.0 / entry.powExponent) : linear;
}

// The frame size of a filmstrip in editor units: half the width of the double-resolution PNG.
double FrameSize(const std::string& image)
{
  const std::string path = std::string(ZELVARIN_RESOURCES_DIR) + "/" + image.substr(0, image.size() - 4) + "@2x.png";
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  const double size = cairo_surface_status(s) == CAIRO_STATUS_SUCCESS ? cairo_image_surface_get_width(s) / 2.0 : -1.0;
  cairo_surface_destroy(s);
  return size;
}

const ControlInfo* ControlAt(double x, double y)
{
  for (const ControlInfo& c : kControlTable)
    if (c.x == x && c.y == y)
      return &c;
  return nullptr;
}

TEST(Artwork, EveryKnobHasOneScaleAndEveryScaleSitsOnAKnob)
{
  const std::vector<KnobScale> scales = knobScales();
  int knobs = 0;
  for (const ControlInfo& c : kControlTable)
  {
    if (c.kind != EControlKind::kKnob)
      continue;
    ++knobs;
    int found = 0;
    for (const KnobScale& k : scales)
      found += k.x == c.x && k.y == c.y;
    EXPECT_EQ(found, 1) << kParamTable[c.paramIdx].name;
  }
  EXPECT_EQ(static_cast<int>(scales.size()), knobs);
  for (const KnobScale& k : scales)
  {
    const ControlInfo* c = ControlAt(k.x, k.y);
    if (!c)
    {
      ADD_FAILURE() << k.name << " at " << k.x << ", " << k.y << " is on no control";
      continue;
    }
    EXPECT_EQ(c->kind, EControlKind::kKnob) << k.name;
    EXPECT_EQ(k.size, FrameSize(c->image)) << k.name;
  }
}

TEST(Artwork, ScalesShowTheirParametersNameUnitRangeAndShape)
{
  for (const KnobScale& k : knobScales())
  {
    const ControlInfo* c = ControlAt(k.x, k.y);
    if (!c)
      continue; // reported by EveryKnobHasOneScaleAndEveryScaleSitsOnAKnob
    const ParamInfo& entry = kParamTable[c->paramIdx];
    EXPECT_EQ(k.name, Upper(entry.name));
    EXPECT_EQ(k.unit, entry.label) << entry.name;
    if (entry.kind != EParamKind::kReal)
      continue;
    bool atMin = false, atMax = false;
    for (const Mark& m : k.marks)
    {
      EXPECT_GE(m.norm, -1e-12) << entry.name;
      EXPECT_LE(m.norm, 1.0 + 1e-12) << entry.name;
      if (m.label.empty())
        continue;
      const double v = LabelValue(m.label);
      EXPECT_NEAR(m.norm, Normalised(entry, v), 1e-9) << entry.name << ": " << m.label << " is drawn off its value";
      atMin = atMin || std::fabs(v - entry.min) < 1e-9;
      atMax = atMax || std::fabs(v - entry.max) < 1e-9;
    }
    EXPECT_TRUE(atMin && atMax) << entry.name << ": the scale does not end at " << entry.min << " and " << entry.max;
  }
}

TEST(Artwork, SteppedKnobsShowTheDisplayTextsOnePerFrame)
{
  for (const KnobScale& k : knobScales())
  {
    const ControlInfo* c = ControlAt(k.x, k.y);
    if (!c)
      continue; // reported by EveryKnobHasOneScaleAndEveryScaleSitsOnAKnob
    const ParamInfo& entry = kParamTable[c->paramIdx];
    if (entry.kind != EParamKind::kInteger)
      continue;
    const int n = static_cast<int>(entry.max - entry.min) + 1;
    ASSERT_EQ(static_cast<int>(k.marks.size()), n) << entry.name;
    EXPECT_EQ(c->frames, n) << entry.name;
    for (int i = 0; i < n; ++i)
    {
      EXPECT_EQ(k.marks[static_cast<size_t>(i)].label, entry.displayTexts[i]) << entry.name << " position " << i;
      EXPECT_NEAR(k.marks[static_cast<size_t>(i)].norm, static_cast<double>(i) / (n - 1), 1e-12) << entry.name;
    }
  }
}

} // namespace

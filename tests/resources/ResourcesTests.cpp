// The embedded images and font: present under their names, the editor's sizes and frame counts, and
// pictures whose frames say what the controls show (pointer angles, needle lean, lit lamps).
#include "ModuleResources.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using iplug::FindModuleResource;
using iplug::ModuleResource;

namespace {

struct Image
{
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Image decode(const char* name)
{
  Image img;
  const ModuleResource* r = FindModuleResource(name, "PNG");
  if (!r)
    return img;
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, r->data, r->size))
    return img;
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
  if (!png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr))
    return img;
  img.width = int(pi.width);
  img.height = int(pi.height);
  img.rgba = std::move(buf);
  return img;
}

uint32_t be32(const unsigned char* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

double luminance(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

struct Strip
{
  const char* name;
  int width, height, frames, frameW, frameH;
  bool transparent;
};

// Pixel sizes and frame counts the editor's layout is built on.
const Strip kStrips[] = {
  {"BG@2X.PNG", 2168, 665, 1, 2168, 665, false},      {"KNOB@2X.PNG", 126, 7686, 61, 126, 126, true},
  {"ARKNOB@2X.PNG", 122, 366, 3, 122, 122, true},     {"RKNOB@2X.PNG", 122, 854, 7, 122, 122, true},
  {"BUTTON@2X.PNG", 64, 128, 2, 64, 64, true},        {"OVER@2X.PNG", 282, 60, 2, 282, 30, false},
  {"NEEDLE@2X.PNG", 226, 13130, 101, 226, 130, true},
};

// Direction of the bright pointer in one frame, degrees clockwise from 12 o'clock.
double pointerAngle(const Image& img, int frame, int size)
{
  double sx = 0, sy = 0, n = 0;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      const uint8_t* p = img.at(x, frame * size + y);
      if (p[3] > 200 && luminance(p) > 180)
      {
        sx += x - c;
        sy += y - c;
        n += 1;
      }
    }
  EXPECT_GT(n, 20) << "frame " << frame << " has no visible pointer";
  return std::atan2(sx, -sy) * 180 / M_PI;
}

} // namespace

TEST(ModuleResources, EveryResourceIsFoundByItsExactNameAndType)
{
  for (const Strip& s : kStrips)
  {
    const ModuleResource* r = FindModuleResource(s.name, "PNG");
    ASSERT_NE(r, nullptr) << s.name;
    EXPECT_STREQ(r->name, s.name);
    EXPECT_STREQ(r->type, "PNG");
    ASSERT_GT(r->size, 33u);
    EXPECT_EQ(std::memcmp(r->data, "\x89PNG\r\n\x1a\n", 8), 0) << s.name;
  }
  const ModuleResource* font = FindModuleResource("ROBOTO-REGULAR.TTF", "TTF");
  ASSERT_NE(font, nullptr);
  ASSERT_GT(font->size, 100000u);
  EXPECT_EQ(be32(font->data), 0x00010000u) << "not a TrueType font";

  EXPECT_EQ(FindModuleResource("knob@2x.png", "PNG"), nullptr);
  EXPECT_EQ(FindModuleResource("KNOB@2X.PNG", "TTF"), nullptr);
  EXPECT_EQ(FindModuleResource("KNOB.PNG", "PNG"), nullptr);
  EXPECT_EQ(FindModuleResource("KNOB@2X.PN", "PNG"), nullptr);

  ASSERT_EQ(iplug::NModuleResources(), 8);
  for (int i = 0; i < iplug::NModuleResources(); ++i)
  {
    const ModuleResource& r = iplug::ModuleResourceAt(i);
    EXPECT_EQ(FindModuleResource(r.name, r.type), &r);
  }
}

TEST(ModuleResources, ImagesArePalettePngsOfTheLayoutsSizes)
{
  for (const Strip& s : kStrips)
  {
    SCOPED_TRACE(s.name);
    const ModuleResource* r = FindModuleResource(s.name, "PNG");
    ASSERT_NE(r, nullptr);
    // IHDR follows the signature: width, height, bit depth, colour type.
    EXPECT_EQ(r->data[24], 8);
    EXPECT_EQ(r->data[25], 3);
    const Image img = decode(s.name);
    ASSERT_EQ(img.width, s.width);
    ASSERT_EQ(img.height, s.height);
    // Frames stack vertically and tile the strip exactly (the background alone has one odd-height frame).
    EXPECT_EQ(s.width, s.frameW);
    EXPECT_EQ(s.frames * s.frameH, s.height);
    bool anyTransparent = false;
    for (size_t i = 3; i < img.rgba.size(); i += 4)
      anyTransparent |= img.rgba[i] < 255;
    EXPECT_EQ(anyTransparent, s.transparent);
  }
}

TEST(ModuleResources, KnobPointersTurnClockwiseThroughTheirPositions)
{
  struct Case
  {
    const char* name;
    int frames, size;
    double first, step;
  };
  // 61-frame knob: 300 degrees from about 7 o'clock to about 5 o'clock; ratio knob: 9 to 3 o'clock.
  const Case cases[] = {{"KNOB@2X.PNG", 61, 126, -150, 5}, {"RKNOB@2X.PNG", 7, 122, -90, 30}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const Image img = decode(c.name);
    ASSERT_EQ(img.height, c.frames * c.size);
    for (int f = 0; f < c.frames; ++f)
      EXPECT_NEAR(pointerAngle(img, f, c.size), c.first + c.step * f, 2.5) << f;
  }
  const Image ar = decode("ARKNOB@2X.PNG");
  ASSERT_EQ(ar.height, 3 * 122);
  EXPECT_LT(pointerAngle(ar, 0, 122), -15);
  EXPECT_NEAR(pointerAngle(ar, 1, 122), 0, 2.5);
  EXPECT_GT(pointerAngle(ar, 2, 122), 15);
}

TEST(ModuleResources, NeedleLeansLeftThenUprightThenRight)
{
  const Image img = decode("NEEDLE@2X.PNG");
  ASSERT_EQ(img.height, 101 * 130);
  // Horizontal offset of the needle's upper half from the frame's centre line.
  auto lean = [&](int frame) {
    double sx = 0, n = 0;
    for (int y = 0; y < 65; ++y)
      for (int x = 0; x < 226; ++x)
        if (img.at(x, frame * 130 + y)[3] > 200)
        {
          sx += x - 112.5;
          n += 1;
        }
    EXPECT_GT(n, 10) << "frame " << frame << " shows no needle";
    return n > 0 ? sx / n : 0.0;
  };
  EXPECT_LT(lean(0), -20);
  EXPECT_NEAR(lean(50), 0, 1.5);
  EXPECT_GT(lean(100), 20);
  double previous = lean(0);
  for (int f = 5; f <= 100; f += 5)
  {
    const double l = lean(f);
    EXPECT_GT(l, previous) << "frame " << f;
    previous = l;
  }
}

TEST(ModuleResources, LampsLightUpInTheirSecondFrame)
{
  const Image button = decode("BUTTON@2X.PNG");
  ASSERT_EQ(button.height, 128);
  auto meanLum = [&](int frame) {
    double s = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        s += luminance(button.at(x, frame * 64 + y)) * button.at(x, frame * 64 + y)[3] / 255;
    return s / (64 * 64);
  };
  EXPECT_GT(meanLum(1), meanLum(0) + 30);

  const Image over = decode("OVER@2X.PNG");
  ASSERT_EQ(over.height, 60);
  auto redness = [&](int frame) {
    double s = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 282; ++x)
      {
        const uint8_t* p = over.at(x, frame * 30 + y);
        s += p[0] - (p[1] + p[2]) / 2.0;
      }
    return s / (282 * 30);
  };
  EXPECT_GT(redness(1), redness(0) + 15);
}

TEST(ModuleResources, SwitchedOffNameIsTheBackgroundUnderTheOversamplingSwitch)
{
  // The switch covers (935, 41)-(1076, 56) in editor units, so its off frame must be those background pixels.
  const Image bg = decode("BG@2X.PNG"), over = decode("OVER@2X.PNG");
  ASSERT_EQ(bg.width, 2168);
  ASSERT_EQ(over.width, 282);
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 282; ++x)
      differing += std::memcmp(over.at(x, y), bg.at(2 * 935 + x, 2 * 41 + y), 4) != 0;
  EXPECT_EQ(differing, 0);
  // And the name is really there: the lettering stands out from the plain panel around it.
  double minL = 255, maxL = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 282; ++x)
    {
      minL = std::min(minL, luminance(over.at(x, y)));
      maxL = std::max(maxL, luminance(over.at(x, y)));
    }
  EXPECT_GT(maxL - minL, 25);
}

// The ink of a text in a box of the background, editor units: the bounding box of the pixels that stand out
// from the surface (bright legend ink on the panel, or dark ink on the meter's light face).
struct InkBox
{
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  double height() const { return bottom - top; }
  double centre() const { return (left + right) / 2; }
};

InkBox findInk(const Image& bg, double x0, double y0, double x1, double y1, bool darkOnLight)
{
  InkBox box;
  for (int y = int(2 * y0); y < int(2 * y1); ++y)
    for (int x = int(2 * x0); x < int(2 * x1); ++x)
    {
      const double l = luminance(bg.at(x, y));
      if (darkOnLight ? l < 110 : l > 150)
      {
        box.left = std::min(box.left, x / 2.0);
        box.right = std::max(box.right, (x + 1) / 2.0);
        box.top = std::min(box.top, y / 2.0);
        box.bottom = std::max(box.bottom, (y + 1) / 2.0);
      }
    }
  return box;
}

// At scale 1 a unit is a pixel: captions, scale numbers, units and switch texts are set 8 units high, so
// their capitals and digits (Roboto's cap height, 0.711 of the size) stand at least 5.5 pixels.
TEST(PanelArtwork, TextsReadAtScaleOne)
{
  const Image bg = decode("BG@2X.PNG");
  ASSERT_EQ(bg.width, 2168);
  struct Case
  {
    const char* what;
    double x0, y0, x1, y1; // a box around the text alone
    bool darkOnLight;
  };
  const Case cases[] = {
    {"INPUT caption", 80, 293, 133, 305, false},
    {"HIGHPASS FILTER caption", 78, 128, 170, 139, false},
    {"HIGH ATTEN FREQUENCY caption", 898, 172, 1013, 184, false},
    {"Input's unit dB", 100, 283, 113, 292, false},
    {"Threshold's scale number -5 at the top", 680, 222, 693, 233.5, false},
    {"OFF: SOLID STATE", 166, 292, 243, 304, false},
    {"EQ IN", 30, 113, 70, 125, false},
    {"GAIN REDUCTION on the meter", 500, 279, 585, 291, true},
    {"CHANNEL STRIP", 940, 79, 1072, 90, false},
  };
  for (const Case& c : cases)
  {
    const InkBox ink = findInk(bg, c.x0, c.y0, c.x1, c.y1, c.darkOnLight);
    EXPECT_GE(ink.height(), 5.5) << c.what;
    EXPECT_LE(ink.height(), 9.0) << c.what << ": the box holds more than the text";
  }
}

// The group headers of the equaliser sit centred over the knobs of their columns (LOW: Low Boost, Low Atten
// and Low Frequency at 250 to 393, and so on), High Atten included.
TEST(PanelArtwork, EqualiserHeadersAreCentredOverTheirColumns)
{
  const Image bg = decode("BG@2X.PNG");
  struct Case
  {
    const char* header;
    double left, right; // the column's knob rectangles
    double columnLeft, columnRight;
  };
  for (const Case& c : {Case{"LOW", 250, 393, 207, 429}, Case{"MID", 470, 611, 431, 631},
                        Case{"HIGH", 656, 796, 633, 819}, Case{"HIGH ATTEN", 847, 987, 821, 1000}})
  {
    const InkBox ink = findInk(bg, c.columnLeft, 2, c.columnRight, 14, false);
    EXPECT_NEAR(ink.centre(), (c.left + c.right) / 2, 1.5) << c.header;
    EXPECT_GE(ink.height(), 5.5) << c.header;
  }
}

// The oversampling switch shows its state: "2x" in a window at the right end of the name, dark while off
// and lit red with the name while on; the cast name is lighter than the paint around it.
TEST(PanelArtwork, OversamplingSwitchShowsTwoTimesWhenOn)
{
  const Image over = decode("OVER@2X.PNG");
  ASSERT_EQ(over.width, 282);
  auto redPixels = [&](int frame, int x0, int x1) {
    int n = 0;
    for (int y = 30 * frame; y < 30 * frame + 30; ++y)
      for (int x = x0; x < x1; ++x)
      {
        const uint8_t* p = over.at(x, y);
        n += p[0] > 200 && p[1] < 120 && p[2] < 120;
      }
    return n;
  };
  const int badge0 = 2 * 114, badge1 = 282; // the "2x" window, from 114 units into the switch
  EXPECT_EQ(redPixels(0, 0, 282), 0);
  EXPECT_GT(redPixels(1, badge0, badge1), 40);
  EXPECT_GT(redPixels(1, 0, badge0), 400);

  double panel = 255, name = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < badge0; ++x)
    {
      panel = std::min(panel, luminance(over.at(x, y)));
      name = std::max(name, luminance(over.at(x, y)));
    }
  EXPECT_GT(name, 140) << "the name's lettering";
  // In the off frame the "2x" still reads against its dark window.
  double window = 255, two = 0;
  for (int y = 6; y < 24; ++y)
    for (int x = badge0 + 6; x < badge1 - 6; ++x)
    {
      window = std::min(window, luminance(over.at(x, y)));
      two = std::max(two, luminance(over.at(x, y)));
    }
  EXPECT_GT(two - window, 90);
}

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

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Image decode(const char* name) {
  Image img;
  const ModuleResource* r = FindModuleResource(name, "PNG");
  if (!r) return img;
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, r->data, r->size)) return img;
  pi.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> buf(PNG_IMAGE_SIZE(pi));
  if (!png_image_finish_read(&pi, nullptr, buf.data(), 0, nullptr)) return img;
  img.width = int(pi.width);
  img.height = int(pi.height);
  img.rgba = std::move(buf);
  return img;
}

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

double luminance(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

struct Strip {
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
double pointerAngle(const Image& img, int frame, int size) {
  double sx = 0, sy = 0, n = 0;
  const double c = (size - 1) / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = img.at(x, frame * size + y);
      if (p[3] > 200 && luminance(p) > 180) {
        sx += x - c;
        sy += y - c;
        n += 1;
      }
    }
  EXPECT_GT(n, 20) << "frame " << frame << " has no visible pointer";
  return std::atan2(sx, -sy) * 180 / M_PI;
}

}  // namespace

TEST(ModuleResources, EveryResourceIsFoundByItsExactNameAndType) {
  for (const Strip& s : kStrips) {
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
  for (int i = 0; i < iplug::NModuleResources(); ++i) {
    const ModuleResource& r = iplug::ModuleResourceAt(i);
    EXPECT_EQ(FindModuleResource(r.name, r.type), &r);
  }
}

TEST(ModuleResources, ImagesArePalettePngsOfTheLayoutsSizes) {
  for (const Strip& s : kStrips) {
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
    for (size_t i = 3; i < img.rgba.size(); i += 4) anyTransparent |= img.rgba[i] < 255;
    EXPECT_EQ(anyTransparent, s.transparent);
  }
}

TEST(ModuleResources, KnobPointersTurnClockwiseThroughTheirPositions) {
  struct Case {
    const char* name;
    int frames, size;
    double first, step;
  };
  // 61-frame knob: 300 degrees from about 7 o'clock to about 5 o'clock; ratio knob: 9 to 3 o'clock.
  const Case cases[] = {{"KNOB@2X.PNG", 61, 126, -150, 5}, {"RKNOB@2X.PNG", 7, 122, -90, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image img = decode(c.name);
    ASSERT_EQ(img.height, c.frames * c.size);
    for (int f = 0; f < c.frames; ++f) EXPECT_NEAR(pointerAngle(img, f, c.size), c.first + c.step * f, 2.5) << f;
  }
  const Image ar = decode("ARKNOB@2X.PNG");
  ASSERT_EQ(ar.height, 3 * 122);
  EXPECT_LT(pointerAngle(ar, 0, 122), -15);
  EXPECT_NEAR(pointerAngle(ar, 1, 122), 0, 2.5);
  EXPECT_GT(pointerAngle(ar, 2, 122), 15);
}

TEST(ModuleResources, NeedleLeansLeftThenUprightThenRight) {
  const Image img = decode("NEEDLE@2X.PNG");
  ASSERT_EQ(img.height, 101 * 130);
  // Horizontal offset of the needle's upper half from the frame's centre line.
  auto lean = [&](int frame) {
    double sx = 0, n = 0;
    for (int y = 0; y < 65; ++y)
      for (int x = 0; x < 226; ++x)
        if (img.at(x, frame * 130 + y)[3] > 200) {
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
  for (int f = 5; f <= 100; f += 5) {
    const double l = lean(f);
    EXPECT_GT(l, previous) << "frame " << f;
    previous = l;
  }
}

TEST(ModuleResources, LampsLightUpInTheirSecondFrame) {
  const Image button = decode("BUTTON@2X.PNG");
  ASSERT_EQ(button.height, 128);
  auto meanLum = [&](int frame) {
    double s = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) s += luminance(button.at(x, frame * 64 + y)) * button.at(x, frame * 64 + y)[3] / 255;
    return s / (64 * 64);
  };
  EXPECT_GT(meanLum(1), meanLum(0) + 30);

  const Image over = decode("OVER@2X.PNG");
  ASSERT_EQ(over.height, 60);
  auto redness = [&](int frame) {
    double s = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 282; ++x) {
        const uint8_t* p = over.at(x, frame * 30 + y);
        s += p[0] - (p[1] + p[2]) / 2.0;
      }
    return s / (282 * 30);
  };
  EXPECT_GT(redness(1), redness(0) + 15);
}

TEST(ModuleResources, SwitchedOffNameIsTheBackgroundUnderTheOversamplingSwitch) {
  // The switch covers (935, 41)-(1076, 56) in editor units, so its off frame must be those background pixels.
  const Image bg = decode("BG@2X.PNG"), over = decode("OVER@2X.PNG");
  ASSERT_EQ(bg.width, 2168);
  ASSERT_EQ(over.width, 282);
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 282; ++x) differing += std::memcmp(over.at(x, y), bg.at(2 * 935 + x, 2 * 41 + y), 4) != 0;
  EXPECT_EQ(differing, 0);
  // And the name is really there: the lettering stands out from the plain panel around it.
  double minL = 255, maxL = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 282; ++x) {
      minL = std::min(minL, luminance(over.at(x, y)));
      maxL = std::max(maxL, luminance(over.at(x, y)));
    }
  EXPECT_GT(maxL - minL, 25);
}

#pragma once
// Window sizes a host may give the editor, in pixels at screen scale 1, with the size the editor takes for
// each: 1084 x 332 editor units times one draw scale of 0.5 to 2, truncated to whole pixels; the largest
// such size that fits in the host's, or the smallest of all where none fits. For the plug-in formats whose
// host resizes the editor (VST3, CLAP).

namespace zelvarin::test {

struct HostSizeCase
{
  int width;
  int height;
  int fitWidth;
  int fitHeight;
};

inline constexpr HostSizeCase kHostSizeCases[] = {
  {1626, 498, 1626, 498},  // scale 1.5: taken as it is
  {2168, 664, 2168, 664},  // the largest
  {542, 166, 542, 166},    // the smallest
  {1626, 600, 1626, 498},  // too tall: the width decides
  {1500, 1000, 1500, 459}, // 332 x 1501 / 1084 = 459.7 is the most below 1501 pixels of width
  {1200, 332, 1087, 332},  // too wide: 1084 x 333 / 332 = 1087.3 is the most below 333 pixels of height
  {3000, 3000, 2168, 664}, // beyond double size
  {100, 100, 542, 166},    // below half size: nothing fits
};

} // namespace zelvarin::test

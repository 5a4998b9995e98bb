// Palette quantisation and palette-PNG output for the artwork generator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artwork {

// Straight (not premultiplied) RGBA, 8 bits per channel, rows top to bottom.
struct RgbaImage
{
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct PaletteImage
{
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;   // one palette index per pixel
  std::vector<uint8_t> palette; // entries * 4 (RGBA)
};

// Reduces an image to at most 256 colours: median cut on the distinct colours, then a few rounds of
// k-means refinement, then nearest-entry mapping (no dithering, so filmstrip frames stay clean).
// Colours listed in `fixedColours` (RGBA) are placed in the palette unchanged and map exactly.
PaletteImage quantise(const RgbaImage& image, const std::vector<uint32_t>& fixedColours = {});

// Writes an 8-bit palette PNG (colour type 3) with a tRNS chunk when any entry is translucent.
// Returns false with a message on failure.
bool writePalettePng(const PaletteImage& image, const std::string& path, std::string& error);

inline uint32_t packRgba(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace artwork

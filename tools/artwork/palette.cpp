/*
 * Turns an RGBA image into at most 256 colours plus one index per pixel, and writes that result as
 * a PNG. Quantising works on distinct colours weighted by pixel count, not on pixels. Fixed
 * colours take palette slots first, and the rest are kept as they are if they fit, or else split
 * into boxes whose means are refined. The palette is then put in its final order before colours
 * are mapped to it, because the indices depend on that order. The writer takes the finished index
 * and palette arrays and leaves error handling to libpng's jump mechanism.
 */
#include "palette.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace artwork {
namespace {

// Colours are compared premultiplied, so that translucent edge pixels that look alike share an entry.
using Vec = std::array<double, 4>;

// Red is the low byte and alpha the high one. Half-transparent red 0x800000ff becomes {128, 0, 0,
// 128}.
Vec premultiplied(uint32_t c)
{
  const double a = double(c >> 24);
  return {double(c & 0xff) * a / 255.0, double((c >> 8) & 0xff) * a / 255.0, double((c >> 16) & 0xff) * a / 255.0, a};
}

// Undoes premultiplied() with rounding, so a packed colour that makes the round trip comes back
// unchanged, while an averaged one lands on the nearest 8-bit values.
uint32_t straight(const Vec& v)
{
  const double a = std::clamp(v[3], 0.0, 255.0);
  const int ai = int(a + 0.5);
  // Avoids dividing by zero below and gives full transparency a single form, 0.
  if (ai == 0)
    return 0;
  uint32_t c = uint32_t(ai) << 24;
  for (int k = 0; k < 3; ++k)
  {
    // Dividing by the rounded alpha can overshoot: a channel of 1.4 with alpha 1.4 gives 1.4 * 255
    // / 1 = 357, hence the clamp.
    const int ch = std::clamp(int(v[k] * 255.0 / ai + 0.5), 0, 255);
    c |= uint32_t(ch) << (8 * k);
  }
  return c;
}

double distance2(const Vec& a, const Vec& b)
{
  // Green weighs most, blue least, like the eye; alpha as much as green.
  static const double w[4] = {0.9, 1.2, 0.6, 1.2};
  double d = 0;
  for (int k = 0; k < 4; ++k)
    d += w[k] * (a[k] - b[k]) * (a[k] - b[k]);
  return d;
}

// One distinct colour, weighted by the number of pixels that have it.
struct Entry
{
  Vec v;
  double weight;
};

// A half-open range of the colour list, with its total squared error and the channel that varies
// most.
struct Box
{
  size_t begin, end;
  double sse;
  int channel;
};

// Needs a non-empty range, since it divides by the summed weight. The squared error is not divided
// by that weight, so a box covering many pixels ranks above an equally spread box covering few.
Box describe(const std::vector<Entry>& e, size_t begin, size_t end)
{
  Vec mean{}, var{};
  double w = 0;
  for (size_t i = begin; i < end; ++i)
  {
    w += e[i].weight;
    for (int k = 0; k < 4; ++k)
      mean[k] += e[i].weight * e[i].v[k];
  }
  for (int k = 0; k < 4; ++k)
    mean[k] /= w;
  for (size_t i = begin; i < end; ++i)
    for (int k = 0; k < 4; ++k)
      var[k] += e[i].weight * (e[i].v[k] - mean[k]) * (e[i].v[k] - mean[k]);
  Box b{begin, end, 0.0, 0};
  for (int k = 0; k < 4; ++k)
  {
    b.sse += var[k];
    if (var[k] > var[b.channel])
      b.channel = k;
  }
  // A single colour cannot be split; the negative error keeps it from being chosen.
  if (end - begin < 2)
    b.sse = -1;
  return b;
}

} // namespace

PaletteImage quantise(const RgbaImage& image, const std::vector<uint32_t>& fixedColours)
{
  const size_t n = size_t(image.width) * size_t(image.height);
  // Fully transparent pixels all become 0 whatever their hidden RGB, so they share one entry.
  auto pixelColour = [&](size_t i) {
    uint32_t c = packRgba(&image.rgba[4 * i]);
    return (c >> 24) == 0 ? 0u : c;
  };

  std::unordered_map<uint32_t, size_t> slot;
  std::vector<uint32_t> colours;
  std::vector<Entry> entries;
  for (size_t i = 0; i < n; ++i)
  {
    const uint32_t c = pixelColour(i);
    // The slot value indexes both colours and entries, which must grow together.
    auto [it, fresh] = slot.emplace(c, colours.size());
    if (fresh)
    {
      colours.push_back(c);
      entries.push_back({premultiplied(c), 0.0});
    }
    entries[it->second].weight += 1.0;
  }

  std::vector<uint32_t> fixed = fixedColours;
  // Gives transparency its own entry, so it is not averaged into visible colours.
  if (slot.count(0) && std::find(fixed.begin(), fixed.end(), 0u) == fixed.end())
    fixed.push_back(0);
  std::vector<uint32_t> palette = fixed;
  // With 3 fixed colours, 253 slots remain for the others.
  const size_t free = fixed.size() < 256 ? 256 - fixed.size() : 0;

  std::vector<Entry> loose;
  for (const auto& e : entries)
    if (std::find(fixed.begin(), fixed.end(), straight(e.v)) == fixed.end())
      loose.push_back(e);

  if (loose.size() <= free)
  {
    for (const auto& e : loose)
      palette.push_back(straight(e.v));
  }
  else if (free > 0)
  {
    std::vector<Box> boxes{describe(loose, 0, loose.size())};
    while (boxes.size() < free)
    {
      auto worst =
        std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.sse < b.sse; });
      // No box left has any spread, so the palette may end up smaller than the limit.
      if (worst->sse <= 0)
        break;
      Box b = *worst;
      const int ch = b.channel;
      // Reorders only this box's range, so the ranges held by other boxes stay valid.
      std::sort(loose.begin() + long(b.begin), loose.begin() + long(b.end),
                [ch](const Entry& x, const Entry& y) { return x.v[ch] < y.v[ch]; });
      double total = 0, run = 0;
      for (size_t i = b.begin; i < b.end; ++i)
        total += loose[i].weight;
      // Cuts where half the pixels are reached, leaving at least one colour on each side. Weights
      // 1, 1, 6, 1 total 9, and the running sum passes 4.5 at the third, so the split is three and
      // one.
      size_t cut = b.begin + 1;
      for (size_t i = b.begin; i < b.end - 1; ++i)
      {
        run += loose[i].weight;
        cut = i + 1;
        if (run >= total / 2)
          break;
      }
      *worst = describe(loose, b.begin, cut);
      // Comes after the write through worst, because growing the vector may invalidate that
      // iterator.
      boxes.push_back(describe(loose, cut, b.end));
    }

    std::vector<Vec> centre(boxes.size());
    for (size_t j = 0; j < boxes.size(); ++j)
    {
      Vec m{};
      double w = 0;
      for (size_t i = boxes[j].begin; i < boxes[j].end; ++i)
      {
        w += loose[i].weight;
        for (int k = 0; k < 4; ++k)
          m[k] += loose[i].weight * loose[i].v[k];
      }
      for (int k = 0; k < 4; ++k)
        m[k] /= w;
      centre[j] = m;
    }
    std::vector<Vec> fixedV;
    for (uint32_t c : fixed)
      fixedV.push_back(premultiplied(c));

    // Each round assigns colours to their nearest centre, then moves the centres to the weighted
    // means.
    for (int round = 0; round < 6; ++round)
    {
      std::vector<Vec> sum(centre.size(), Vec{});
      std::vector<double> weight(centre.size(), 0.0);
      for (const auto& e : loose)
      {
        double best = std::numeric_limits<double>::max();
        long bestJ = -1;
        for (const auto& f : fixedV)
          best = std::min(best, distance2(e.v, f));
        for (size_t j = 0; j < centre.size(); ++j)
        {
          const double d = distance2(e.v, centre[j]);
          if (d < best)
          {
            best = d;
            bestJ = long(j);
          }
        }
        // A fixed colour is at least as close, so this colour must not pull any centre towards it.
        if (bestJ < 0)
          continue;
        weight[size_t(bestJ)] += e.weight;
        for (int k = 0; k < 4; ++k)
          sum[size_t(bestJ)][k] += e.weight * e.v[k];
      }
      // A centre that attracted no colours stays where it was, which also avoids dividing by zero.
      for (size_t j = 0; j < centre.size(); ++j)
        if (weight[j] > 0)
          for (int k = 0; k < 4; ++k)
            centre[j][k] = sum[j][k] / weight[j];
    }
    for (const auto& c : centre)
    {
      const uint32_t s = straight(c);
      // Different centres can round to the same 8-bit colour.
      if (std::find(palette.begin(), palette.end(), s) == palette.end())
        palette.push_back(s);
    }
  }

  // Translucent entries first, so the tRNS chunk stays short.
  std::stable_sort(palette.begin(), palette.end(),
                   [](uint32_t a, uint32_t b) { return ((a >> 24) == 255) < ((b >> 24) == 255); });
  if (palette.size() > 256)
    palette.resize(256);

  std::vector<Vec> paletteV;
  for (uint32_t c : palette)
    paletteV.push_back(premultiplied(c));
  std::vector<uint8_t> mapped(colours.size());
  for (size_t i = 0; i < colours.size(); ++i)
  {
    const Vec v = premultiplied(colours[i]);
    double best = std::numeric_limits<double>::max();
    for (size_t j = 0; j < palette.size(); ++j)
    {
      // An exact match ends the search, overriding any nearest entry found so far.
      if (palette[j] == colours[i])
      {
        mapped[i] = uint8_t(j);
        break;
      }
      const double d = distance2(v, paletteV[j]);
      if (d < best)
      {
        best = d;
        mapped[i] = uint8_t(j);
      }
    }
  }

  PaletteImage out;
  out.width = image.width;
  out.height = image.height;
  out.index.resize(n);
  for (size_t i = 0; i < n; ++i)
    out.index[i] = mapped[slot[pixelColour(i)]];
  // Low byte first gives R, G, B, A, the order packRgba() reads.
  for (uint32_t c : palette)
    for (int k = 0; k < 4; ++k)
      out.palette.push_back(uint8_t(c >> (8 * k)));
  return out;
}

bool writePalettePng(const PaletteImage& image, const std::string& path, std::string& error)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
  {
    error = "cannot open " + path + " for writing";
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng errors raised further down jump back to this setjmp, so the block handles both failed
  // creation and failed writing.
  if (!png || !info || setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = "libpng failed writing " + path;
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const int entries = int(image.palette.size() / 4);
  std::vector<png_color> plte(static_cast<size_t>(entries));
  std::vector<png_byte> trns;
  for (int i = 0; i < entries; ++i)
  {
    plte[size_t(i)] = {image.palette[4 * size_t(i)], image.palette[4 * size_t(i) + 1],
                       image.palette[4 * size_t(i) + 2]};
    // Extends the table only as far as the last entry that is not opaque: alphas 0, 128, 255, 255
    // give a length of 2. PNG readers treat entries beyond the table as opaque.
    if (image.palette[4 * size_t(i) + 3] != 255)
      trns.resize(size_t(i) + 1, 255);
  }
  for (size_t i = 0; i < trns.size(); ++i)
    trns[i] = image.palette[4 * i + 3];
  png_set_PLTE(png, info, plte.data(), entries);
  if (!trns.empty())
    png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, &image.index[size_t(y) * size_t(image.width)]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

} // namespace artwork

#include "InlineDisplay.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zelvarin {
namespace lv2 {
namespace {

constexpr uint32_t kBackground = 0xFF1E1E1Eu;
constexpr uint32_t kScale = 0xFF8C8C8Cu;
constexpr uint32_t kNeedle = 0xFFF0E6C8u;

// Distance from (px, py) to the segment (ax, ay)-(bx, by).
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
  const double dx = bx - ax, dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// `colour` laid over `under` with coverage 0..1 (both opaque).
uint32_t Blend(uint32_t under, uint32_t colour, double coverage)
{
  if (coverage <= 0.0)
    return under;
  const double c = std::min(coverage, 1.0);
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
  {
    const double a = (under >> shift) & 0xFFu, b = (colour >> shift) & 0xFFu;
    out |= static_cast<uint32_t>(std::lround(a + (b - a) * c)) << shift;
  }
  return out;
}

} // namespace

GainReductionDisplay::GainReductionDisplay(double sampleRate, const LV2_Inline_Display* host)
  : mHost(host && host->queue_draw ? host : nullptr)
  , mMinSamplesBetweenRequests(static_cast<uint32_t>(sampleRate / kMaxRedrawsPerSecond))
{
}

void GainReductionDisplay::Publish(double meter, uint32_t nSamples)
{
  // In steps of a thousandth, a quarter of a pixel at the tip of the widest needle: a finer change shows
  // nothing, and the meter's slow decay would otherwise ask for redraws for ever.
  if (!(meter == mPublishedMeter))
  {
    mPublishedMeter = meter;
    mPublishedValue = static_cast<float>(std::round(std::clamp(meter, 0.0, 1.0) * 1000.0) / 1000.0);
    mMeter.store(mPublishedValue, std::memory_order_relaxed);
  }
  const float value = mPublishedValue;
  mSamplesSinceRequest = mSamplesSinceRequest > UINT32_MAX - nSamples ? UINT32_MAX : mSamplesSinceRequest + nSamples;
  if (!mHost || value == mRequestedMeter || mSamplesSinceRequest < mMinSamplesBetweenRequests)
    return;
  mRequestedMeter = value;
  mSamplesSinceRequest = 0;
  mHost->queue_draw(mHost->handle);
}

LV2_Inline_Display_Image_Surface* GainReductionDisplay::Render(uint32_t width, uint32_t maxHeight)
{
  const int w = static_cast<int>(std::min<uint32_t>(width, kMaxWidth));
  const int h =
    std::min(static_cast<int>(std::min<uint32_t>(maxHeight, kMaxHeight)), static_cast<int>(std::lround(w * kAspect)));
  if (w < 8 || h < 8)
    return nullptr;
  const float meter = mMeter.load(std::memory_order_relaxed);
  if (w != mSurface.width || h != mSurface.height)
  {
    // A new size: pixels of just that size, the old ones given back.
    try
    {
      std::vector<uint32_t>(static_cast<size_t>(w) * static_cast<size_t>(h)).swap(mPixels);
    }
    catch (const std::bad_alloc&)
    {
      std::vector<uint32_t>().swap(mPixels);
      mSurface = {};
      return nullptr;
    }
    Draw(meter, w, h);
    mDrawnMeter = meter;
  }
  else if (meter != mDrawnMeter)
  {
    Draw(meter, w, h);
    mDrawnMeter = meter;
  }
  return &mSurface;
}

void GainReductionDisplay::Draw(float meter, int width, int height)
{
  mSurface.data = reinterpret_cast<unsigned char*>(mPixels.data());
  mSurface.width = width;
  mSurface.height = height;
  mSurface.stride = width * static_cast<int>(sizeof(uint32_t));

  const double cx = width / 2.0, cy = height - 1.0;
  const double radius = std::min(width / 2.0, height - 2.0);
  const double angle = M_PI * (0.75 - 0.5 * meter);
  const double tipX = cx + 0.85 * radius * std::cos(angle), tipY = cy - 0.85 * radius * std::sin(angle);
  const double needleHalfWidth = std::max(1.0, radius / 40.0);

  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      // Pixel centres; coverage from the distance to each shape's edge, one pixel of soft edge.
      const double px = x + 0.5, py = y + 0.5;
      uint32_t pixel = kBackground;
      const double fromCentre = std::hypot(px - cx, py - cy);
      const double pixelAngle = std::atan2(cy - py, px - cx);
      if (pixelAngle >= M_PI * 0.25 && pixelAngle <= M_PI * 0.75)
        pixel = Blend(pixel, kScale, 1.0 - std::abs(fromCentre - radius));
      pixel = Blend(pixel, kNeedle, needleHalfWidth + 0.5 - SegmentDistance(px, py, cx, cy, tipX, tipY));
      mPixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = pixel;
    }
}

} // namespace lv2
} // namespace zelvarin

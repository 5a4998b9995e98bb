#pragma once
// The gain-reduction picture in Ardour's mixer strip (Ardour's LV2 inline-display extension): a needle over a
// scale arc, drawn into pixels the instance owns.
//
// The needle turns about the middle of the picture's bottom edge, from 135 degrees (up and to the left) at no
// gain reduction through 90 degrees (upright) at 0.5 to 45 degrees (up and to the right) at 1, as the editor's
// needle leans; its length is 0.85 of the radius R = min(width / 2, height - 2), the scale arc lies at R.
//
// Threads: Publish on the audio thread (no lock, no allocation; it may call the host's queue_draw, which the
// extension allows there); Render on the host's drawing thread, never the audio thread (the extension calls
// it outside real time; Ardour from its GUI thread). The pixels are made by the first Render, at the size
// asked for, and made again only when the size changes, so a host that never draws costs none; the drawing is
// plain arithmetic over them, so the plug-in binary needs no graphics library.

#include <lv2/core/lv2.h>

#include <atomic>
#include <cstdint>
#include <vector>

#define ZELVARIN_INLINEDISPLAY_URI "http://harrisonconsoles.com/lv2/inlinedisplay"

namespace zelvarin {
namespace lv2 {

constexpr const char* kInlineDisplayInterfaceURI = ZELVARIN_INLINEDISPLAY_URI "#interface";
constexpr const char* kInlineDisplayQueueDrawURI = ZELVARIN_INLINEDISPLAY_URI "#queue_draw";

// The extension's C interface, as Ardour defines it.
extern "C" {
typedef struct
{
  unsigned char* data; // ARGB32, premultiplied, native byte order (cairo's CAIRO_FORMAT_ARGB32)
  int width;
  int height;
  int stride; // bytes per row
} LV2_Inline_Display_Image_Surface;

typedef struct
{
  // The host's drawing thread: the picture at most `w` wide and `max_h` high, or null.
  LV2_Inline_Display_Image_Surface* (*render)(LV2_Handle instance, uint32_t w, uint32_t max_h);
} LV2_Inline_Display_Interface;

typedef struct
{
  void* handle;
  // Any thread, the audio thread included: asks the host to call render soon.
  void (*queue_draw)(void* handle);
} LV2_Inline_Display;
}

class GainReductionDisplay
{
public:
  // The largest picture; a host asking for more gets this.
  static constexpr int kMaxWidth = 400;
  static constexpr int kMaxHeight = 200;
  // The picture is at most this fraction of its width high.
  static constexpr double kAspect = 0.5;
  // At most this many redraws are asked for per second.
  static constexpr double kMaxRedrawsPerSecond = 5.0;

  // Instantiation thread; allocates nothing. `host` may be null (no queue_draw: the host polls).
  GainReductionDisplay(double sampleRate, const LV2_Inline_Display* host);

  // Audio thread, after each run of nSamples: the meter value 0..1, kept in steps of 0.001. Asks for a
  // redraw when the value differs from the one last asked for and the last request is at least 1 / kMaxRedrawsPerSecond old.
  void Publish(double meter, uint32_t nSamples);

  // Drawing thread. The picture of the latest value; redrawn only when the value or the size changed. The
  // pixels it returns stay valid until the next Render or the instance's end. Null for a size too small to
  // draw, or when the pixels cannot be had.
  LV2_Inline_Display_Image_Surface* Render(uint32_t width, uint32_t maxHeight);

private:
  void Draw(float meter, int width, int height);

  const LV2_Inline_Display* mHost;
  const uint32_t mMinSamplesBetweenRequests;
  std::atomic<float> mMeter{0.0f};

  // Audio thread.
  double mPublishedMeter = 0.0; // the meter value last published, and its step
  float mPublishedValue = 0.0f;
  float mRequestedMeter = -1.0f;
  uint32_t mSamplesSinceRequest = 0;

  // Drawing thread.
  std::vector<uint32_t> mPixels; // width x height of the last picture
  float mDrawnMeter = -1.0f;
  LV2_Inline_Display_Image_Surface mSurface{};
};

} // namespace lv2
} // namespace zelvarin

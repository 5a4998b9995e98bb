/*
 * Mouse, wheel and key input injected by a test runs through the real editor into RecordingPlugin,
 * whose overrides append what they receive to plain vectors for the test to inspect. In the other
 * direction the offscreen surface is copied to Pixels, and ExpectedFrames composes background and
 * frame with cairo and picks the frame with the smallest pixel difference. The control table
 * supplies position, image and frame count to that comparison. EditorTest ties both halves
 * together and needs its window open before the helpers that reach the UI are used.
 */
#pragma once
// A plug-in stand-in with Zelvarin's parameters and editor that records what reaches the host, and pixel
// helpers that tell which filmstrip frame a control shows by comparing the rendered image with frames
// decoded independently from the embedded PNGs.

#include "IGEditorDelegate.h"
#include "IGraphics.h"
#include "IGraphicsOffscreen.h"
#include "IPlugAPIBase.h"
#include "ModuleResources.h"
#include "ZelvarinConfig.h"
#include "ZelvarinEditor.h"
#include "ZelvarinParams.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zelvarin::test {

using namespace iplug::igraphics;

// Declares the parameters as Zelvarin does and installs its editor; records the host-facing calls.
class RecordingPlugin : public iplug::IPlugAPIBase
{
public:
  RecordingPlugin() : iplug::IPlugAPIBase(MakeConfig(kNumParams, kNumPresets))
  {
    DeclareParameters(*this);
    InstallEditor(*this);
  }

  // Entries are a verb and the parameter index, such as "begin 0", "value 0", "end 0", so tests
  // can check the order of a gesture by comparing strings; the value itself is not kept.
  void BeginInformHostOfParamChange(int idx) override { log.push_back("begin " + std::to_string(idx)); }
  void InformHostOfParamChange(int idx, double) override { log.push_back("value " + std::to_string(idx)); }
  void EndInformHostOfParamChange(int idx) override { log.push_back("end " + std::to_string(idx)); }
  bool EditorResizeFromUI(int w, int h) override
  {
    resizes.emplace_back(w, h);
    return true;
  }
  bool OfferMouseDownToHost(int idx, const char* hostId, uint32_t mods) override
  {
    offers.push_back({idx, hostId, mods});
    return hostTakesMouseDown;
  }
  // Stores the value in real units, not normalised, so a stepped knob's entries can be checked for
  // being whole numbers.
  void OnParamChange(int idx) override { changes.emplace_back(idx, ParamRecord(idx)->Value()); }
  bool WriteStateChunk(iplug::IByteChunk& chunk) const override
  {
    // The editor size goes first and the parameters follow; ReadStateChunk relies on the same
    // order. If writing the size fails, the parameters are not written.
    return WriteEditorSize(chunk) && SerializeParams(chunk);
  }
  int ReadStateChunk(const iplug::IByteChunk& chunk, int pos) override
  {
    // The position returned by ReadEditorSize is where the parameters begin.
    return UnserializeParams(chunk, ReadEditorSize(chunk, pos));
  }

  struct Offer
  {
    int idx;
    std::string hostId;
    uint32_t mods;
  };
  std::vector<std::string> log;
  std::vector<std::pair<int, int>> resizes;
  std::vector<Offer> offers;
  std::vector<std::pair<int, double>> changes;
  // Answer given to the editor when it offers a press; with true the control under the pointer
  // never sees it.
  bool hostTakesMouseDown = false;
};

// An ARGB32 copy of an image surface's pixels.
struct Pixels
{
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  // Row-major lookup without a bounds check: x must be in [0, w) and y in [0, h).
  uint32_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

inline Pixels CopyPixels(cairo_surface_t* s)
{
  // Cairo requires a flush before the pixel memory is read directly, or pending drawing could be
  // absent from the copy.
  cairo_surface_flush(s);
  Pixels p;
  p.w = cairo_image_surface_get_width(s);
  p.h = cairo_image_surface_get_height(s);
  // Rows may be padded, so source rows advance by the stride while the copy is packed at w pixels
  // per row.
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const bool opaque = cairo_image_surface_get_format(s) == CAIRO_FORMAT_RGB24;
  p.px.resize(size_t(p.w) * size_t(p.h));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
    {
      uint32_t v;
      std::memcpy(&v, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
      // The top byte of an RGB24 pixel is undefined in cairo; forcing it to 0xFF lets whole pixels
      // be compared with ==.
      p.px[size_t(y) * size_t(p.w) + size_t(x)] = opaque ? (v | 0xFF000000u) : v;
    }
  return p;
}

// Decodes an embedded double-resolution image by its file name ("KNOB.png"), without the toolkit.
inline cairo_surface_t* DecodeResource(const std::string& fileName)
{
  std::string name = fileName.substr(0, fileName.find('.')) + "@2X.PNG";
  for (char& c : name)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  const iplug::ModuleResource* res = iplug::FindModuleResource(name.c_str(), "PNG");
  if (!res)
    return nullptr;
  struct Reader
  {
    const unsigned char* d;
    size_t n, pos;
  } reader{res->data, res->size, 0};
  // Cairo reads the stream to its end within this call, so the reader can live on the stack. The
  // caller owns the returned surface and must destroy it.
  return cairo_image_surface_create_from_png_stream(
    [](void* closure, unsigned char* out, unsigned int len) {
      auto* r = static_cast<Reader*>(closure);
      // Compares with the bytes left instead of adding len to pos, so the check cannot overflow.
      if (len > r->n - r->pos)
        return CAIRO_STATUS_READ_ERROR;
      std::memcpy(out, r->d + r->pos, len);
      r->pos += len;
      return CAIRO_STATUS_SUCCESS;
    },
    &reader);
}

// What the panel should show in a control's rectangle at scale `s`: the background with frame `frame`
// of the control's image over it. Built from the double-resolution images with cairo, scaled by s / 2.
class ExpectedFrames
{
public:
  ExpectedFrames() { mBackground = DecodeResource("BG.png"); }
  ~ExpectedFrames()
  {
    for (auto& i : mImages)
      cairo_surface_destroy(i.second);
    cairo_surface_destroy(mBackground);
  }

  Pixels Expected(const ControlInfo& entry, int frame, double s)
  {
    cairo_surface_t* strip = Image(entry.image);
    const int pw = cairo_image_surface_get_width(strip);
    // Frames are stacked vertically, so the strip's height divided by the frame count is one
    // frame's height in double-resolution pixels.
    const int fh2 = cairo_image_surface_get_height(strip) / entry.frames;
    const int x0 = int(std::lround(entry.x * s)), y0 = int(std::lround(entry.y * s));
    // Halving is an integer division before scaling: a 126-pixel frame is 63 units wide, which
    // gives 79 pixels at scale 1.25 (78.75 rounded).
    const int w = int(std::lround(pw / 2 * s)), h = int(std::lround(fh2 / 2 * s));
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(out);
    const double k = s / 2.0;
    cairo_scale(cr, k, k);
    // Offsets are in double-resolution pixels because the context is already scaled by s / 2; a
    // control at x = 330 shifts the background by -660, bringing its own corner to the origin.
    cairo_set_source_surface(cr, mBackground, -entry.x * 2.0, -entry.y * 2.0);
    cairo_paint(cr);
    // A sub-surface confines sampling to this frame, and the pad mode below repeats its edge
    // pixels. Otherwise filtering at scales other than 2 would blend neighbouring frames or
    // transparency into the borders.
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(strip, 0, double(frame) * fh2, pw, fh2);
    cairo_set_source_surface(cr, sub, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_surface_destroy(sub);
    cairo_destroy(cr);
    (void)x0;
    (void)y0;
    Pixels p = CopyPixels(out);
    cairo_surface_destroy(out);
    return p;
  }

  // Sum of absolute channel differences between the rendered rectangle of the control and an expectation.
  static double Difference(const Pixels& rendered, const ControlInfo& entry, double s, const Pixels& expected)
  {
    const int x0 = int(std::lround(entry.x * s)), y0 = int(std::lround(entry.y * s));
    double sum = 0.0;
    for (int y = 0; y < expected.h; ++y)
      for (int x = 0; x < expected.w; ++x)
      {
        const uint32_t a = rendered.at(x0 + x, y0 + y), b = expected.at(x, y);
        // Shifts 0, 8 and 16 cover the colour channels; alpha is left out. A sum of 0 means an
        // exact match.
        for (int c = 0; c < 24; c += 8)
          sum += std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF));
      }
    return sum;
  }

  // The frame whose expectation is closest to what was rendered, and its difference.
  int ShownFrame(const Pixels& rendered, const ControlInfo& entry, double s, double* bestDiff = nullptr)
  {
    int best = -1;
    double bestSum = 1e300;
    for (int f = 0; f < entry.frames; ++f)
    {
      const double d = Difference(rendered, entry, s, Expected(entry, f, s));
      // The strict comparison keeps the lowest frame on a tie. The result is the nearest frame
      // even for a poor match, so tests wanting exact pixels must also check bestDiff.
      if (d < bestSum)
      {
        bestSum = d;
        best = f;
      }
    }
    if (bestDiff)
      *bestDiff = bestSum;
    return best;
  }

private:
  // Decodes a strip on first use and keeps it in mImages, which owns it until the destructor;
  // callers must not destroy the result.
  cairo_surface_t* Image(const std::string& name)
  {
    auto it = mImages.find(name);
    if (it == mImages.end())
      it = mImages.emplace(name, DecodeResource(name)).first;
    return it->second;
  }
  cairo_surface_t* mBackground = nullptr;
  std::map<std::string, cairo_surface_t*> mImages;
};

inline const ControlInfo& LayoutOf(int paramIdx)
{
  for (const ControlInfo& entry : kControlTable)
    if (entry.paramIdx == paramIdx)
      return entry;
  throw std::runtime_error("no control for parameter");
}

// An open editor on a RecordingPlugin, offscreen.
class EditorTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    SetDefaultGraphicsBackend(EGraphicsBackend::Offscreen);
    // The backend has to be chosen before the window opens, since the window is created with it. A
    // fatal failure here makes GoogleTest skip the test body.
    ASSERT_NE(plugin.OpenWindow(nullptr), nullptr);
  }
  void TearDown() override { plugin.CloseWindow(); }

  // The downcast holds because SetUp selected the offscreen backend; GetUI returns null once the
  // window is closed, so call this only while it is open.
  IGraphicsOffscreen& ui() { return *static_cast<IGraphicsOffscreen*>(plugin.GetUI()); }
  IControl* ControlFor(int paramIdx)
  {
    for (int i = 0; i < ui().NControls(); ++i)
      if (ui().GetControl(i)->GetParamIdx() == paramIdx)
        return ui().GetControl(i);
    return nullptr;
  }
  double Value(int paramIdx) { return plugin.ParamRecord(paramIdx)->Value(); }
  Pixels Render() { return CopyPixels(ui().Render()); }
  int Shown(int paramIdx, double* diff = nullptr)
  {
    // Renders a new frame on each call, which also counts towards the value bubble's timeout. The
    // total scale, not just the draw scale, matches the pixels of the rendered image.
    return frames.ShownFrame(Render(), LayoutOf(paramIdx), ui().GetTotalScale(), diff);
  }
  static float CX(int paramIdx)
  {
    const ControlInfo& s = LayoutOf(paramIdx);
    // With CY, gives a point inside the control rather than its centre: 20 units across and 12
    // down still hits the oversampling switch, which is only 15 units high.
    return s.x + 20.f;
  }
  static float CY(int paramIdx)
  {
    const ControlInfo& s = LayoutOf(paramIdx);
    return s.y + 12.f;
  }

  // GoogleTest constructs a new fixture for each test, so the recorded calls start empty and
  // parameters start from their defaults.
  RecordingPlugin plugin;
  ExpectedFrames frames;
};

} // namespace zelvarin::test

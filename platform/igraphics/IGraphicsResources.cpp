// The graphics object's resources: bitmaps and fonts by name from the module's embedded resources, bitmaps
// scaled to the draw scale.

#include "IGraphics.h"

#include "ModuleResources.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

namespace iplug {
namespace igraphics {

namespace {

// One FreeType library for the faces the editors load, kept while any face is alive: cairo may release a
// face (and with it our FT_Face) after the editor that loaded it is gone. The last face ends the library,
// so a host that unloads the module leaves nothing behind.
struct FreeType
{
  std::mutex mutex;
  FT_Library library = nullptr;
  // Counts open faces. Whenever the mutex is free, the library exists exactly while this is above
  // zero.
  int faces = 0;
};

FreeType& TheFreeType()
{
  static FreeType freeType;
  return freeType;
}

// FreeType reads from the given bytes for as long as the face lives and does not copy them, so
// they must outlast it. Returns null on failure.
FT_Face NewMemoryFace(const uint8_t* data, size_t size)
{
  FreeType& ft = TheFreeType();
  std::lock_guard<std::mutex> lock(ft.mutex);
  if (!ft.library && FT_Init_FreeType(&ft.library) != 0)
  {
    ft.library = nullptr;
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(ft.library, data, static_cast<FT_Long>(size), 0, &face) != 0)
    face = nullptr;
  else
    ++ft.faces;
  // Reached with no faces only when the open above failed: the library started for it is ended
  // again, since no later DoneFace would do it.
  if (ft.faces == 0)
  {
    FT_Done_FreeType(ft.library);
    ft.library = nullptr;
  }
  return face;
}

// Cairo identifies user data by the key's address, so the contents do not matter.
const cairo_user_data_key_t kFaceKey = {};

// Cairo calls this when it destroys the font face, which may be later than the editor's own
// release. The face must go before the library that made it.
void DoneFace(void* face)
{
  FreeType& ft = TheFreeType();
  std::lock_guard<std::mutex> lock(ft.mutex);
  FT_Done_Face(static_cast<FT_Face>(face));
  if (--ft.faces == 0)
  {
    FT_Done_FreeType(ft.library);
    ft.library = nullptr;
  }
}

struct PngReader
{
  const uint8_t* data;
  size_t size;
  size_t pos;
};

cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length)
{
  auto* r = static_cast<PngReader*>(closure);
  // Comparing with the bytes left avoids overflow, as pos never passes size. With size 100 and pos
  // 90, a request for 16 fails because only 10 remain.
  if (length > r->size - r->pos)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Takes over the caller's reference without adding one; the last copy of the pointer destroys the
// surface.
std::shared_ptr<cairo_surface_t> SharedSurface(cairo_surface_t* s)
{
  return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// Whole thousandths make float scales usable as map keys: 1.5 becomes 1500, and tiny rounding
// differences meet in one entry.
int ScaleKey(float scale) { return static_cast<int>(std::lround(scale * 1000.0)); }

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Resources

std::string IGraphics::ResourceNameForBitmap(const char* fileName, int scale)
{
  std::string name(fileName);
  const size_t dot = name.find_last_of('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s@%dx%s", base.c_str(), scale, ext.c_str());
  std::string out(buf);
  for (char& ch : out)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

std::string IGraphics::ResourceNameForFont(const char* fileName)
{
  std::string out(fileName);
  for (char& ch : out)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// The pointer refers to the module's own data, with no copy made. A missing resource gives a null
// pointer and size 0.
std::pair<const uint8_t*, size_t> IGraphics::FindResource(const std::string& name, const char* type) const
{
  const ModuleResource* res = FindModuleResource(name.c_str(), type);
  if (!res)
    return {nullptr, 0};
  return {res->data, res->size};
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int nStates, bool framesAreVertical)
{
  constexpr int kResourceScale = 2; // only the double-resolution images are embedded
  const auto key = std::make_pair(std::string(fileName), ScaleKey(float(kResourceScale)));
  auto found = mBitmapCache.find(key);
  if (found != mBitmapCache.end())
  {
    const IBitmap& b = found->second;
    // The key holds no frame count or direction, so a hit shares the decoded pixels but takes both
    // from this call.
    return IBitmap(SharedSurfaceRef(b.GetSurface()), b.Name(), nStates, framesAreVertical, b.GetScale(), b.W(), b.H());
  }
  const auto bytes = FindResource(ResourceNameForBitmap(fileName, kResourceScale), "PNG");
  if (!bytes.first || bytes.second == 0)
    return IBitmap();
  PngReader reader{bytes.first, bytes.second, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
  // Cairo reports failure through an error surface rather than null, and that is released too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(surface);
    return IBitmap();
  }
  const int pw = cairo_image_surface_get_width(surface);
  const int ph = cairo_image_surface_get_height(surface);
  // Sizes are kept in editor units: an image 128 pixels wide is 64 units wide.
  IBitmap bitmap(SharedSurface(surface), fileName, nStates, framesAreVertical, float(kResourceScale),
                 pw / kResourceScale, ph / kResourceScale);
  mBitmapCache.emplace(key, bitmap);
  return bitmap;
}

std::shared_ptr<cairo_surface_t> IGraphics::SharedSurfaceRef(cairo_surface_t* s)
{
  // The extra reference balances the destroy done by the new pointer, leaving the cache's own
  // reference intact.
  return SharedSurface(cairo_surface_reference(s));
}

IBitmap IGraphics::GetScaledBitmap(const IBitmap& bitmap)
{
  const float s = GetTotalScale();
  if (!bitmap.IsValid())
    return bitmap;
  const int pw = cairo_image_surface_get_width(bitmap.GetSurface());
  const int ph = cairo_image_surface_get_height(bitmap.GetSurface());
  const bool vertical = bitmap.GetFramesAreVertical();
  const int n = bitmap.N();
  // Frame sizes are rounded one by one, just as DrawBitmap does, so its steps through the strip
  // land on frame edges. A 25-unit frame at scale 1.5 becomes 38 pixels.
  const int fwp = static_cast<int>(std::lround(static_cast<float>(bitmap.FW()) * s));
  const int fhp = static_cast<int>(std::lround(static_cast<float>(bitmap.FH()) * s));
  const int srcFW = vertical ? pw : pw / n;
  const int srcFH = vertical ? ph / n : ph;
  // At the image's own resolution the frames are drawn one to one from the decoded image.
  if (std::fabs(s - bitmap.GetScale()) < 1e-6f && (n == 1 || (vertical ? srcFH == fhp : srcFW == fwp)))
    return bitmap;

  // The frame count and direction belong in the key because they change the strip's layout. The
  // suffix also keeps these entries apart from the decoded images, which are stored under the
  // plain file name.
  const auto key = std::make_pair(bitmap.Name() + "#" + std::to_string(n) + (vertical ? "v" : "h"), ScaleKey(s));
  auto found = mBitmapCache.find(key);
  if (found != mBitmapCache.end())
    return found->second;

  const cairo_format_t format = cairo_image_surface_get_format(bitmap.GetSurface());
  cairo_surface_t* out = cairo_image_surface_create(format, vertical ? fwp : fwp * n, vertical ? fhp * n : fhp);
  cairo_t* cr = cairo_create(out);
  // Maps source pixels to output pixels: 1.5 over an image scale of 2 gives 0.75.
  const double k = s / bitmap.GetScale();
  for (int f = 0; f < n; ++f)
  {
    const int sx = vertical ? 0 : f * srcFW;
    const int sy = vertical ? f * srcFH : 0;
    const int dx = vertical ? 0 : f * fwp;
    const int dy = vertical ? f * fhp : 0;
    // Each frame is resampled on its own, padded at its edges, so that neighbours never bleed in.
    cairo_surface_t* frame = cairo_surface_create_for_rectangle(bitmap.GetSurface(), sx, sy, srcFW, srcFH);
    cairo_save(cr);
    // The clip confines the padded paint to this frame's cell. Padding fills what rounding adds:
    // 50 source pixels at 0.75 cover 37.5 of a 38-pixel cell.
    cairo_rectangle(cr, dx, dy, fwp, fhp);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Replaces the cell's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(frame);
  }
  cairo_destroy(cr);
  cairo_surface_flush(out);
  IBitmap scaled(SharedSurface(out), bitmap.Name(), n, vertical, s, bitmap.W(), bitmap.H());
  mBitmapCache.emplace(key, scaled);
  return scaled;
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName)
{
  // The first font loaded under an ID stays; later calls succeed without looking at the file name.
  if (mFonts.count(fontID))
    return true;
  const auto bytes = FindResource(ResourceNameForFont(fileName), "TTF");
  if (!bytes.first || bytes.second == 0)
    return false;
  FT_Face face = NewMemoryFace(bytes.first, bytes.second);
  if (!face)
    return false;
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  // Cairo does not own the FreeType face it wraps, so DoneFace is attached to free it with the
  // font face. If attaching fails, no callback will run and the face is freed by hand, after the
  // wrapper.
  if (cairo_font_face_set_user_data(cairoFace, &kFaceKey, face, DoneFace) != CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(cairoFace);
    DoneFace(face);
    return false;
  }
  // The map keeps the creation reference, and SelectFont finds the face by this ID.
  mFonts[fontID] = cairoFace;
  return true;
}

} // namespace igraphics
} // namespace iplug

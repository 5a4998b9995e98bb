// A host that shows the editor and then unloads the module: nothing the editor handed to the process's
// shared libraries may call back into the unmapped module afterwards, and nothing it made stays behind.

#include "AAXHostHarness.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>

namespace zelvarin::harness::testing {
namespace {

void ShowEditorAndUnload()
{
  Host host(ZELVARIN_AAX_MODULE_PATH);
  std::string error;
  ASSERT_TRUE(host.Load(&error)) << error;
  ASSERT_EQ(host.Startup(), AAX_SUCCESS);
  ASSERT_EQ(host.Register(), AAX_SUCCESS);
  {
    std::unique_ptr<Instance> instance = host.CreateInstance(2, 48000.0);
    ASSERT_NE(instance, nullptr);
    View view;
    Editor editor(host.CreateGUI());
    ASSERT_EQ(editor.Open(*instance, view), AAX_SUCCESS);
    editor.Tick(*instance);
    ASSERT_GT(view.Frames(), 0);
  }
  ASSERT_EQ(host.Shutdown(), AAX_SUCCESS);
}

// cairo keeps the fonts drawn last after their owners release them, and releases them (calling their
// owners' clean-up) only when newer ones push them out. Draws in enough sizes to push out every kept font.
void PushOutCairosKeptFonts()
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(surface);
  for (int size = 1; size <= 600; ++size)
  {
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, 0, 12);
    cairo_text_path(cr, "Z");
    cairo_new_path(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

TEST(ModuleUnload, FontsTheEditorLeftWithCairoOutliveTheModuleSafely)
{
  for (int cycle = 0; cycle < 2; ++cycle)
  {
    ShowEditorAndUnload();
    ASSERT_EQ(dlopen(ZELVARIN_AAX_MODULE_PATH, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the module stayed mapped";
    PushOutCairosKeptFonts();
  }
  // What cairo and fontconfig keep for the process (for the fonts drawn here) is not the module's.
  cairo_debug_reset_static_data();
  FcFini();
}

} // namespace
} // namespace zelvarin::harness::testing

// A helper for the X11 window test: asks a window to close the way a window manager does
// (WM_DELETE_WINDOW), or compares a window's pixels with a PNG file.
//   x11_probe close WINDOW_ID
//   x11_probe compare WINDOW_ID FILE.png   -> prints the count of differing pixels; exit 0 when none differ

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Exit status is 0 when the close request was sent or no pixel differs, 1 when size or pixels
// differ, and 2 when nothing could be done.
int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::fprintf(stderr, "usage: x11_probe close WINDOW | compare WINDOW FILE.png\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy)
  {
    std::fprintf(stderr, "x11_probe: no X display\n");
    return 2;
  }
  // Base 0 lets the id be decimal or hexadecimal with a 0x prefix, so 0x1f and 31 name the same
  // window.
  const Window win = static_cast<Window>(std::strtoul(argv[2], nullptr, 0));
  const std::string cmd = argv[1];
  // Stays 2 for an unknown command, or for compare without a file name.
  int status = 2;
  if (cmd == "close")
  {
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the payload as the longs in data.l.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy, win, False, NoEventMask, &e);
    XFlush(dpy);
    status = 0;
  }
  else if (cmd == "compare" && argc >= 4)
  {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, win, &attrs);
    XImage* img = XGetImage(dpy, win, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    cairo_surface_t* png = cairo_image_surface_create_from_png(argv[3]);
    if (!img || cairo_surface_status(png) != CAIRO_STATUS_SUCCESS)
    {
      std::fprintf(stderr, "x11_probe: cannot read the window or the PNG\n");
      return 2;
    }
    const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    // The loop below indexes both images with the same x and y, so their sizes must match first.
    if (w != attrs.width || h != attrs.height)
    {
      std::printf("size %dx%d vs %dx%d\n", attrs.width, attrs.height, w, h);
      return 1;
    }
    const unsigned char* data = cairo_image_surface_get_data(png);
    // Rows are stepped by stride, which may exceed w * 4.
    const int stride = cairo_image_surface_get_stride(png);
    long differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
      {
        uint32_t p;
        std::memcpy(&p, data + y * stride + x * 4, 4);
        // The mask drops the top byte, so 0xFF102030 and 0x00102030 count as equal.
        if ((XGetPixel(img, x, y) & 0xFFFFFF) != (p & 0xFFFFFF))
          ++differing;
      }
    std::printf("%ld\n", differing);
    status = differing == 0 ? 0 : 1;
    XDestroyImage(img);
    cairo_surface_destroy(png);
  }
  XCloseDisplay(dpy);
  return status;
}

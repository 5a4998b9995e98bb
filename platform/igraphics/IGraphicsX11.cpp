/*
 * Runs an editor window over its own X connection: it opens the window, copies finished frames
 * from the backing surface into it, and turns X events into calls on the toolkit's mouse and key
 * handlers. Events and frame ticks meet in Idle, which empties the event queue and then ticks if a
 * tick is due; RunUntilCloseRequested puts a timed wait in front of that. Positions arrive in
 * window pixels and are divided by GetTotalScale on the way to the handlers. mDisplay and mWindow
 * are tested separately because the window can be destroyed while the connection is still open.
 */
#include "IGraphicsX11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>

namespace iplug {
namespace igraphics {

namespace {

constexpr unsigned long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;

IMouseMod ModFromState(unsigned int state)
{
  return IMouseMod((state & Button1Mask) != 0, (state & Button3Mask) != 0, (state & ShiftMask) != 0,
                   (state & ControlMask) != 0, (state & Mod1Mask) != 0);
}

// A key press as the controls take it: Return, Escape and Backspace as virtual keys, anything else as the
// UTF-8 of the Latin-1 text that XLookupString gives.
IKeyPress KeyPressFromEvent(XKeyEvent& e)
{
  char buf[32] = {};
  KeySym sym = 0;
  const int n = XLookupString(&e, buf, sizeof buf - 1, &sym, nullptr);
  IKeyPress key;
  key.S = (e.state & ShiftMask) != 0;
  key.C = (e.state & ControlMask) != 0;
  key.A = (e.state & Mod1Mask) != 0;
  if (sym == XK_Return || sym == XK_KP_Enter)
    key.vk = kVK_RETURN;
  else if (sym == XK_Escape)
    key.vk = kVK_ESCAPE;
  else if (sym == XK_BackSpace)
    key.vk = kVK_BACK;
  else
    for (int i = 0; i < n; ++i)
    {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c < 0x80)
        key.utf8 += char(c);
      else
      {
        // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes 0xC3
        // 0xA9.
        key.utf8 += char(0xC0 | (c >> 6));
        key.utf8 += char(0x80 | (c & 0x3F));
      }
    }
  return key;
}

} // namespace

IGraphicsX11::IGraphicsX11(IGEditorDelegate& dlg, int w, int h, int fps, float scale) : IGraphics(dlg, w, h, fps, scale)
{
}

IGraphicsX11::~IGraphicsX11()
{
  // Closed here because the base destructor can no longer reach this class's override.
  if (mDisplay)
    PlatformCloseWindow();
}

double IGraphicsX11::ReadServerDpi(Display* display)
{
  // The string belongs to Xlib and must not be freed.
  const char* resources = XResourceManagerString(display);
  if (!resources)
    return 0.0;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db)
    return 0.0;
  double dpi = 0.0;
  char* type = nullptr;
  XrmValue value;
  // value.addr points into the database, so the number is parsed before the database is destroyed.
  // Text that is no number gives 0, which counts as not told.
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    dpi = std::atof(value.addr);
  XrmDestroyDatabase(db);
  return dpi > 0.0 ? dpi : 0.0;
}

void IGraphicsX11::SetWindowTitle(const std::string& title)
{
  // Kept even while closed; PlatformOpenWindow applies it to the next top-level window.
  mTitle = title;
  if (mDisplay && mWindow && mTopLevel)
  {
    XStoreName(mDisplay, mWindow, mTitle.c_str());
    XFlush(mDisplay);
  }
}

void* IGraphicsX11::PlatformOpenWindow(void* parent)
{
  mDisplay = XOpenDisplay(nullptr);
  if (!mDisplay)
    return nullptr;
  const double dpi = ReadServerDpi(mDisplay);
  // Set before the window size is read below, since that size follows the scale. 144 dpi gives
  // 1.5.
  SetScreenScale(dpi > 0.0 ? float(dpi / 96.0) : 1.f);

  const int screen = DefaultScreen(mDisplay);
  mTopLevel = parent == nullptr;
  // The parent pointer carries an X window id as its value; it is never dereferenced.
  mParent = mTopLevel ? RootWindow(mDisplay, screen) : static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parent));
  // X refuses a window with a zero side, hence the minimum of 1.
  const int w = std::max(1, WindowWidth());
  const int h = std::max(1, WindowHeight());
  mWindow = XCreateSimpleWindow(mDisplay, mParent, 0, 0, unsigned(w), unsigned(h), 0, BlackPixel(mDisplay, screen),
                                BlackPixel(mDisplay, screen));
  XSelectInput(mDisplay, mWindow,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | KeyPressMask |
                 StructureNotifyMask);
  if (mTopLevel)
  {
    // By joining this protocol the window gets a message on close; otherwise the window manager
    // may simply cut the connection.
    mDeleteAtom = XInternAtom(mDisplay, "WM_DELETE_WINDOW", False);
    Atom protocols[] = {static_cast<Atom>(mDeleteAtom)};
    XSetWMProtocols(mDisplay, mWindow, protocols, 1);
    XStoreName(mDisplay, mWindow, mTitle.c_str());
    XClassHint* cls = XAllocClassHint();
    cls->res_name = const_cast<char*>("zelvarin");
    cls->res_class = const_cast<char*>("Zelvarin");
    XSetClassHint(mDisplay, mWindow, cls);
    XFree(cls);
    SetSizeHints();
  }

  // An invisible cursor for knob drags.
  static char empty[8] = {};
  Pixmap blank = XCreateBitmapFromData(mDisplay, mWindow, empty, 8, 8);
  XColor black;
  std::memset(&black, 0, sizeof black);
  // The bitmap also serves as the mask, and with no bit set in it no pixel of the cursor shows.
  // The pixmap may be freed as soon as the cursor exists.
  mBlankCursor = XCreatePixmapCursor(mDisplay, blank, blank, &black, &black, 0, 0);
  XFreePixmap(mDisplay, blank);

  mWindowSurface = cairo_xlib_surface_create(mDisplay, mWindow, DefaultVisual(mDisplay, screen), w, h);
  XMapWindow(mDisplay, mWindow);
  XFlush(mDisplay);
  // Cleared so that a reopened window does not end its loop at once; the first tick is due
  // immediately.
  mCloseRequested = false;
  mNextTick = std::chrono::steady_clock::now();
  return reinterpret_cast<void*>(static_cast<uintptr_t>(mWindow));
}

void IGraphicsX11::PlatformCloseWindow()
{
  if (!mDisplay)
    return;
  if (mWindowSurface)
  {
    // cairo keeps a device per display; finished here, before the display goes, it frees everything.
    cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(mWindowSurface));
    // The reference taken above keeps the device valid once the surface is gone.
    cairo_surface_destroy(mWindowSurface);
    cairo_device_finish(device);
    cairo_device_destroy(device);
  }
  mWindowSurface = nullptr;
  if (mBlankCursor)
    XFreeCursor(mDisplay, mBlankCursor);
  mBlankCursor = 0;
  // Already 0 if DestroyNotify came first, so a vanished window is not destroyed twice.
  if (mWindow)
    XDestroyWindow(mDisplay, mWindow);
  mWindow = 0;
  XCloseDisplay(mDisplay);
  mDisplay = nullptr;
}

void IGraphicsX11::SetSizeHints()
{
  // The window follows the editor's size and scale; the window manager may not resize it by itself.
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = PMinSize | PMaxSize;
  // Equal minimum and maximum ask the window manager for a fixed size.
  hints->min_width = hints->max_width = std::max(1, WindowWidth());
  hints->min_height = hints->max_height = std::max(1, WindowHeight());
  XSetWMNormalHints(mDisplay, mWindow, hints);
  XFree(hints);
}

void IGraphicsX11::PlatformResize()
{
  if (!mDisplay || !mWindow)
    return;
  const int w = std::max(1, WindowWidth());
  const int h = std::max(1, WindowHeight());
  // The new limits go first, as the old ones still pin the window to its previous size.
  if (mTopLevel)
    SetSizeHints();
  XResizeWindow(mDisplay, mWindow, unsigned(w), unsigned(h));
  // cairo does not notice a window's resize by itself and would keep drawing within the old
  // bounds.
  cairo_xlib_surface_set_size(mWindowSurface, w, h);
  // A round trip: when the resize returns to the host, the server has the window at its new size, so that
  // what the host reads of it next (on its own connection) is that size.
  XSync(mDisplay, False);
}

void IGraphicsX11::PlatformHideCursor(bool hide)
{
  if (!mDisplay || !mWindow)
    return;
  if (hide)
    XDefineCursor(mDisplay, mWindow, mBlankCursor);
  else
    XUndefineCursor(mDisplay, mWindow);
  XFlush(mDisplay);
}

void IGraphicsX11::Blit(int x, int y, int w, int h)
{
  // After DestroyNotify the surface still exists, so mWindow has to be tested as well.
  if (!mWindow || !mWindowSurface || !GetBackingSurface())
    return;
  cairo_t* cr = cairo_create(mWindowSurface);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, GetBackingSurface(), 0, 0);
  // Copies the pixels instead of blending them with what the window showed before.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(mWindowSurface);
  XFlush(mDisplay);
}

void IGraphicsX11::PlatformFrameDrawn(int x, int y, int w, int h) { Blit(x, y, w, h); }

void IGraphicsX11::HandleEvent(void* ev)
{
  XEvent& e = *static_cast<XEvent*>(ev);
  const float s = GetTotalScale();
  switch (e.type)
  {
  case Expose:
    // count is the number of Expose events still to follow; one full copy at the last replaces a
    // copy for each.
    if (e.xexpose.count == 0)
      Blit(0, 0, WindowWidth(), WindowHeight());
    break;
  case ButtonPress:
    HandleButtonPress(int(e.xbutton.button), e.xbutton.x, e.xbutton.y, e.xbutton.state, e.xbutton.time);
    break;
  case ButtonRelease: HandleButtonRelease(int(e.xbutton.button), e.xbutton.x, e.xbutton.y, e.xbutton.state); break;
  case MotionNotify: OnMouseMove(float(e.xmotion.x) / s, float(e.xmotion.y) / s, ModFromState(e.xmotion.state)); break;
  case LeaveNotify: OnMouseOut(); break;
  case KeyPress: OnKeyDown(KeyPressFromEvent(e.xkey)); break;
  case ClientMessage:
    // Only the flag is set; the window stays open until PlatformCloseWindow is called.
    if (static_cast<unsigned long>(e.xclient.data.l[0]) == mDeleteAtom)
      mCloseRequested = true;
    break;
  case DestroyNotify:
    // Destroyed by someone else (xkill, a window manager ending without a close request): as good as closed,
    // and nothing may be drawn into it or destroyed again.
    if (e.xdestroywindow.window == mWindow)
    {
      mWindow = 0;
      mCloseRequested = true;
    }
    break;
  default: break;
  }
}

void IGraphicsX11::HandleButtonPress(int button, int px, int py, unsigned int state, unsigned long time)
{
  const float s = GetTotalScale();
  const float x = float(px) / s;
  const float y = float(py) / s;
  IMouseMod mod = ModFromState(state);
  // X reports a wheel step as a press of button 4 or 5.
  if (button == Button4 || button == Button5)
  {
    OnMouseWheel(x, y, mod, button == Button4 ? 1.f : -1.f);
    return;
  }
  if (button != Button1 && button != Button3)
    return;
  // X gives the state from just before the event, so the new button is missing from it. Both flags
  // are set from the button itself.
  mod.L = button == Button1;
  mod.R = button == Button3;
  // Both limits are inclusive and distance is taken per axis: 400 ms and 4 pixels across still
  // count, 5 pixels do not.
  const bool dbl = button == mLastPressButton && time - mLastPressTime <= kDoubleClickMs &&
                   std::abs(px - mLastPressX) <= kDoubleClickDistance &&
                   std::abs(py - mLastPressY) <= kDoubleClickDistance;
  if (dbl)
  {
    mLastPressButton = 0; // a third press starts afresh
    // The second press arrives as a double click in place of a mouse down.
    OnMouseDblClick(x, y, mod);
  }
  else
  {
    mLastPressButton = button;
    mLastPressTime = time;
    mLastPressX = px;
    mLastPressY = py;
    OnMouseDown(x, y, mod);
  }
}

void IGraphicsX11::HandleButtonRelease(int button, int px, int py, unsigned int state)
{
  if (button != Button1 && button != Button3)
    return;
  const float s = GetTotalScale();
  IMouseMod mod = ModFromState(state);
  // The flags name the button let go, not those still held.
  mod.L = button == Button1;
  mod.R = button == Button3;
  OnMouseUp(float(px) / s, float(py) / s, mod);
}

void IGraphicsX11::TickIfDue()
{
  const auto now = std::chrono::steady_clock::now();
  if (now < mNextTick)
    return;
  OnFrameTick();
  const auto period = std::chrono::microseconds(1000000 / std::max(1, FPS()));
  // Counting from the due time, not from now, keeps small delays from adding up. At 60 frames a
  // second the period is 16666 microseconds.
  mNextTick += period;
  if (mNextTick < now) // fell behind: skip the missed ticks
    mNextTick = now + period;
}

int IGraphicsX11::ConnectionFd() const { return mDisplay ? ConnectionNumber(mDisplay) : -1; }

void IGraphicsX11::HandlePendingEvents()
{
  if (!mDisplay)
    return;
  // XPending also reads what the descriptor holds, so a host's readiness call is answered in full.
  while (XPending(mDisplay) > 0)
  {
    XEvent e;
    XNextEvent(mDisplay, &e);
    HandleEvent(&e);
  }
}

bool IGraphicsX11::Idle()
{
  if (!mDisplay)
    return false;
  // Events go first, so the tick already sees their effects.
  HandlePendingEvents();
  TickIfDue();
  return !mCloseRequested;
}

void IGraphicsX11::RunUntilCloseRequested()
{
  while (mDisplay && !mCloseRequested)
  {
    const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(mNextTick - std::chrono::steady_clock::now());
    pollfd pfd{ConnectionNumber(mDisplay), POLLIN, 0};
    // poll sees only the socket, not events Xlib has already read into its queue, so XPending is
    // asked first. An overdue tick makes the wait 0.
    if (XPending(mDisplay) == 0)
      poll(&pfd, 1, int(std::max<long long>(0, wait.count())));
    Idle();
  }
}

} // namespace igraphics
} // namespace iplug

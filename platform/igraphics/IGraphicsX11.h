#pragma once
// The X11 backend: the editor in a window on an X server, drawn with cairo into an image and copied to the
// window through cairo-xlib. It runs its own frame timer at the editor's frame rate inside its event loop
// (RunUntilCloseRequested) or, when a host drives the thread, on each Idle call; a host that watches the
// connection's descriptor hands the events over as they arrive (HandlePendingEvents). The screen scale comes
// from the server's "Xft.dpi" setting (dpi / 96), 1 where the server does not tell, unless the host sets
// one (SetHostScreenScale). The window is a top-level window that answers the window manager's close
// (WM_DELETE_WINDOW), or a child of a given X window id for embedding. User-interface thread only: the
// thread that opened it.

#include "IGraphics.h"

#include <chrono>
#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace iplug {
namespace igraphics {

class IGraphicsX11 : public IGraphics
{
public:
  IGraphicsX11(IGEditorDelegate& dlg, int w, int h, int fps = 60, float scale = 1.f);
  ~IGraphicsX11() override;

  EGraphicsBackend Backend() const override { return EGraphicsBackend::X11; }

  // The window title of a top-level window (before or after opening).
  void SetWindowTitle(const std::string& title);
  // The X window id, 0 while closed.
  unsigned long GetWindowID() const { return mWindow; }

  // The descriptor of the window's connection to the X server, -1 while closed: it turns readable when
  // events arrive, so a host's run loop can watch it and call HandlePendingEvents.
  int ConnectionFd() const;
  // Handles the pending events without waiting; no frame tick.
  void HandlePendingEvents();
  // Handles the pending events without waiting and runs a frame tick when one is due. Returns false once
  // the window manager asked to close the window.
  bool Idle();
  void HostIdle() override { Idle(); }
  // Waits for events and frame ticks until the window manager asks to close the window.
  void RunUntilCloseRequested();
  bool CloseRequested() const { return mCloseRequested; }

  // The server's dots per inch as this backend reads them (Xft.dpi), 0 when it does not tell.
  static double ReadServerDpi(Display* display);

protected:
  void* PlatformOpenWindow(void* parent) override;
  void PlatformCloseWindow() override;
  void PlatformResize() override;
  void PlatformHideCursor(bool hide) override;
  void PlatformFrameDrawn(int x, int y, int w, int h) override;

private:
  // Routes one X event to the toolkit's handlers (the XEvent is passed untyped to keep Xlib out of here).
  void HandleEvent(void* event);
  // Pointer buttons in window pixels: Button1 and Button3 press and release (two presses of the same button
  // close together in time and place make a double click), Button4 and Button5 turn the wheel.
  void HandleButtonPress(int button, int x, int y, unsigned int state, unsigned long time);
  void HandleButtonRelease(int button, int x, int y, unsigned int state);
  void Blit(int x, int y, int w, int h);
  void SetSizeHints();
  void TickIfDue();

  Display* mDisplay = nullptr;
  unsigned long mWindow = 0;
  unsigned long mParent = 0;
  bool mTopLevel = true;
  unsigned long mDeleteAtom = 0;
  unsigned long mBlankCursor = 0;
  cairo_surface_t* mWindowSurface = nullptr;
  std::string mTitle = "Zelvarin";
  bool mCloseRequested = false;
  std::chrono::steady_clock::time_point mNextTick;
  // Double-click detection.
  unsigned long mLastPressTime = 0;
  int mLastPressButton = 0;
  int mLastPressX = -100, mLastPressY = -100;
};

} // namespace igraphics
} // namespace iplug

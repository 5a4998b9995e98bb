#pragma once
// What the editor side of a plug-in needs from an open editor, whatever toolkit draws it. The graphics
// toolkit's graphics object implements it; the framework layer itself knows no drawing code.
//
// Threads: every operation belongs to the user-interface thread.

#include <cstdint>

namespace iplug {

namespace igraphics {
class IGraphics;
} // namespace igraphics

// What kind of parent an editor opens in: whatever the process's toolkit backend makes (Default), a window
// of an X server (the parent is its window id), or no platform window at all (an IOffscreenParent or
// nullptr). A host adapter that knows its host's window names it, so that the editor factory makes the
// matching backend.
enum class EEditorParentKind
{
  Default,
  X11Window,
  Offscreen,
};

// The parent of an editor that has no platform window (a host that shows the plug-in's view itself, or a
// test): after each frame the editor hands its whole window image to the host, ARGB32 (premultiplied,
// native-endian 32-bit words) in rows of `stride` bytes, valid during the call only.
struct IOffscreenParent
{
  void (*frameDrawn)(void* host, const uint8_t* pixels, int width, int height, int stride);
  void* host;
};

class IEditorView
{
public:
  virtual ~IEditorView() = default;

  // The toolkit object behind this view.
  virtual igraphics::IGraphics* AsGraphics() = 0;

  // Size in editor units and the draw scale that maps them to the window.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual float GetDrawScale() const = 0;
  // Limits width, height and scale to the editor's limits; asks the platform window to follow.
  virtual void Resize(int width, int height, float scale) = 0;
  // The screen scale a host sets (its content scale: pixels per editor unit at draw scale 1), in place of
  // what the platform reads from the display; 0 goes back to the platform's. An open window follows.
  virtual void SetHostScreenScale(float scale) = 0;

  // Creates the platform window (inside `parent` where the platform has such a thing; for an editor without
  // a platform window, an IOffscreenParent or nullptr). Returns the native window handle, or nullptr when no
  // window could be made. Allocates.
  virtual void* OpenWindow(void* parent) = 0;
  virtual void CloseWindow() = 0;
  // The host's periodic call while the editor is open: pending window events, then a frame tick when due.
  virtual void HostIdle() = 0;

  // A value for the controls bound to paramIdx, already normalised. A control held by the mouse ignores it.
  virtual void SetControlValueFromDelegate(int paramIdx, double normalisedValue) = 0;
  // The host's highlight of the controls bound to paramIdx (colour code 0 red, 1 blue, 2 green, 3 yellow).
  virtual void SetControlHighlight(int paramIdx, bool highlighted, int colourCode) = 0;
};

} // namespace iplug
